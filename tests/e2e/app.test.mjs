// The application in a real window, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  App, appEnv, closeWindow, makeHome, screenshot, sleep, startXvfb, waitFor, windows,
} from './lib.mjs';

describe('the application window', () => {
  let x, home, env, app, openerLog, dialogAnswers, importFile;

  before(async () => {
    x = await startXvfb();
    home = makeHome('app');
    openerLog = path.join(home.root, 'opener.log');
    dialogAnswers = path.join(home.root, 'dialog-answers.txt');
    importFile = path.join(home.root, 'settings export.json');
    fs.writeFileSync(importFile, '{"ui":{"general":{"theme":"light"}}}');
    fs.writeFileSync(dialogAnswers, '/srv/media/picked folder\n\n/srv/media/export.json\n');
    env = appEnv(x.display, home, {
      MARQUILL_OPENER_LOG: openerLog,
      MARQUILL_DIALOG_ANSWERS: dialogAnswers,
    });
    app = await App.start(env, { name: 'main' });
  });

  after(async () => {
    await app?.stop();
    x?.stop();
  });

  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);

  it('loads the page with its script and style sheet from the embedded table', async () => {
    const page = await app.exec(`
      const sheet = [...document.styleSheets].find((s) => s.href && s.href.includes('/assets/'));
      return {
        href: location.href,
        script: document.querySelector('script[type=module]').getAttribute('src'),
        sheet: sheet ? new URL(sheet.href).pathname : null,
        rules: sheet ? sheet.cssRules.length : 0,
        mounted: document.getElementById('root').children.length,
        display: getComputedStyle(document.querySelector('.screen-home')).display,
      };`);
    assert.equal(page.href, 'marquill://localhost/index.html');
    assert.match(page.script, /^\/assets\/[\w-]+\.js$/);
    assert.match(page.sheet, /^\/assets\/[\w-]+\.css$/);
    assert.ok(page.rules > 0);
    assert.ok(page.mounted > 0);
    assert.equal(page.display, 'flex');
  });

  it('serves images from the table and nothing for unknown paths', async () => {
    const loads = await app.call(`
      const load = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded');
        img.onerror = () => resolve('failed');
        img.src = src;
      });
      return [await load('/marquill.svg'), await load('/nope.svg'), await load('/../etc/passwd')];`);
    assert.deepEqual(loads.value, ['loaded', 'failed', 'failed']);
  });

  it('enforces the content security policy: no inline script runs', async () => {
    const r = await app.call(`
      let violation = null;
      document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; });
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.appendChild(s);
      await new Promise((r) => setTimeout(r, 200));
      return { ran: window.__inlineRan, violation };`);
    assert.equal(r.value.ran, false);
    assert.match(r.value.violation, /^script-src/);
  });

  it('answers real commands and rejects bad calls with the exact text', async () => {
    const logs = await app.invoke('get_logs_directory_path');
    assert.deepEqual(logs, { value: path.join(home.XDG_DATA_HOME, 'logs') });

    const target = path.join(home.root, 'written.txt');
    const wrote = await app.invoke('write_text_file', { path: target, contents: 'h\u00e9llo\n' });
    assert.deepEqual(wrote, { value: null });
    assert.equal(fs.readFileSync(target, 'utf8'), 'h\u00e9llo\n');

    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['write_text_file', { path: target },
        'invalid args `contents` for command `write_text_file`: command write_text_file missing required key contents'],
      ['__test_throw', {}, null],
    ];
    for (const [cmd, args, text] of cases) {
      const r = await app.invoke(cmd, args);
      assert.equal(typeof r.error, 'string', `${cmd} should reject`);
      if (text !== null) assert.equal(r.error, text);
    }
    // Calls the page's ipc layer would never send, straight at the shell's bridge (only the
    // call's id added, under which the answer comes back).
    const raw = await app.call(`
      const send = (m) => mq.postRaw(m).then((r) => r, (e) => 'threw ' + e);
      let deep = {}; for (let i = 0; i < 200; i++) deep = { d: deep };
      return [
        await send({ cmd: 'get_logs_directory_path\u0000x', args: {} }),
        await send({ args: {} }),
        await send({ cmd: 42, args: {} }),
        await send({ cmd: 'get_settings', args: deep }),
      ];`);
    assert.deepEqual(raw.value.slice(0, 3), [
      'eCommand get_logs_directory_path\u0000x not found',
      'emalformed call: expected {cmd, args}',
      'emalformed call: expected {cmd, args}',
    ]);
    assert.match(raw.value[3], /^erecursion limit exceeded/);
    // The page's ipc layer sends the arguments as text, which the command parses on its own
    // thread: the same texts.
    const viaIpc = await app.call(`
      let deep = {}; for (let i = 0; i < 200; i++) deep = { d: deep };
      return [await mq.invoke('get_settings', deep).catch((e) => e),
              await mq.invoke('nope', deep).catch((e) => e)];`);
    assert.deepEqual(viaIpc.value, [raw.value[3].slice(1), raw.value[3].slice(1)]);

    // The process lives on after a command that threw.
    assert.deepEqual(await app.invoke('get_logs_directory_path'), logs);
  });

  it('delivers every event a command emits, in order, before its answer', async () => {
    const r = await app.call(`
      const seen = [];
      const unlisten = await mq.listen('test_event', (p) => seen.push(p.i));
      const answer = await mq.invoke('__test_emit', { count: 500 });
      const atAnswer = seen.slice();
      await unlisten();
      return { answer, atAnswer };`);
    assert.equal(r.value.answer, 500);
    assert.deepEqual(r.value.atAnswer, Array.from({ length: 500 }, (_, i) => i));
  });

  it('sets the window title, readable from X, on a 1300x800 window with its icon, no narrower than 1300', async () => {
    const title = 'E2E title \u2713 <b>&amp;';
    assert.deepEqual(await app.call('await mq.appWindow.setTitle(args[0]); return null;', [title]), { value: null });
    const w = await waitFor('the new title', () => {
      const found = mainWindow();
      return found && found.title === title && found;
    });
    assert.equal(w.width, 1300);
    assert.equal(w.height, 800);
    assert.equal(w.minWidth, 1300);
    assert.equal(w.minHeight, 600);
    assert.equal(w.icon, '32x32');
    await waitFor('a screenshot showing the page', () => screenshot(x.display, w, 'main-window.png') > 16, 15000, 500);
  });

  it('refuses plug-in operations the permission set does not grant or the page does not use', async () => {
    for (const cmd of ['plugin:window|set_size', 'plugin:window|close', 'plugin:fs|read_file',
                       'plugin:dialog|ask', 'plugin:window|title']) {
      const r = await app.invoke(cmd, {});
      assert.ok(r.error && r.error.startsWith(`${cmd} not allowed`), `${cmd}: ${JSON.stringify(r)}`);
    }
  });

  it('opens only in-scope URLs and records them instead of launching a browser', async () => {
    const refused = await app.call("await mq.opener.openUrl('file:///etc/passwd');");
    assert.match(refused.error, /^plugin:opener\|open_url not allowed/);
    assert.deepEqual(await app.call("await mq.opener.openUrl('https://example.org/sign-in'); return 1;"), { value: 1 });
    assert.deepEqual(await app.call('await mq.opener.revealItemInDir(args[0]); return 1;', [home.root]), { value: 1 });
    // A folder that does not exist yet is shown through its nearest existing ancestor.
    const notYet = path.join(home.root, 'logs not written yet', 'sub');
    assert.deepEqual(await app.call('await mq.opener.revealItemInDir(args[0]); return 1;', [notYet]), { value: 1 });
    const relative = await app.call("await mq.opener.revealItemInDir('logs');");
    assert.equal(relative.error, 'the path to reveal must be absolute');

    // Link clicks: a _blank https link goes to the browser, a _blank file: link is left alone.
    const page = await app.call(`
      for (const href of ['https://example.org/blank', 'file:///etc/hosts']) {
        const a = document.createElement('a');
        a.href = href;
        a.target = '_blank';
        a.textContent = href;
        document.body.appendChild(a);
        a.click();
        a.remove();
      }
      const plain = document.createElement('a');
      plain.href = 'https://example.org/ctrl';
      document.body.appendChild(plain);
      plain.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
      plain.remove();
      await new Promise((r) => setTimeout(r, 500));
      return location.href;`);
    assert.equal(page.value, 'marquill://localhost/index.html');
    const lines = fs.readFileSync(openerLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(lines, [
      { op: 'open_url', arg: 'https://example.org/sign-in' },
      { op: 'reveal_item_in_dir', arg: home.root },
      { op: 'reveal_item_in_dir', arg: home.root },
      { op: 'open_url', arg: 'https://example.org/blank' },
      { op: 'open_url', arg: 'https://example.org/ctrl' },
    ]);
  });

  it('rejects ill-typed dialog arguments and lives on', async () => {
    const bad = (cmd, key, what) => `invalid args \`${key}\` for command \`${cmd}\`: ${what}`;
    const open = 'plugin:dialog|open', save = 'plugin:dialog|save';
    const cases = [
      [open, { directory: 'yes' }, bad(open, 'directory', 'expected a boolean')],
      [open, { directory: 1 }, bad(open, 'directory', 'expected a boolean')],
      [open, { directory: true, title: 5 }, bad(open, 'title', 'expected a string')],
      [save, { defaultPath: ['x.json'] }, bad(save, 'defaultPath', 'expected a string')],
      [save, { filters: 'json' }, bad(save, 'filters', 'expected a list of {name, extensions}')],
      [save, { filters: [{ name: 5, extensions: ['json'] }] }, bad(save, 'filters', 'expected a list of {name, extensions}')],
      [save, { filters: [{ name: 'JSON', extensions: [1] }] }, bad(save, 'filters', 'expected a list of {name, extensions}')],
      [save, { filters: [7] }, bad(save, 'filters', 'expected a list of {name, extensions}')],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await app.invoke(cmd, args), { error: text }, `${cmd} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(await app.invoke('get_logs_directory_path'), { value: path.join(home.XDG_DATA_HOME, 'logs') });
  });

  it('answers dialogs from the scripted answers', async () => {
    const r = await app.call(`return [
      await mq.dialog.openFolder({ title: 'Pick' }),
      await mq.dialog.save({ defaultPath: 'x.json' }),
      await mq.dialog.save({ filters: [{ name: 'JSON', extensions: ['json'] }] }),
    ];`);
    assert.deepEqual(r.value, ['/srv/media/picked folder', null, '/srv/media/export.json']);
  });

  it('hands a picked file to the page\'s own file input', async () => {
    await app.exec(`
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'e2e-import';
      input.accept = '.json,application/json';
      input.style.display = 'none';
      window.__picked = [];
      input.addEventListener('change', async () => {
        window.__picked.push([input.files[0].name, await input.files[0].text()]);
      });
      document.body.append(input);
      return null;`);
    await app.upload('#e2e-import', importFile);
    await waitFor('the picked file', () => app.exec('return window.__picked.length === 1;'));
    assert.deepEqual(await app.exec('return window.__picked;'), [
      ['settings export.json', '{"ui":{"general":{"theme":"light"}}}'],
    ]);
    await app.exec("document.getElementById('e2e-import').remove(); return null;");
  });

  it('stays on its page when asked to navigate away or open a window', async () => {
    await app.exec("location.href = 'https://example.org/'; return null;");
    await sleep(1000);
    const r = await app.exec("return { href: location.href, popup: window.open('https://example.org/') === null, mq: !!window.__mq };");
    assert.deepEqual(r, { href: 'marquill://localhost/index.html', popup: true, mq: true });
    // A navigation the page's script starts is refused, not handed to the browser.
    assert.equal(fs.readFileSync(openerLog, 'utf8').includes('"https://example.org/"'), false);
  });

  it('keeps local storage across a restart', async () => {
    await app.exec("localStorage.setItem('marquill.e2e', 'kept-across-restarts'); return null;");
    // Closing ends the process at once, so wait until the storage process has written the value
    // (UTF-16 or UTF-8) into the web storage folder under the application id.
    const store = path.join(home.XDG_DATA_HOME, 'com.dorwick.marquill');
    const needles = [Buffer.from('kept-across-restarts', 'utf16le'), Buffer.from('kept-across-restarts')];
    await waitFor('local storage on disk', () =>
      fs.readdirSync(store, { recursive: true }).some((f) => {
        const file = path.join(store, f);
        if (!fs.statSync(file).isFile()) return false;
        const bytes = fs.readFileSync(file);
        return needles.some((n) => bytes.includes(n));
      }));
    closeWindow(x.display, mainWindow().id);
    await waitFor('the first copy to end', () => app.exitStatus() !== null);
    assert.equal(app.exitStatus(), '0');
    await app.stop();
    app = await App.start(env, { name: 'second' });
    assert.equal(await app.exec("return localStorage.getItem('marquill.e2e');"), 'kept-across-restarts');
  });
});
