// Shell benchmarks: each figure is printed as a ratio against a minimal WebKitGTK program
// measured in the same run.
//   (1) process start to first paint, and PSS of the process tree after first paint;
//   (2) 10,000 sequential and 10,000 concurrent calls of a quick command vs a raw reply echo.
//   bench/shell/run.sh <build-dir>         both
//   bench/shell/run.sh <build-dir> start   (1) only
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const build = process.argv[2];
const startOnly = process.argv[3] === 'start';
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

// A program that never paints, or dies first, ends the attempt with the watcher's message instead
// of hanging the run. Under Xvfb a client can wait for ever on another client's server grab, so
// a failed attempt is reported and made again, a few times at most.
const PAINT_TIMEOUT_MS = 30000;
let discarded = 0;

async function startAndPaint(bin, env) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startAndPaintOnce(bin, env);
    } catch (e) {
      if (attempt >= 3) throw e;
      discarded++;
      console.log(`${e.message}; starting it again (attempt ${attempt + 1} of 3)`);
    }
  }
}

async function startAndPaintOnce(bin, env) {
  const start = Date.now();
  const child = spawn(bin, [], { env, stdio: 'ignore' });
  const exited = new Promise((r) => child.on('exit', (code, signal) => r(signal ?? code)));
  const watch = spawn(PAINTWATCH, [String(child.pid), ACCENT, String(PAINT_TIMEOUT_MS)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  watch.stdout.on('data', (d) => (out += d));
  watch.stderr.on('data', (d) => (err += d));
  // The watcher ends itself on time; this is only in case it cannot.
  const backstop = setTimeout(() => {
    err ||= `the paint watcher did not end within ${PAINT_TIMEOUT_MS / 1000 + 10} s`;
    watch.kill('SIGKILL');
  }, PAINT_TIMEOUT_MS + 10000);
  const code = await new Promise((r) => watch.on('close', r));
  clearTimeout(backstop);
  const tree = descendants(child.pid);
  const stop = async () => {
    for (const p of tree) try { process.kill(p, 'SIGKILL'); } catch {}
    await exited;
  };
  if (code !== 0) {
    await stop();
    throw new Error(`${path.basename(bin)} did not paint: ${err.trim() || `watcher status ${code}`}`);
  }
  const paintMs = Number(out.trim()) - start;
  await sleep(1000);
  const pss = pssKiB(child.pid);
  await stop();
  await sleep(300);
  return { paintMs, pss };
}

async function roundTrips(env) {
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
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const x = await startXvfb();
try {
  const home = makeHome('bench');
  const env = appEnv(x.display, home);
  delete env.MARQUILL_TEST_COMMANDS;

  const load = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');
  console.log(`load average before: ${load()} (${os.cpus().length} CPUs)`);
  // Warm the file cache for both programs before measuring.
  await startAndPaint(BASELINE, env);
  await startAndPaint(process.env.MARQUILL_BIN, env);
  const base = [], app = [];
  for (let i = 0; i < RUNS; i++) {
    base.push(await startAndPaint(BASELINE, env));
    app.push(await startAndPaint(process.env.MARQUILL_BIN, env));
  }
  // Each run's ratio is against the baseline started just before it, so a burst of load from
  // elsewhere shows in the spread rather than in one program's figures.
  const range = (xs, fmt) => `min ${fmt(Math.min(...xs))}, max ${fmt(Math.max(...xs))}`;
  const report = (what, key, unit, fmt) => {
    const b = base.map((r) => r[key]), a = app.map((r) => r[key]);
    const ratios = a.map((v, i) => v / b[i]);
    console.log(`${what}: marquill ${fmt(median(a))} ${unit} (${range(a, fmt)}), ` +
      `baseline ${fmt(median(b))} ${unit} (${range(b, fmt)}), ratio of medians ` +
      `${(median(a) / median(b)).toFixed(3)}, per-run ratios median ${median(ratios).toFixed(3)} ` +
      `(${range(ratios, (v) => v.toFixed(3))}) (goal <= 1.10, ${RUNS} runs)`);
  };
  report('start to first paint', 'paintMs', 'ms', (v) => v.toFixed(0));
  report('PSS after first paint', 'pss', 'MiB', (v) => (v / 1024).toFixed(1));
  console.log(`load average after: ${load()}; starts that did not paint and were made again: ${discarded}`);

  if (!startOnly) await roundTrips(env);
} finally {
  x.stop();
}
