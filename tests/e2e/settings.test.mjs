// The Settings overlay in the real window: its change path, the unsaved-changes question, export
// and import, the General and Misc tabs' actions, and dragging the panel.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  App, appEnv, makeHome, settingsFile, sleep, stableScreenshot, startXvfb, waitFor, windows,
} from './lib.mjs';

// The entries of a ZIP archive, from its end-of-central-directory record.
function zipEntryCount(file) {
  const bytes = fs.readFileSync(file);
  for (let at = bytes.length - 22; at >= 0; at--) {
    if (bytes.readUInt32LE(at) === 0x06054b50) return bytes.readUInt16LE(at + 10);
  }
  throw new Error(`${file} is no ZIP archive`);
}

describe('the Settings overlay', () => {
  let x, home, env, app, exportsDir, openerLog;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);

  before(async () => {
    x = await startXvfb();
    home = makeHome('settings');
    exportsDir = path.join(home.root, 'exports');
    fs.mkdirSync(exportsDir);
    openerLog = path.join(home.root, 'opener.log');
    // The save dialogs of the tests below, in order: a cancelled settings export, a settings
    // export to a name without extension, the diagnostic bundle.
    const answers = path.join(home.root, 'dialog-answers.txt');
    fs.writeFileSync(answers, ['', path.join(exportsDir, 'my settings'), path.join(exportsDir, 'bundle'), ''].join('\n'));
    env = appEnv(x.display, home, { MARQUILL_DIALOG_ANSWERS: answers, MARQUILL_OPENER_LOG: openerLog });
    app = await App.start(env, { name: 'settings' });
    await app.exec(`
      window.__errors = [];
      window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
      return null;`);
    await waitFor('Home', () => app.exec("return !!document.querySelector('.screen-home');"));
  });

  after(async () => {
    await app?.stop();
    x?.stop();
  });

  const exec = (script, args) => app.exec(script, args);
  const click = (css) => exec('document.querySelector(arguments[0]).click(); return null;', [css]);
  const clickSwitch = (label) => click(`[role=switch][aria-label="${label}"]`);
  const switchOn = (label) =>
    exec('return document.querySelector(arguments[0]).getAttribute("aria-checked") === "true";', [`[role=switch][aria-label="${label}"]`]);
  const clickTab = (label) =>
    exec('[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === arguments[0]).click(); return null;', [label]);
  const text = (css) => exec('return document.querySelector(arguments[0])?.textContent ?? null;', [css]);
  const isOpen = () => exec("return !!document.querySelector('.settings-overlay');");
  const local = async () => JSON.parse(await exec("return localStorage.getItem('marquill.settings.v1');"));
  const documentText = () => (fs.existsSync(settingsFile(home)) ? fs.readFileSync(settingsFile(home), 'utf8') : null);
  const theme = () => exec('return document.documentElement.className;');

  async function open() {
    await exec('window.__goto_settings(); return null;');
    await waitFor('the overlay', isOpen);
  }

  // The settings document once it holds `ui` equal to the local copy.
  async function savedDocument() {
    const expected = await local();
    return waitFor('settings.json to follow', () => {
      const doc = JSON.parse(documentText() ?? '{}');
      try {
        assert.deepEqual(doc.ui, expected);
        return doc;
      } catch {
        return false;
      }
    });
  }

  it('shows the General tab with its warning box, in both themes', async () => {
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-home-dark.png')) > 16);
    await open();
    assert.equal(await text('.settings-tab-current'), 'General');
    assert.equal(await text('.settings-status'), 'Settings are up to date');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-general-top-dark.png', { changedFrom: 'settings-home-dark.png' })) > 16);
    await clickSwitch('Convert to UTF-8');
    assert.equal(await text('.settings-warning'),
      'Warning: Automatic conversion may mis-detect encodings and corrupt characters. Enable only if you see garbled text.');
    // Bring the warning box into view, below the subtitle switches.
    await exec("document.querySelector('.settings-warning').scrollIntoView({ block: 'center' }); return null;");
    assert.equal(await theme(), 'dark');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-general-dark.png', { changedFrom: 'settings-general-top-dark.png' })) > 16);
    await click('.settings-theme');
    await waitFor('the light theme', async () => (await theme()) === 'light');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-general-light.png', { changedFrom: 'settings-general-dark.png' })) > 16);
    await click('.settings-theme');
    await waitFor('the dark theme', async () => (await theme()) === 'dark');
    // The theme button saved at once; the pending change is still pending.
    assert.equal(await text('.settings-status'), 'You have unsaved changes');
    assert.equal(await switchOn('Convert to UTF-8'), true);
    assert.equal((await savedDocument()).ui.general.subtitles.convertToUtf8, false);
  });

  it('asks before dropping changes: "Cancel" keeps them, "Close Without Saving" drops them', async () => {
    await click('.settings-cancel');
    await waitFor('the question', () => text('.unsaved-dialog h3'));
    assert.equal(await text('.unsaved-dialog h3'), 'Unsaved Changes');
    assert.equal(await text('.unsaved-dialog .settings-confirm-text'),
      'You have unsaved changes. Are you sure you want to close without saving?');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-unsaved-dark.png', { changedFrom: 'settings-general-dark.png' })) > 16);
    await click('.settings-theme');
    await waitFor('the light theme', async () => (await theme()) === 'light');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-unsaved-light.png', { changedFrom: 'settings-unsaved-dark.png' })) > 16);
    await click('.settings-theme');
    await waitFor('the dark theme', async () => (await theme()) === 'dark');
    await savedDocument();
    const before = documentText();

    await click('.unsaved-cancel');
    assert.equal(await text('.unsaved-dialog h3'), null);
    assert.equal(await isOpen(), true);
    assert.equal(await switchOn('Convert to UTF-8'), true);

    // A click on the overlay's own darkened area does nothing.
    await app.perform([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: 'viewport', x: 20, y: 20 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      ],
    }]);
    assert.equal(await isOpen(), true);
    assert.equal(await text('.unsaved-dialog h3'), null);

    await exec("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;");
    await waitFor('the question', () => text('.unsaved-dialog h3'));
    await click('.unsaved-discard');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    await sleep(500);
    assert.equal(documentText(), before);
    assert.equal((await local()).general.subtitles.convertToUtf8, false);

    await open();
    assert.equal(await switchOn('Convert to UTF-8'), false);
    assert.equal(await text('.settings-status'), 'Settings are up to date');
    await click('.settings-cancel');
    await waitFor('the overlay to close', async () => !(await isOpen()));
  });

  it('imports a file with only the theme: only the theme differs after Save & Close', async () => {
    const file = path.join(home.root, 'theme only.json');
    fs.writeFileSync(file, '{"general":{"theme":"light"}}');
    const before = await local();
    await open();
    // Under automation the chooser the Import button opens is answered with a cancel.
    await click('.settings-import');
    await sleep(300);
    assert.equal(await app.alertText(), null);
    assert.equal(await text('.settings-status'), 'Settings are up to date');

    await app.upload('.settings-import-file', file);
    assert.equal(await app.acceptAlert(), 'Settings imported successfully!');
    assert.equal(await text('.settings-status'), 'You have unsaved changes');
    assert.equal(await theme(), 'dark');
    await click('.settings-save');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    await waitFor('the light theme', async () => (await theme()) === 'light');
    assert.deepEqual(await local(), { ...before, general: { ...before.general, theme: 'light' } });
    await savedDocument();
  });

  it('takes {"general":null} and refuses [1,2], and everything goes on working', async () => {
    const nullGroup = path.join(home.root, 'null group.json');
    const list = path.join(home.root, 'list.json');
    fs.writeFileSync(nullGroup, '{"general":null}');
    fs.writeFileSync(list, '[1,2]');
    const before = await local();
    await open();
    await app.upload('.settings-import-file', list);
    assert.equal(await app.acceptAlert(), 'Failed to parse settings JSON. Please check the file format and try again.');
    assert.equal(await text('.settings-status'), 'Settings are up to date');
    await app.upload('.settings-import-file', nullGroup);
    assert.equal(await app.acceptAlert(), 'Settings imported successfully!');
    assert.equal(await text('.settings-status'), 'You have unsaved changes');

    for (const tab of ['Misc', 'TV Shows', 'General']) await clickTab(tab);
    assert.equal(await exec("return document.querySelectorAll('.settings-example-result').length;"), 4);
    await click('.settings-save');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    assert.deepEqual(await local(), before);
    assert.deepEqual(await exec('return window.__errors;'), []);
  });

  it('stores a change and a theme toggle made while it is pending', async () => {
    await open();
    await clickSwitch('Skip subtitles');
    // A number typed into a load limit field, key by key.
    const field = Object.values(await app.element('input[aria-label="TV Shows default limit"]'))[0];
    await app.request('POST', `/session/${app.session}/element/${field}/clear`, {});
    await app.request('POST', `/session/${app.session}/element/${field}/value`, { text: '35' });
    assert.equal(await exec('return document.querySelector(arguments[0]).value;', ['input[aria-label="TV Shows default limit"]']), '35');
    await click('.settings-theme');
    await waitFor('the dark theme', async () => (await theme()) === 'dark');
    assert.equal(await text('.settings-status'), 'You have unsaved changes');
    assert.equal(await switchOn('Skip subtitles'), true);
    await click('.settings-save');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    const stored = await local();
    assert.equal(stored.general.theme, 'dark');
    assert.equal(stored.general.subtitles.skipSubtitles, true);
    assert.equal(stored.general.pagination.defaultShowLimit, 35);
    await savedDocument();
  });

  it('exports nothing when the dialog is cancelled, and exactly the chosen path otherwise', async () => {
    await open();
    await click('.settings-export');
    await sleep(800);
    assert.equal(await app.alertText(), null);
    assert.deepEqual(fs.readdirSync(exportsDir), []);

    await click('.settings-export');
    assert.equal(await app.acceptAlert(), 'Settings exported successfully!');
    assert.deepEqual(fs.readdirSync(exportsDir), ['my settings']);
    assert.equal(fs.readFileSync(path.join(exportsDir, 'my settings'), 'utf8'), JSON.stringify(await local(), null, 2));
  });

  it('saves the diagnostic bundle with .zip appended', async () => {
    await click('.settings-export-bundle');
    const target = path.join(exportsDir, 'bundle.zip');
    assert.equal(await app.acceptAlert(), `Diagnostic bundle saved.\n\nPath: ${target}`);
    assert.equal(zipEntryCount(target), 3);
    assert.equal(fs.existsSync(path.join(exportsDir, 'bundle')), false);
  });

  it('opens the logs folder through an existing folder on a fresh home', async () => {
    await click('.settings-open-logs');
    const logs = (await app.invoke('get_logs_directory_path')).value;
    const lines = await waitFor('the reveal', () =>
      fs.existsSync(openerLog) && fs.readFileSync(openerLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l)));
    assert.equal(lines.length, 1);
    assert.equal(lines[0].op, 'reveal_item_in_dir');
    assert.ok(fs.statSync(lines[0].arg).isDirectory(), lines[0].arg);
    assert.ok(logs === lines[0].arg || logs.startsWith(lines[0].arg + path.sep), `${lines[0].arg} holds ${logs}`);
    assert.equal(await app.alertText(), null);
  });

  it('resets the show caches only after "OK", and shows their folder', async () => {
    const key = { serverId: 'srv-1', libraryId: '2' };
    const cache = { lastUpdated: 1, mappingsChecksum: 'c', shows: { 201: { isMapped: true, location: '/tv/A', lastChecked: 1 } } };
    assert.deepEqual(await app.invoke('save_show_mapping_cache', { ...key, cache }), { value: null });
    await clickTab('Misc');

    await click('.settings-reset-cache');
    await waitFor('the question', () => text('.reset-cache-dialog h3'));
    assert.equal(await text('.reset-cache-dialog .settings-confirm-subheading'), 'marquill');
    await click('.reset-cache-cancel');
    assert.equal(await text('.reset-cache-dialog h3'), null);
    assert.equal((await app.invoke('load_show_mapping_cache', key)).value?.shows['201'].location, '/tv/A');

    await click('.settings-reset-cache');
    await waitFor('the question', () => text('.reset-cache-dialog h3'));
    await click('.reset-cache-ok');
    assert.equal(await app.acceptAlert(), 'Cache cleared successfully!');
    await waitFor('the question to close', async () => (await text('.reset-cache-dialog h3')) === null);
    assert.deepEqual(await app.invoke('load_show_mapping_cache', key), { value: null });

    await exec("document.querySelector('.settings-tab-misc .settings-example').scrollIntoView({ block: 'center' }); return null;");
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-misc-dark.png')) > 16);
    await click('.settings-theme');
    await waitFor('the light theme', async () => (await theme()) === 'light');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-misc-light.png', { changedFrom: 'settings-misc-dark.png' })) > 16);
    await click('.settings-theme');
    await waitFor('the dark theme', async () => (await theme()) === 'dark');

    const dir = (await app.invoke('get_cache_directory_path')).value;
    await click('.settings-show-cache-path');
    assert.equal(await app.acceptAlert(), `Cache directory: ${dir}`);
  });

  it('drags by the header, keeping 100 pixels in the window, never from the close button', async () => {
    const rect = () => exec(`
      const r = document.querySelector('.settings-panel').getBoundingClientRect();
      return { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), inner: window.innerWidth };`);
    const start = await rect();
    // A press on `element`, a small move that starts the drag, a move to (x, y) from the press,
    // and the release.
    const drag = (element, end) => app.perform([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: element, x: 0, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', origin: 'pointer', x: 10, y: 10, duration: 50 },
        { type: 'pointerMove', origin: 'pointer', x: end.x - 10, y: end.y - 10, duration: 100 },
        { type: 'pointerUp', button: 0 },
      ],
    }]);

    await drag(await app.element('.overlay-close'), { x: -300, y: 200 });
    assert.deepEqual(await rect(), start);
    assert.equal(await isOpen(), true);

    await drag(await app.element('#settings-heading'), { x: 300, y: 0 });
    assert.deepEqual(await rect(), { ...start, left: start.left + 300 });

    // The pointer cannot leave the window: from near its right edge the panel would move past
    // the bound, which stops it.
    const centre = await exec("const r = document.getElementById('settings-heading').getBoundingClientRect(); return Math.round(r.left + r.width / 2);");
    await drag(await app.element('#settings-heading'), { x: start.inner - 5 - centre, y: 0 });
    const far = await rect();
    assert.equal(far.left, far.inner - 100);
    assert.equal(far.top, start.top);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-dragged-right.png')) > 16);

    await click('.settings-cancel');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    await open();
    assert.deepEqual(await rect(), start);
    await click('.settings-cancel');
    assert.deepEqual(await exec('return window.__errors;'), []);
  });
});
