// A damaged settings document and settings files the application cannot keep, in the real window:
// a save goes through over a document that is not text, a save that fails is told with its text
// and the overlay stays open, and an import it could not store is refused.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { App, appEnv, makeHome, settingsFile, startXvfb, waitFor } from './lib.mjs';

describe('settings that cannot be kept', () => {
  let x, home, app;

  before(async () => {
    x = await startXvfb();
    home = makeHome('damaged-settings');
    // Not UTF-8 inside a string: every save used to fail on it, without a word.
    const file = settingsFile(home);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.concat([Buffer.from('{"general":{"theme":"'), Buffer.from([0xff, 0xfe, 0xc3, 0x28, 0xa0]), Buffer.from('"}}')]));
    app = await App.start(appEnv(x.display, home), { name: 'damaged-settings' });
    await waitFor('Home', () => app.exec("return !!document.querySelector('.screen-home');"));
  });

  after(async () => {
    await app?.stop();
    x?.stop();
  });

  const exec = (script, args) => app.exec(script, args);
  const click = (css) => exec('document.querySelector(arguments[0]).click(); return null;', [css]);
  const clickSwitch = (label) => click(`[role=switch][aria-label="${label}"]`);
  const text = (css) => exec('return document.querySelector(arguments[0])?.textContent ?? null;', [css]);
  const isOpen = () => exec("return !!document.querySelector('.settings-overlay');");
  const configDir = () => path.dirname(settingsFile(home));
  const keptAside = () => fs.readdirSync(configDir()).filter((n) => n.startsWith('settings.json.corrupt-'));

  async function open() {
    await exec('window.__goto_settings(); return null;');
    await waitFor('the overlay', isOpen);
  }

  it('saves over a document that is not text, keeping its bytes aside', async () => {
    await open();
    await clickSwitch('Skip subtitles');
    await click('.settings-save');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    const doc = await waitFor('the new document', () => {
      try {
        return JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
      } catch {
        return false;
      }
    });
    assert.equal(doc.ui.general.subtitles.skipSubtitles, true);
    assert.equal(keptAside().length, 1);
    assert.deepEqual([...fs.readFileSync(path.join(configDir(), keptAside()[0]))].slice(21, 26), [0xff, 0xfe, 0xc3, 0x28, 0xa0]);
  });

  it('tells a failed Save & Close and stays open until a save goes through', async () => {
    // A plain file where the configuration folder should be: no save can write there.
    const moved = `${configDir()}.away`;
    fs.renameSync(configDir(), moved);
    fs.writeFileSync(configDir(), 'not a folder');
    await open();
    await clickSwitch('Skip subtitles');
    await click('.settings-save');
    assert.equal(await app.acceptAlert(), 'Failed to save settings: File exists (os error 17)');
    assert.equal(await isOpen(), true);
    assert.equal(await text('.settings-status'), 'You have unsaved changes');

    fs.rmSync(configDir());
    fs.renameSync(moved, configDir());
    await click('.settings-save');
    await waitFor('the overlay to close', async () => !(await isOpen()));
    const doc = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
    assert.equal(doc.ui.general.subtitles.skipSubtitles, false);
  });

  it('refuses to import a file it could not store, and says why', async () => {
    const big = path.join(home.root, 'big.json');
    fs.writeFileSync(big, `{"general":{"theme":"${'a'.repeat(10 * 1024 * 1024)}"}}`);
    // 6 MB of manual fixes: more than the web view's local storage holds.
    const fixes = path.join(home.root, 'fixes.json');
    const fix = (i) => ({ ratingKey: String(100000 + i), mediaType: 'movie', overrides: { title: `Harbour Light ${i}`, year: 1999 }, createdAt: i });
    fs.writeFileSync(fixes, JSON.stringify({ manualFixes: Array.from({ length: 60000 }, (_, i) => fix(i)) }));
    assert.ok(fs.statSync(fixes).size > 6_000_000);
    const deep = path.join(home.root, 'deep.json');
    fs.writeFileSync(deep, `{"movies":{"editions":{"parsers":${'['.repeat(100000)}${']'.repeat(100000)}}}}`);
    await open();
    await app.upload('.settings-import-file', big);
    assert.equal(await app.acceptAlert(30000), 'The settings file is too large to import (the limit is 1 MiB).');
    await app.upload('.settings-import-file', fixes);
    assert.equal(await app.acceptAlert(30000), 'The settings file is too large to import (the limit is 1 MiB).');
    await app.upload('.settings-import-file', deep);
    assert.equal(await app.acceptAlert(30000), 'The settings file is nested too deeply to be settings, and was not imported.');
    assert.equal(await text('.settings-status'), 'Settings are up to date');
    await click('.settings-cancel');
    await waitFor('the overlay to close', async () => !(await isOpen()));
  });
});
