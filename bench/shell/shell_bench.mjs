// Shell benchmarks: each figure is printed as a ratio against a minimal WebKitGTK program
// measured in the same run.
//   (1) process start to first paint, and PSS of the process tree after first paint;
//   (2) 10,000 sequential and 10,000 concurrent calls of a quick command vs a raw reply echo.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const build = process.argv[2];
process.env.MARQUILL_BIN = path.join(build, 'marquill');
process.env.MQ_X11TOOL = path.join(build, 'tests/e2e/mq_x11tool');
const { App, appEnv, makeHome, sleep, startXvfb } = await import('../../tests/e2e/lib.mjs');

const BASELINE = path.join(build, 'bench/shell/mq_bench_baseline_webview');
const PAINTWATCH = path.join(build, 'bench/shell/mq_bench_paintwatch');
const ACCENT = '06b6d4';  // the heading colour both pages draw (the page's dark-theme accent)
const RUNS = Number(process.env.MQ_BENCH_RUNS ?? 5);
const CALLS = 10000;

function descendants(pid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {}
  }
  return total;
}

async function startAndPaint(bin, env) {
  const start = Date.now();
  const child = spawn(bin, [], { env, stdio: 'ignore' });
  const watch = spawn(PAINTWATCH, [String(child.pid), ACCENT, '30000'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  watch.stdout.on('data', (d) => (out += d));
  const code = await new Promise((r) => watch.on('exit', r));
  if (code !== 0) throw new Error(`${bin} did not paint (watcher status ${code})`);
  const paintMs = Number(out.trim()) - start;
  await sleep(1000);
  const pss = pssKiB(child.pid);
  const tree = descendants(child.pid);
  child.kill('SIGKILL');
  for (const p of tree.slice(1)) try { process.kill(p, 'SIGKILL'); } catch {}
  await new Promise((r) => child.on('exit', r));
  await sleep(300);
  return { paintMs, pss };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const x = await startXvfb();
try {
  const home = makeHome('bench');
  const env = appEnv(x.display, home);
  delete env.MARQUILL_TEST_COMMANDS;

  // Warm the file cache for both programs before measuring.
  await startAndPaint(BASELINE, env);
  await startAndPaint(process.env.MARQUILL_BIN, env);
  const base = [], app = [];
  for (let i = 0; i < RUNS; i++) {
    base.push(await startAndPaint(BASELINE, env));
    app.push(await startAndPaint(process.env.MARQUILL_BIN, env));
  }
  const bPaint = median(base.map((r) => r.paintMs)), aPaint = median(app.map((r) => r.paintMs));
  const bPss = median(base.map((r) => r.pss)), aPss = median(app.map((r) => r.pss));
  console.log(`start to first paint: marquill ${aPaint.toFixed(0)} ms, baseline ${bPaint.toFixed(0)} ms, ratio ${(aPaint / bPaint).toFixed(3)} (goal <= 1.15)`);
  console.log(`PSS after first paint: marquill ${(aPss / 1024).toFixed(1)} MiB, baseline ${(bPss / 1024).toFixed(1)} MiB, ratio ${(aPss / bPss).toFixed(3)} (goal <= 1.15)`);

  // Round trips, alternating between the two programs so that load from elsewhere on the
  // machine hits both alike; medians of the rounds. The baseline runs its own loop.
  const ROUNDS = Number(process.env.MQ_BENCH_ROUNDS ?? 3);
  const session = await App.start({ ...env }, { name: 'bench' });
  await session.request('POST', `/session/${session.session}/timeouts`, { script: 600000 });
  const bRounds = [], aRounds = [];
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const echo = spawn(BASELINE, ['echo', String(CALLS)], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      let echoOut = '';
      echo.stdout.on('data', (d) => (echoOut += d));
      await new Promise((r) => echo.on('exit', r));
      bRounds.push(JSON.parse(echoOut.trim()));
      const r = await session.call(`
        const n = args[0];
        let t = performance.now();
        for (let i = 0; i < n; i++) await mq.invoke('get_logs_directory_path');
        const sequential_ms = performance.now() - t;
        t = performance.now();
        await Promise.all(Array.from({ length: n }, () => mq.invoke('get_logs_directory_path')));
        return { sequential_ms, concurrent_ms: performance.now() - t };`, [CALLS]);
      if (!r.value) throw new Error(`round trip failed: ${r.error}`);
      aRounds.push(r.value);
    }
  } finally {
    await session.stop();
  }
  const aSeq = median(aRounds.map((r) => r.sequential_ms)), bSeq = median(bRounds.map((r) => r.sequential_ms));
  const aConc = median(aRounds.map((r) => r.concurrent_ms)), bConc = median(bRounds.map((r) => r.concurrent_ms));
  console.log(`${CALLS} sequential calls: marquill ${aSeq.toFixed(0)} ms, baseline echo ${bSeq.toFixed(0)} ms, ratio ${(aSeq / bSeq).toFixed(3)} (goal <= 1.3)`);
  const aTp = CALLS / aConc, bTp = CALLS / bConc;
  console.log(`${CALLS} concurrent calls: marquill ${(aTp * 1000).toFixed(0)}/s, baseline echo ${(bTp * 1000).toFixed(0)}/s, throughput ratio ${(aTp / bTp).toFixed(3)} (goal >= 0.8)`);
} finally {
  x.stop();
}
