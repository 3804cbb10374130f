// Every screen in both themes, as screenshots for a person (or a pixel comparison) to look at:
// Home, Libraries with the mapping dialog, Shows, the Preview and the Settings overlay.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex, mediaLibrary } from './fake.mjs';
import { App, appEnv, makeHome, sleep, stableScreenshot, startXvfb, waitFor, windows, writeSettings } from './lib.mjs';

const MACHINE = 'fake-machine-1';
const TOKEN = 'e2e-token';

describe('every screen in both themes', () => {
  let x, home, fake, app, fixture, server, mainWindow;
  const exec = (script, args = []) => app.exec(script, args);
  const present = (css) => exec('return !!document.querySelector(arguments[0]);', [css]);
  const click = (css) => exec('document.querySelector(arguments[0]).click(); return null;', [css]);
  const frame = (call, arg) => exec(`window.__mq_frame.${call}(arguments[0]); return null;`, [arg]);
  const screen = (name) => waitFor(`the ${name} screen`, () => present(`.screen-${name}`));
  const shot = async (file) => assert.ok((await stableScreenshot(x.display, mainWindow(), file)) > 16, file);

  before(async () => {
    x = await startXvfb();
    home = makeHome('look');
    fixture = mediaLibrary(path.join(home.root, 'media'));
    // The show's tile carries every tag it can.
    Object.assign(fixture.sections[1].shows[0], {
      Genre: [{ tag: 'Drama' }], studio: 'North Pier', Writer: [{ tag: 'A. Writer' }, { tag: 'B. Writer' }, { tag: 'C. Writer' }],
    });
    const roots = Object.fromEntries(fixture.sections.map((s) => [s.key, s.roots[0]]));
    // Films and TV mapped, Music not: both badges show.
    writeSettings(home, {
      pathMappings: [
        { server_id: MACHINE, plex_root: roots['1'], local_root: roots['1'] },
        { server_id: MACHINE, plex_root: roots['2'], local_root: roots['2'] },
      ],
      ui: { general: { theme: 'dark' } },
    });
    fake = await FakePlex.start(fixture, home.root);
    server = { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true };
    app = await App.start(appEnv(x.display, home), { name: 'look' });
    mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
    await screen('home');
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  for (const theme of ['dark', 'light']) {
    it(`shows every screen in the ${theme} theme`, async () => {
      await exec('window.__goto_home(); return null;');
      await screen('home');
      while (!(await exec('return document.documentElement.classList.contains(arguments[0]);', [theme]))) {
        await click('.theme-button');
        await sleep(200);
      }
      // Discovery has had its turn and its busy bar is gone.
      await waitFor('discovery to end', async () => !(await present('.busy-bar')), 20000);
      await shot(`look-home-${theme}.png`);

      await click('.scan-button');
      await waitFor('the scan dialog', () => present('.home-dialog'));
      await shot(`look-home-scan-${theme}.png`);
      await click('.scan-cancel');

      await click('.settings-button');
      await waitFor('the Settings overlay', () => present('.settings-overlay'));
      const tabs = await exec("return document.querySelectorAll('.settings-tab-button').length;");
      for (let i = 0; i < tabs; i++) {
        await exec("document.querySelectorAll('.settings-tab-button')[arguments[0]].click(); return null;", [i]);
        await shot(`look-settings-${i}-${theme}.png`);
      }
      await exec("document.querySelectorAll('.settings-tab-button')[0].click(); return null;");
      await exec("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;");
      await waitFor('the overlay to close', async () => !(await present('.settings-overlay')));

      await frame('setToken', TOKEN);
      await frame('selectServer', server);
      await screen('libraries');
      await waitFor('the libraries', async () => (await exec("return document.querySelectorAll('.library-tile').length;")) === 3);
      await waitFor('the marks', async () => (await exec("return document.querySelectorAll('.badge-mapped').length;")) === 2);
      await shot(`look-libraries-${theme}.png`);

      await click('.map-paths');
      await waitFor('the rows', async () => (await exec("return document.querySelector('.mapping-input')?.readOnly === false;")));
      await exec("document.querySelectorAll('.mapping-test').forEach((b) => b.click()); return null;");
      await waitFor('the marks', async () => (await exec("return document.querySelectorAll('.mapping-row .mark').length;")) === 3);
      await shot(`look-mapping-${theme}.png`);
      await click('.mapping-close');

      await frame('selectLibrary', sectionOf('2'));
      await screen('shows');
      await waitFor('the tiles', async () => (await exec("return document.querySelectorAll('.show-tile').length;")) === 1);
      await waitFor('the load to end', async () => !(await present('.shows-loading')));
      await shot(`look-shows-${theme}.png`);

      await exec('window.__goto_home(); return null;');
      await screen('home');
      await frame('setToken', TOKEN);
      await frame('selectServer', server);
      await screen('libraries');
      await frame('selectLibrary', sectionOf('1'));
      await screen('preview');
      await waitFor('the Preview to settle', () =>
        exec(`const s = document.querySelector('.screen-preview');
          return s.dataset.loading === 'false' && s.dataset.computing === 'false' && s.dataset.pending === 'false'
            && document.querySelectorAll('.preview-item').length === 2;`), 30000);
      await shot(`look-preview-${theme}.png`);
    });
  }

  function sectionOf(key) {
    const s = fixture.sections.find((section) => section.key === key);
    return { key: s.key, type: s.type, title: s.title, roots: s.roots };
  }
});
