// Settings of a given size in the real window: how much the web view's local storage takes, what
// an import of that size brings (accepted, or refused and why), how long each settings change
// then takes (the click's own stretch on the script thread, and until settings.json holds it),
// whether the local copy is kept, and after a restart when the stored theme shows. The settings
// are grown the way a library grows them, by manual fixes. Not a test:
//   MQ_BENCH_SIZES="1048576 6000000" bench/shell/run.sh <build-dir> ../ui/settings_size_window.mjs
//   (build marquill and mq_x11tool first; default sizes 16 KiB, 512 KiB, 1 MiB and 6 MB)
import fs from 'node:fs';
import path from 'node:path';

const build = path.resolve(process.argv[2]);
process.env.MARQUILL_BIN = path.join(build, 'marquill');
process.env.MQ_X11TOOL = path.join(build, 'tests/e2e/mq_x11tool');
const { App, appEnv, makeHome, settingsFile, sleep, startXvfb, waitFor } = await import('../../tests/e2e/lib.mjs');

const SIZES = (process.env.MQ_BENCH_SIZES ?? '').split(/\s+/).map(Number).filter((n) => n > 0);
if (SIZES.length === 0) SIZES.push(16 * 1024, 512 * 1024, 1024 * 1024, 6_000_000);
const ROUNDS = Number(process.env.MQ_BENCH_ROUNDS ?? 5);

// A settings file holding `bytes` bytes of manual fixes as Edit Metadata records them.
function settingsOfSize(bytes) {
  const fixes = [];
  let size = 20;
  for (let i = 0; size < bytes; i++) {
    const fix = {
      ratingKey: String(100000 + i),
      mediaType: i % 3 === 0 ? 'episode' : 'movie',
      overrides: i % 3 === 0
        ? { showTitle: `Harbour Light ${i}`, episodeTitle: `The Keeper's Night ${i}`, season: 1 + (i % 9), episode: 1 + (i % 24) }
        : { title: `Harbour Light ${i}`, year: 1950 + (i % 70), editionTitle: i % 5 === 0 ? 'Extended' : '' },
      createdAt: 1_700_000_000_000 + i,
    };
    size += JSON.stringify(fix).length + 1;
    fixes.push(fix);
  }
  return JSON.stringify({ manualFixes: fixes });
}

// The longest value the page may keep under one key, found by halving: the web view's quota as
// the page meets it, for text of one byte per character and for text that needs two.
const QUOTA = `
  const fits = (n, c) => {
    try {
      localStorage.setItem('__quota', c.repeat(n));
      return true;
    } catch {
      return false;
    } finally {
      localStorage.removeItem('__quota');
    }
  };
  const largest = (c) => {
    let lo = 0, hi = 64 * 1024 * 1024;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      if (fits(mid, c)) lo = mid; else hi = mid - 1;
    }
    return lo;
  };
  return { ascii: largest('a'), wide: largest('\\u0100') };
`;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const x = await startXvfb();
try {
  for (const [n, bytes] of SIZES.entries()) {
    const home = makeHome(`settings-size-${bytes}`);
    let app = await App.start(appEnv(x.display, home), { name: 'settings-size' });
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 600000 });
    const exec = (script, args) => app.exec(script, args);
    try {
      await waitFor('Home', () => exec("return !!document.querySelector('.screen-home');"));
      if (n === 0) {
        const q = (await app.call(QUOTA)).value;
        console.log(`local storage: at most ${q.ascii} characters of one byte, ${q.wide} of two, under one key`);
      }
      const file = path.join(home.root, 'import.json');
      fs.writeFileSync(file, settingsOfSize(bytes));
      await exec('window.__goto_settings(); return null;');
      await waitFor('the overlay', () => exec("return !!document.querySelector('.settings-overlay');"));
      const before = Date.now();
      await app.upload('.settings-import-file', file);
      const said = await app.acceptAlert(60000);
      const importMs = Date.now() - before;
      if (!/imported successfully/.test(said)) {
        console.log(`${bytes} bytes: import refused in ${importMs} ms: ${said}`);
        continue;
      }
      const saveStart = Date.now();
      await exec("document.querySelector('.settings-save').click(); return null;");
      await waitFor('the overlay to close', async () => !(await exec("return !!document.querySelector('.settings-overlay');")), 120000);
      const saveMs = Date.now() - saveStart;

      // A change: the header's theme button. The click's own stretch on the script thread, and
      // the time until the document on disk holds the new theme.
      const clickMs = [];
      const storedMs = [];
      for (let round = 0; round < ROUNDS * 2 + 1; round++) {
        const want = (await exec('return document.documentElement.className;')) === 'dark' ? 'light' : 'dark';
        const start = Date.now();
        const ms = await exec(`
          const t = performance.now();
          document.querySelector('.theme-button').click();
          return performance.now() - t;`);
        await waitFor('the saved theme', () => {
          try {
            return JSON.parse(fs.readFileSync(settingsFile(home), 'utf8')).ui?.general?.theme === want;
          } catch {
            return false;
          }
        }, 120000, 20);
        clickMs.push(ms);
        storedMs.push(Date.now() - start);
      }
      const theme = await exec('return document.documentElement.className;');
      const local = await exec("return (localStorage.getItem('marquill.settings.v1') ?? '').length;");

      await app.stop();
      app = await App.start(appEnv(x.display, home), { name: 'settings-size' });
      await app.request('POST', `/session/${app.session}/timeouts`, { script: 600000 });
      const start = await waitFor('Home', () =>
        exec(`return document.querySelector('.screen-home') ? { now: performance.now(), theme: document.documentElement.className } : null;`), 60000, 10);
      const shown = start.theme === theme
        ? 'with Home'
        : `${((await waitFor('the stored theme', () =>
            exec('return document.documentElement.className === arguments[0] && performance.now();', [theme]), 60000, 10)) - start.now).toFixed(0)} ms after Home`;
      const list = (values) => values.map((v) => v.toFixed(0)).join(' ');
      console.log(
        `${bytes} bytes: imported in ${importMs} ms, Save & Close ${saveMs} ms; ` +
          `a change: click ${median(clickMs).toFixed(0)} ms, stored ${median(storedMs).toFixed(0)} ms (medians; ${list(storedMs)}); ` +
          `local copy ${local} characters; after a restart the theme shows ${shown}`,
      );
    } finally {
      await app.stop();
    }
  }
} finally {
  x.stop();
}
