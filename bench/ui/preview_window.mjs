// The Preview's recomputation after a template keystroke, in the real window against the fake
// media server: 200 and 2,000 movie rows. For each size, the time from the keystroke until the
// new rows are drawn, as a ratio against the bare backend calls those rows make (a sanitiser and a
// placement call per row, 32 in flight, sent from the same window in the same round); and the
// longest gap between two animation frames meanwhile, which is how long the window stood still.
// Goals: 200 rows under 1 s, 2,000 rows under 3 s, no gap over 50 ms. Not a test:
//   bench/shell/run.sh <build-dir> ../ui/preview_window.mjs     (build marquill and fake_plex first)
import fs from 'node:fs';
import path from 'node:path';

const build = path.resolve(process.argv[2]);
process.env.MARQUILL_BIN = path.join(build, 'marquill');
process.env.MQ_X11TOOL = path.join(build, 'tests/e2e/mq_x11tool');
process.env.MQ_FAKE_PLEX = path.join(build, 'tests/fakes/fake_plex');
const { App, appEnv, makeHome, sleep, startXvfb, waitFor, writeSettings } = await import('../../tests/e2e/lib.mjs');
const { FakePlex } = await import('../../tests/e2e/fake.mjs');

const ROUNDS = Number(process.env.MQ_BENCH_ROUNDS ?? 5);
const SIZES = [200, 2000];
const MACHINE = 'bench-machine';
const TEMPLATES = ['{title} - {year}{ext}', '{title}[ ({year})]{ext}'];

// Movies as libraries hold them: most in a folder of their own, some with edition words.
function movies(count, root) {
  return Array.from({ length: count }, (_, i) => {
    const title = `Harbour Light ${i}`;
    const words = ['', '.Extended', '', '.Directors.Cut', ''][i % 5];
    const file = i % 4 === 0 ? `${root}/harbour.light.${i}${words}.mkv` : `${root}/${title}/harbour.light.${i}${words}.mkv`;
    return { ratingKey: String(10000 + i), title, year: 1950 + (i % 70), file };
  });
}

// Counts animation frames while \`work\` runs: the longest gap between two of them is how long
// the window could not draw. Runs in the page.
const WATCH = `
  const watch = async (work) => {
    let last = 0;
    let maxGap = 0;
    let running = true;
    const frame = (t) => {
      maxGap = Math.max(maxGap, t - last);
      last = t;
      if (running) requestAnimationFrame(frame);
    };
    // Longest time the script thread was taken by one stretch of work: the gap between two
    // turns of a timer that asks to run again at once.
    let lastTick = 0;
    let maxBusy = 0;
    const tick = () => {
      const now = performance.now();
      maxBusy = Math.max(maxBusy, now - lastTick);
      lastTick = now;
      if (running) setTimeout(tick, 0);
    };
    await new Promise((r) => requestAnimationFrame((t) => { last = t; r(); }));
    requestAnimationFrame(frame);
    lastTick = performance.now();
    setTimeout(tick, 0);
    const start = performance.now();
    await work();
    const ms = performance.now() - start;
    // The frame that shows the result counts too.
    await new Promise((r) => requestAnimationFrame(() => r()));
    running = false;
    return { ms, maxGap: Math.max(maxGap, performance.now() - last), maxBusy };
  };
`;

// One recomputation: the keystroke, then frames until the screen has drawn rows of the new
// template with nothing left to compute.
const KEYSTROKE = WATCH + `
  const screen = document.querySelector('.screen-preview');
  const box = document.querySelector('.template-input');
  const template = box.value === args[0] ? args[1] : args[0];
  const first = () => document.querySelector('.preview-proposed .preview-path')?.textContent;
  const before = first();
  return watch(async () => {
    box.value = template;
    box.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((resolve) => {
      const check = () => {
        if (first() !== before && screen.dataset.pending === 'false' && screen.dataset.computing === 'false') resolve();
        else setTimeout(check, 2);
      };
      check();
    });
  });
`;

// Nothing but frames, for the floor of the gaps under this display.
const IDLE = WATCH + `return watch(() => new Promise((r) => setTimeout(r, 1000)));`;

// The backend calls of the same rows without the page's work around them.
const BARE_CALLS = WATCH + `
  const [count] = args;
  const settings = JSON.parse(localStorage.getItem('marquill.settings.v1'));
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const i = next++;
      const name = 'Harbour Light ' + i + ' - ' + (1950 + (i % 70)) + '.mkv';
      await mq.invoke('sanitize_filename_cmd', { filename: name, settings: settings.misc.characterReplacement });
      await mq.invoke('compute_movie_destinations', { request: {
        settings, library_roots: ['/srv/bench/' + count],
        items: [{ rating_key: String(10000 + i), original_path: '/srv/bench/' + count + '/Harbour Light ' + i + '/h.' + i + '.mkv',
          base_name: name, title: 'Harbour Light ' + i, year: 1950 + (i % 70) }] } });
    }
  };
  return watch(() => Promise.all(Array.from({ length: 32 }, worker)));
`;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const x = await startXvfb();
const home = makeHome('preview-bench');
const fake = await FakePlex.start(
  {
    name: 'Bench Plex',
    machineIdentifier: MACHINE,
    sections: SIZES.map((n, i) => ({
      key: String(i + 1), type: 'movie', title: `Bench ${n}`, roots: [`/srv/bench/${n}`], items: movies(n, `/srv/bench/${n}`),
    })),
  },
  home.root,
);
fs.mkdirSync(path.join(home.root, 'media'), { recursive: true });
writeSettings(home, {
  ui: { general: { pagination: { defaultMovieLimit: 2000 } } },
  pathMappings: SIZES.map((n) => ({ server_id: MACHINE, plex_root: `/srv/bench/${n}`, local_root: path.join(home.root, 'media') })),
});
const app = await App.start(appEnv(x.display, home), { name: 'preview-bench' });
// A round of 2,000 rows' bare calls may outlast WebDriver's default 30 s script limit.
await app.request('POST', `/session/${app.session}/timeouts`, { script: 600000 });
const server = { name: 'Bench Plex', address: fake.base, machineIdentifier: MACHINE, owned: true };
let failed = false;
try {
  for (const [i, size] of SIZES.entries()) {
    const library = { key: String(i + 1), type: 'movie', title: `Bench ${size}`, roots: [`/srv/bench/${size}`] };
    for (const script of ['window.__goto_home()', 'window.__mq_frame.selectServer(arguments[0])', 'window.__mq_frame.selectLibrary(arguments[1])']) {
      await app.exec(`${script}; return null;`, [server, library]);
      await sleep(50);
    }
    await waitFor('the rows', () =>
      app.exec(`const s = document.querySelector('.screen-preview');
        return !!s && s.dataset.loading === 'false' && s.dataset.computing === 'false' &&
          /^${size} movies loaded$/.test(document.querySelector('.loaded-tip .info-panel')?.textContent ?? '');`),
    120000, 200);
    const times = [];
    const gaps = [];
    const ratios = [];
    const bareGaps = [];
    const idleGaps = [];
    const busy = [];
    for (let round = 0; round < ROUNDS; round++) {
      const idle = await app.call(IDLE);
      const bare = await app.call(BARE_CALLS, [size]);
      const key = await app.call(KEYSTROKE, TEMPLATES);
      for (const r of [idle, bare, key]) if (r.error) throw new Error(r.error);
      times.push(key.value.ms);
      gaps.push(key.value.maxGap);
      ratios.push(key.value.ms / bare.value.ms);
      bareGaps.push(bare.value.maxGap);
      idleGaps.push(idle.value.maxGap);
      busy.push([key.value.maxBusy, bare.value.maxBusy, idle.value.maxBusy]);
    }
    const ms = median(times);
    const gap = Math.max(...gaps);
    const goal = size <= 200 ? 1000 : 3000;
    const list = (values) => values.map((v) => v.toFixed(0)).join(' ');
    console.log(
      `${size} rows: keystroke to rows ${ms.toFixed(0)} ms (goal < ${goal}), ` +
        `ratio to the bare calls ${median(ratios).toFixed(2)}, longest frame gap ${gap.toFixed(0)} ms (goal <= 50)\n` +
        `  times ${list(times)}; frame gaps: recompute ${list(gaps)}, bare calls ${list(bareGaps)}, idle ${list(idleGaps)}\n` +
        `  longest busy stretch of the script thread (recompute/bare/idle): ${busy.map(list).join(', ')}`,
    );
    if (ms >= goal || gap > 50) failed = true;
  }
} finally {
  await app.stop();
  fake.stop();
  x.stop();
}
process.exitCode = failed ? 1 : 0;
