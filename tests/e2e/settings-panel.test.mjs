// The Settings panel's frame in the real window: the tab row stays where it is whichever tab is
// shown, so a pointer resting on it never finds another tab under it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { App, appEnv, makeHome, stableScreenshot, startXvfb, waitFor, windows } from './lib.mjs';

describe('the Settings panel frame', () => {
  let x, home, app;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  const exec = (script, args) => app.exec(script, args);
  const clickTab = (label) =>
    exec('[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === arguments[0]).click(); return null;', [label]);
  // Where the panel, the tab row and the footer are, in whole pixels.
  const frame = () =>
    exec(`const box = (css) => { const r = document.querySelector(css).getBoundingClientRect(); return [Math.round(r.top), Math.round(r.bottom)]; };
      return { panel: box('.settings-panel'), tabs: box('.settings-tabs'), footer: box('.settings-footer'),
        tab: document.querySelector('.settings-tab-current').textContent };`);

  before(async () => {
    x = await startXvfb();
    home = makeHome('settings-panel');
    app = await App.start(appEnv(x.display, home), { name: 'settings-panel' });
    await waitFor('Home', () => exec("return !!document.querySelector('.screen-home');"));
  });

  after(async () => {
    await app?.stop();
    x?.stop();
  });

  it('keeps the panel, its tab row and its footer still from tab to tab', async () => {
    await exec('window.__goto_settings(); return null;');
    await waitFor('the overlay', () => exec("return !!document.querySelector('.settings-overlay');"));
    const seen = [];
    for (const tab of ['Movies', 'Music', 'General', 'TV Shows', 'Misc', 'Music', 'Movies']) {
      await clickTab(tab);
      await waitFor(`the ${tab} tab`, async () => (await frame()).tab === tab);
      seen.push(await frame());
    }
    for (const f of seen) {
      assert.deepEqual([f.panel, f.tabs, f.footer], [seen[0].panel, seen[0].tabs, seen[0].footer], f.tab);
    }
    // The short Music tab leaves room below its sections rather than a shorter panel.
    await clickTab('Music');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-panel-music.png')) > 16);
    await clickTab('Movies');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'settings-panel-movies.png', { changedFrom: 'settings-panel-music.png' })) > 16);
  });
});
