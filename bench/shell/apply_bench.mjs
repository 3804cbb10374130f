// A 10,000-operation apply_video_renames sent through the real window, in the same run as its
// baselines:
//   (1) the whole apply, from the page's call to its answer, against a plain mkdir + rename loop
//       doing the same moves over the same tree (bench/shell/plain_moves.c);
//   (2) the longest time the window showed no new frame while that payload was handled (the
//       paint watcher's gaps mode), against the longest while the window is idle.
// Rounds alternate between the two, so load from elsewhere on the machine hits both alike.
//   bench/shell/run.sh <build-dir> apply_bench.mjs   (also build mq_bench_plain_moves)
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const build = process.argv[2];
process.env.MARQUILL_BIN = path.join(build, 'marquill');
process.env.MQ_X11TOOL = path.join(build, 'tests/e2e/mq_x11tool');
const { App, appEnv, makeHome, sleep, startXvfb, windows } = await import('../../tests/e2e/lib.mjs');

const PAINTWATCH = path.join(build, 'bench/shell/mq_bench_paintwatch');
const PLAIN = path.join(build, 'bench/shell/mq_bench_plain_moves');
const ROUNDS = Number(process.env.MQ_BENCH_ROUNDS ?? 3);
const OPS = 10000;
const num = (i) => String(i).padStart(5, '0');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function populate(lib) {
  fs.rmSync(lib, { recursive: true, force: true });
  fs.mkdirSync(path.join(lib, 'src'), { recursive: true });
  for (let i = 0; i < OPS; i++) fs.writeFileSync(path.join(lib, 'src', `f${num(i)}.mkv`), 'x');
}

// Runs `during` while the watcher samples the frame marker; the longest gap in ms.
async function longestGap(display, pid, during) {
  const watch = spawn(PAINTWATCH, ['gaps', String(pid), '12', '12'], {
    env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'ignore'],
  });
  let out = '';
  watch.stdout.on('data', (d) => (out += d));
  await sleep(300);
  const result = await during();
  watch.stdin.end();
  await new Promise((r) => watch.on('exit', r));
  const [gap, changes] = out.trim().split(' ').map(Number);
  if (!(changes > 0)) throw new Error('the frame marker never changed');
  return { gap, result };
}

const x = await startXvfb();
try {
  const home = makeHome('bench-apply');
  const env = appEnv(x.display, home);
  delete env.MARQUILL_TEST_COMMANDS;
  const lib = path.join(home.root, 'lib');
  const configDir = path.join(home.XDG_CONFIG_HOME, 'com.dorwick.marquill');
  fs.mkdirSync(configDir, { recursive: true });
  fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify({
    pathMappings: [{ server_id: 'srv', plex_root: '/data/Movies', local_root: lib }],
  }));

  const session = await App.start({ ...env }, { name: 'bench-apply' });
  await session.request('POST', `/session/${session.session}/timeouts`, { script: 600000 });
  const pid = windows(x.display).find((w) => w.mapped && w.width > 100).pid;
  // A marker in the window's top-left corner that changes colour on every frame the page draws.
  await session.exec(`
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:0;top:0;width:24px;height:24px;z-index:2147483647';
    document.body.appendChild(box);
    let on = false;
    const tick = () => { on = !on; box.style.background = on ? '#00c000' : '#0000c0'; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);

  const plain = [], windowed = [], idle = [], stall = [];
  try {
    for (let round = 0; round < ROUNDS; round++) {
      populate(lib);
      plain.push(Number(execFileSync(PLAIN, [lib, String(OPS)]).toString().trim()));

      populate(lib);
      await session.exec(`
        const n = arguments[0], pad = (i) => String(i).padStart(5, '0');
        window.__payload = { request: { server_id: 'srv', _settings: null, operations:
          Array.from({ length: n }, (_, i) => ({
            operation_type: 'rename', original_path: '/data/Movies/src/f' + pad(i) + '.mkv',
            new_path: 'Item ' + pad(i) + '/f' + pad(i) + ' renamed.mkv', backup_path: null,
            operation_id: 'video_' + pad(i) })) } };`, [OPS]);
      idle.push((await longestGap(x.display, pid, () => sleep(1500))).gap);
      const { gap, result } = await longestGap(x.display, pid, () => session.call(`
        const t = performance.now();
        const r = await mq.invoke('apply_video_renames', window.__payload);
        return { ms: performance.now() - t, r };`));
      if (!result.value || !result.value.r.success || result.value.r.operations_applied !== OPS) {
        throw new Error(`apply failed: ${JSON.stringify(result).slice(0, 500)}`);
      }
      windowed.push(result.value.ms);
      stall.push(gap);
    }
  } finally {
    await session.stop();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
  const p = median(plain), w = median(windowed);
  console.log(`${OPS}-operation apply through the window: ${w.toFixed(0)} ms, plain mkdir + rename loop ${p.toFixed(0)} ms, ratio ${(w / p).toFixed(3)} (goal <= 1.5)`);
  const s = median(stall), i = median(idle);
  console.log(`longest time without a new frame: during the apply ${s.toFixed(0)} ms, idle window ${i.toFixed(0)} ms, ratio ${(s / i).toFixed(2)}`);
} finally {
  x.stop();
}
