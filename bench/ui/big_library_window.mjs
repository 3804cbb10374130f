// A 20,000-movie library opened in the real window against the fake media server: the time from
// choosing the library until its first rows are drawn, until every row is computed, and the
// longest gap between two animation frames meanwhile (how long the window stood still), beside
// the same gap while idle; then one template keystroke over all the rows. Goals: first rows
// under 2 s, no frame gap over 200 ms. Not a test:
//   bench/shell/run.sh <build-dir> ../ui/big_library_window.mjs   (build marquill, mq_x11tool and
//   fake_plex first; MQ_BENCH_ROUNDS=<n> for more rounds, MQ_BENCH_MOVIES=<n> for another size)
import fs from 'node:fs';
import path from 'node:path';

const build = path.resolve(process.argv[2]);
process.env.MARQUILL_BIN = path.join(build, 'marquill');
process.env.MQ_X11TOOL = path.join(build, 'tests/e2e/mq_x11tool');
process.env.MQ_FAKE_PLEX = path.join(build, 'tests/fakes/fake_plex');
const { App, appEnv, makeHome, sleep, startXvfb, waitFor, writeSettings } = await import('../../tests/e2e/lib.mjs');
const { FakePlex } = await import('../../tests/e2e/fake.mjs');

const ROUNDS = Number(process.env.MQ_BENCH_ROUNDS ?? 3);
const SIZE = Number(process.env.MQ_BENCH_MOVIES ?? 20000);
const MACHINE = 'bench-machine';
const ROOT = '/srv/bench/big';

// Movies as libraries hold them: most in a folder of their own, some with edition words, a few
// titles the sanitiser changes.
function movies(count) {
  return Array.from({ length: count }, (_, i) => {
    const title = i % 17 === 0 ? `Harbour: Light ${i}` : `Harbour Light ${i}`;
    const words = ['', '.Extended', '', '.Directors.Cut', ''][i % 5];
    const folder = title.replace(':', '');
    const file = i % 4 === 0 ? `${ROOT}/harbour.light.${i}${words}.mkv` : `${ROOT}/${folder}/harbour.light.${i}${words}.mkv`;
    return { ratingKey: String(10000 + i), title, year: 1950 + (i % 70), file };
  });
}

// Runs in the page: calls `act`, then watches frames until `finished()` holds: when `shown()`
// first held, how long until finished, and the longest gap between two frames.
const WATCH = `
  async function watch(shown, act, finished) {
    let last = 0;
    let maxGap = 0;
    let running = true;
    let firstRows = null;
    let start = 0;
    const frame = (t) => {
      maxGap = Math.max(maxGap, t - last);
      last = t;
      if (firstRows === null && shown()) firstRows = performance.now() - start;
      if (running) requestAnimationFrame(frame);
    };
    await new Promise((r) => requestAnimationFrame((t) => { last = t; r(); }));
    requestAnimationFrame(frame);
    start = performance.now();
    act();
    await new Promise((resolve) => {
      const check = () => (finished() ? resolve() : setTimeout(check, 5));
      check();
    });
    const done = performance.now() - start;
    await new Promise((r) => requestAnimationFrame(() => r()));
    running = false;
    return { firstRows, done, maxGap: Math.max(maxGap, performance.now() - last) };
  }
`;

// The library chosen: until the first row is drawn and until nothing is left to compute.
const OPEN = `${WATCH}
  const [server, library, size] = args;
  return await watch(
    () => document.querySelector('.preview-proposed .preview-path') !== null,
    () => {
      window.__mq_frame.selectServer(server);
      window.__mq_frame.selectLibrary(library);
    },
    () => {
      const s = document.querySelector('.screen-preview');
      const loaded = document.querySelector('.loaded-tip .info-panel')?.textContent ?? '';
      return s && s.dataset.loading === 'false' && s.dataset.computing === 'false' && loaded.startsWith(size + ' ');
    },
  );
`;

// One template keystroke over every row: until the first row shows the new name, until nothing
// is left to compute.
const KEYSTROKE = `${WATCH}
  const screen = document.querySelector('.screen-preview');
  const box = document.querySelector('.template-input');
  const template = box.value === args[0] ? args[1] : args[0];
  const first = () => document.querySelector('.preview-proposed .preview-path')?.textContent;
  const before = first();
  return await watch(
    () => first() !== before,
    () => {
      box.value = template;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    },
    () => first() !== before && screen.dataset.pending === 'false' && screen.dataset.computing === 'false',
  );
`;

// Nothing but frames for a second, for the floor of the gaps under this display.
const IDLE = `${WATCH}
  let until = 0;
  return await watch(
    () => false,
    () => (until = performance.now() + 1000),
    () => performance.now() >= until,
  );
`;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const list = (values) => values.map((v) => (v === null ? '-' : v.toFixed(0))).join(' ');

const x = await startXvfb();
const home = makeHome('big-library-bench');
const fake = await FakePlex.start(
  {
    name: 'Bench Plex',
    machineIdentifier: MACHINE,
    sections: [{ key: '1', type: 'movie', title: 'Big', roots: [ROOT], items: movies(SIZE) }],
  },
  home.root,
);
fs.mkdirSync(path.join(home.root, 'media'), { recursive: true });
writeSettings(home, {
  ui: { general: { pagination: { defaultMovieLimit: SIZE } } },
  pathMappings: [{ server_id: MACHINE, plex_root: ROOT, local_root: path.join(home.root, 'media') }],
});
const app = await App.start(appEnv(x.display, home), { name: 'big-library-bench' });
await app.request('POST', `/session/${app.session}/timeouts`, { script: 600000 });
const server = { name: 'Bench Plex', address: fake.base, machineIdentifier: MACHINE, owned: true };
const library = { key: '1', type: 'movie', title: 'Big', roots: [ROOT] };
let failed = false;
try {
  const open = [];
  const keys = [];
  const idle = [];
  for (let round = 0; round < ROUNDS; round++) {
    await app.exec('window.__goto_home(); return null;');
    await sleep(300);
    const i = await app.call(IDLE);
    const o = await app.call(OPEN, [server, library, SIZE]);
    const k = await app.call(KEYSTROKE, ['{title} - {year}{ext}', '{title}[ ({year})]{ext}']);
    for (const r of [i, o, k]) if (r.error) throw new Error(r.error);
    idle.push(i.value.maxGap);
    open.push(o.value);
    keys.push(k.value);
  }
  const firstRows = median(open.map((o) => o.firstRows ?? Infinity));
  const gap = Math.max(...open.map((o) => o.maxGap), ...keys.map((k) => k.maxGap));
  console.log(
    `${SIZE} movies: open to first rows ${firstRows.toFixed(0)} ms (goal < 2000), to all rows ` +
      `${median(open.map((o) => o.done)).toFixed(0)} ms; keystroke to first new rows ` +
      `${median(keys.map((k) => k.firstRows ?? Infinity)).toFixed(0)} ms, to all ${median(keys.map((k) => k.done)).toFixed(0)} ms; ` +
      `longest frame gap ${gap.toFixed(0)} ms (goal <= 200), median of ${ROUNDS}\n` +
      `  open: first rows ${list(open.map((o) => o.firstRows))}, all ${list(open.map((o) => o.done))}, gaps ${list(open.map((o) => o.maxGap))}\n` +
      `  keystroke: first rows ${list(keys.map((k) => k.firstRows))}, all ${list(keys.map((k) => k.done))}, gaps ${list(keys.map((k) => k.maxGap))}\n` +
      `  idle frame gaps ${list(idle)}`,
  );
  if (firstRows >= 2000 || gap > 200) failed = true;
} finally {
  await app.stop();
  fake.stop();
  x.stop();
}
process.exitCode = failed ? 1 : 0;
