// Start-up and shutdown of the real process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import {
  App, BIN, PROMPT_MS, appEnv, closeWindow, listTree, makeHome, sleep, startCopy, startXvfb, waitFor, windows,
} from './lib.mjs';

function run(args, env) {
  const child = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, stderr, at: Date.now() }));
  });
  return { child, exited };
}

describe('start-up without a display', () => {
  it('exits with 101, names what failed and creates no file', async () => {
    const home = makeHome('nodisplay');
    const before = listTree(home.root);
    const env = appEnv('', home);
    delete env.DISPLAY;
    for (const args of [[], ['--display=:0']]) {
      const { exited } = run(args, env);
      const r = await exited;
      assert.equal(r.code, 101, `arguments ${args}`);
      assert.match(r.stderr, /^marquill: fatal: the desktop shell could not be started: .*display/m);
    }
    assert.deepEqual(listTree(home.root), before);
  });
});

describe('start-up and shutdown in a window', () => {
  let x;
  before(async () => {
    x = await startXvfb();
  });
  after(() => x?.stop());

  it('ignores its arguments, opens one window per copy and exits 0 when it is closed', async () => {
    const home = makeHome('args');
    const env = appEnv(x.display, home);
    const argSets = [['--display=:99', '--help', '--version'], ['--name=other', '-v', 'extra.txt']];
    const copies = await Promise.all(argSets.map((args) => startCopy(x.display, env, args)));
    const pids = copies.map((c) => c.child.pid);
    // The page sets its own title once its first screen shows, so this proves the page ran.
    const shown = await waitFor('both windows', () => {
      const ws = windows(x.display).filter((w) => pids.includes(w.pid) && w.mapped && w.title === 'Marquill \u2014 Home');
      return ws.length === 2 && ws;
    });
    assert.deepEqual(shown.map((w) => [w.width, w.height]), [[1300, 800], [1300, 800]]);
    assert.notEqual(shown[0].pid, shown[1].pid);
    for (const w of shown) closeWindow(x.display, w.id);
    for (const c of copies) {
      const r = await c.exited;
      assert.equal(r.code, 0);
      assert.equal(r.stderr.includes('fatal'), false);
    }
  });

  it('shows the real folder picker without blocking the window; closing it answers null', async () => {
    const home = makeHome('dialog');
    const app = await App.start(appEnv(x.display, home), { name: 'dialog' });
    try {
      await app.exec("window.__picked = window.__mq.dialog.openFolder({ title: 'Pick a media folder' }); return null;");
      const dialog = await waitFor('the folder picker', () =>
        windows(x.display).find((w) => w.mapped && w.title === 'Pick a media folder'));
      // The picker is asynchronous: commands are answered while it is open.
      assert.deepEqual(await app.invoke('get_logs_directory_path'), {
        value: `${home.XDG_DATA_HOME}/logs`,
      });
      closeWindow(x.display, dialog.id);
      assert.deepEqual(await app.call('return await window.__picked;'), { value: null });
    } finally {
      await app.stop();
    }
  });

  it('ends at once with 0 when closed while a long command runs', async () => {
    const home = makeHome('sleep');
    const app = await App.start(appEnv(x.display, home), { name: 'sleeping' });
    try {
      // The command sleeps far longer than PROMPT_MS, the bound on ending a loaded machine's window.
      await app.exec("window.__mq.invoke('__test_sleep', { ms: 4 * arguments[0] }); return null;", [PROMPT_MS]);
      await sleep(300);
      const w = windows(x.display).find((win) => win.mapped && win.width > 100);
      const closedAt = Date.now();
      closeWindow(x.display, w.id);
      await waitFor('the process to end', () => app.exitStatus() !== null, 10000, 20);
      assert.equal(app.exitStatus(), '0');
      assert.ok(Date.now() - closedAt < PROMPT_MS, 'did not wait for the sleeping command');
    } finally {
      await app.stop();
    }
  });
});
