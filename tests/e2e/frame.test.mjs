// The page's frame in the real window: titles, theme, settings store, and the fake media server
// answering the window's reads.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex, mediaLibrary } from './fake.mjs';
import {
  App, DesktopSettings, appEnv, makeHome, settingsFile, sleep, stableScreenshot, startXvfb, waitFor,
  windows, writeSettings,
} from './lib.mjs';

// The muted text and the light theme's amber are darker (or lighter) than the first palette's
// #6b7280 and #d88900: text must reach 4.5:1 on every surface, and white on the amber too.
const DARK = {
  '--bg-primary': '#0a0a0a', '--bg-secondary': '#151515', '--bg-tertiary': '#1f2937',
  '--text-primary': '#e5e7eb', '--text-secondary': '#9ca3af', '--text-muted': '#9aa1ad',
  '--border-color': '#374151', '--accent-color': '#06b6d4',
};
const LIGHT = {
  '--bg-primary': '#fff', '--bg-secondary': '#e8eaed', '--bg-tertiary': '#f8fafc',
  '--text-primary': '#1f2937', '--text-secondary': '#4b5563', '--text-muted': '#575e6a',
  '--border-color': '#d1d5db', '--accent-color': '#b45309',
};

const title = (screen) => `Marquill \u2014 ${screen}`;

// What the page shows: the root's theme class, its variables and the body's colours once the
// 0.2 s fade has run.
async function look(app) {
  return app.exec(`
    const root = getComputedStyle(document.documentElement);
    const vars = {};
    for (const name of arguments[0]) vars[name] = root.getPropertyValue(name).trim();
    const body = getComputedStyle(document.body);
    return {
      theme: document.documentElement.className,
      vars,
      background: body.backgroundColor,
      color: body.color,
      screen: document.querySelector('.screen')?.className ?? null,
      icon: document.querySelector('.theme-button .icon')?.getAttribute('class') ?? null,
    };`, [Object.keys(DARK)]);
}

// The look once the page shows `theme` and its body has reached `background`: the fade ends after
// 0.2 s on a quiet machine, later on a loaded one.
function settledLook(app, theme, background) {
  return waitFor(`the ${theme} look`, async () => {
    const l = await look(app);
    return l.theme === theme && l.background === background && l;
  });
}

describe('the page frame', () => {
  let x, desktop, fake, home, env, app, media;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  const windowTitle = (expected) =>
    waitFor(`the title ${expected}`, () => mainWindow()?.title === expected, 10000);

  before(async () => {
    x = await startXvfb();
    home = makeHome('frame');
    desktop = await DesktopSettings.start(x.display, home.root, 'Adwaita');
    media = path.join(home.root, 'media');
    fake = await FakePlex.start(mediaLibrary(media, { port: 32400, ssdp: true }), home.root);
    env = appEnv(x.display, home, {
      MARQUILL_ACCOUNT_ORIGIN: fake.base,
      MARQUILL_SIGNIN_ORIGIN: fake.base,
      MARQUILL_EXTRA_CA_FILE: fake.caFile,
      MARQUILL_OPENER_LOG: path.join(home.root, 'opener.log'),
    });
    app = await App.start(env, { name: 'frame' });
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    desktop?.stop();
    x?.stop();
  });

  it('titles each screen as it is shown, read back from X', async () => {
    await windowTitle(title('Home'));
    const server = { name: 'Fake Plex', address: fake.base, machineIdentifier: 'fake-machine-1', owned: true };
    const steps = [
      ['window.__mq_frame.selectServer(arguments[0])', server, 'Libraries'],
      ['window.__mq_frame.selectLibrary(arguments[0])', { key: '2', type: 'show', title: 'TV', roots: [] }, 'Shows'],
      ['window.__mq_frame.selectShow(arguments[0])', { ratingKey: '201', title: 'Harbour Lights' }, 'Preview'],
      ['window.__mq_frame.back()', null, 'Shows'],
      ['window.__goto_home()', null, 'Home'],
      ['window.__mq_frame.selectServer(arguments[0])', server, 'Libraries'],
      ['window.__mq_frame.selectLibrary(arguments[0])', { key: '1', type: 'movie', title: 'Films', roots: [] }, 'Preview'],
    ];
    for (const [script, arg, screen] of steps) {
      await app.exec(`${script}; return null;`, [arg]);
      await windowTitle(title(screen));
    }
    // The overlay keeps the title and closes back onto the same Preview.
    await app.exec("window.__marker = document.querySelector('.screen-preview'); window.__goto_settings(); return null;");
    await waitFor('the overlay', () => app.exec("return !!document.querySelector('.settings-overlay');"));
    await app.exec("document.querySelector('.overlay-close').click(); return null;");
    assert.equal(await app.exec("return document.querySelector('.screen-preview') === window.__marker && !document.querySelector('.settings-overlay');"), true);
    assert.equal(mainWindow().title, title('Preview'));
    await app.exec('window.__goto_home(); return null;');
    await windowTitle(title('Home'));
  });

  it('draws both themes with their colours, saves a toggle to local storage and settings.json', async () => {
    const dark = await settledLook(app, 'dark', 'rgb(10, 10, 10)');
    assert.equal(dark.theme, 'dark');
    assert.deepEqual(dark.vars, DARK);
    assert.equal(dark.background, 'rgb(10, 10, 10)');
    assert.equal(dark.color, 'rgb(229, 231, 235)');
    assert.match(dark.icon, /icon-sun/);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'frame-home-dark.png')) > 16);

    await app.exec("document.querySelector('.theme-button').click(); return null;");
    const light = await settledLook(app, 'light', 'rgb(255, 255, 255)');
    assert.equal(light.theme, 'light');
    assert.deepEqual(light.vars, LIGHT);
    assert.equal(light.background, 'rgb(255, 255, 255)');
    assert.equal(light.color, 'rgb(31, 41, 55)');
    assert.match(light.icon, /icon-moon/);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'frame-home-light.png', { changedFrom: 'frame-home-dark.png' })) > 16);

    const local = JSON.parse(await app.exec("return localStorage.getItem('marquill.settings.v1');"));
    assert.equal(local.general.theme, 'light');
    assert.equal(local.movies.editions.parsers.length, 24);
    const saved = await waitFor('settings.json with the light theme', () => {
      const doc = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
      return doc.ui?.general?.theme === 'light' && doc;
    });
    assert.deepEqual(saved.ui, local);

    // The frame of a screen with a header context and a Home button, in both themes.
    await app.exec(`window.__mq_frame.selectServer(arguments[0]); return null;`, [
      { name: 'Fake Plex', address: fake.base, machineIdentifier: null, owned: null },
    ]);
    await windowTitle(title('Libraries'));
    await sleep(400);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'frame-libraries-light.png', { changedFrom: 'frame-home-light.png' })) > 16);
    await app.exec("document.querySelector('.theme-button').click(); return null;");
    assert.equal((await settledLook(app, 'dark', 'rgb(10, 10, 10)')).theme, 'dark');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'frame-libraries-dark.png', { changedFrom: 'frame-libraries-light.png' })) > 16);
    await app.exec('window.__goto_settings(); return null;');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'frame-settings-dark.png', { changedFrom: 'frame-libraries-dark.png' })) > 16);
    await app.exec("document.querySelector('.overlay-close').click(); window.__goto_home(); return null;");
  });

  it('answers the window\'s reads from the fake media server', async () => {
    // The screens shown before read the server themselves (without a token); only these reads count.
    await fake.clearRequests();
    const token = 'e2e-token';
    const read = (cmd, args) => app.invoke(cmd, args);
    const libs = await read('list_libraries', { server: fake.base, token });
    assert.deepEqual(libs.value.map((l) => [l.key, l.type, l.title, l.roots]), [
      ['1', 'movie', 'Films', [path.join(media, 'Films')]],
      ['2', 'show', 'TV', [path.join(media, 'TV')]],
      ['3', 'artist', 'Music', [path.join(media, 'Music')]],
    ]);

    const films = await read('fetch_library_content', { server: fake.base, libraryKey: '1', token, start: 0, size: 200 });
    const files = films.value.MediaContainer.Metadata.map((m) => m.Media[0].Part[0].file);
    assert.deepEqual(files, [
      path.join(media, 'Films', 'Lanternfall.2010.Unrated.mkv'),
      path.join(media, 'Films', 'Quiet Harbour (1999)', 'quiet.harbour.1999.mkv'),
    ]);
    for (const f of files) assert.ok(fs.existsSync(f), f);

    const shows = await read('fetch_tv_shows', { server: fake.base, libraryKey: '2', token, start: 0, size: 20 });
    assert.deepEqual(shows.value.MediaContainer.Directory.map((s) => s.title), ['Harbour Lights']);
    const episodes = await read('fetch_show_episodes', { server: fake.base, showRatingKey: '201', token });
    assert.deepEqual(episodes.value.MediaContainer.Metadata.map((e) => [e.parentIndex, e.index, e.title]), [
      [1, 1, 'Pilot'], [1, 2, 'Tides'], [2, 1, 'Return'],
    ]);
    const found = await read('search_content', { server: fake.base, query: 'lantern', sectionId: 1, limit: null, token });
    assert.deepEqual(found.value.MediaContainer.Hub.map((h) => h.Metadata.map((m) => m.title)), [['Lanternfall']]);

    // A scripted failure reaches the page as the error text itself.
    await fake.script({ path: '/library/sections', status: 500, body: 'boom', times: 1 });
    assert.deepEqual(await read('list_libraries', { server: fake.base, token }), {
      error: 'HTTP 500 Internal Server Error: boom',
    });
    const noToken = await read('list_libraries', { server: fake.base });
    assert.equal(noToken.error, 'HTTP 401 Unauthorized: Unauthorized');

    const log = await fake.requests();
    const sections = log.filter((r) => r.path === '/library/sections');
    assert.ok(sections.length >= 3);
    assert.ok(sections[0].headers.some(([k, v]) => k === 'X-Plex-Token' && v === token));
  });

  it('signs in through the fake account service', async () => {
    const started = await app.invoke('plex_login');
    assert.equal(started.value.status, 'pending');
    assert.equal(started.value.code, 'E2E1');
    assert.ok(started.value.auth_url.startsWith(`${fake.base}/auth#?clientID=`));
    const status = await waitFor('the sign-in', async () => {
      const s = await app.invoke('plex_login_status');
      return s.value?.status === 'authorized' && s.value;
    }, 20000, 250);
    assert.deepEqual(status, { status: 'authorized', token: 'e2e-token' });
    const opened = fs.readFileSync(path.join(home.root, 'opener.log'), 'utf8');
    assert.ok(opened.includes(started.value.auth_url));
    await app.invoke('plex_logout');
  });

  it('carries multicast on loopback: the window\'s discovery finds the fake server', async () => {
    const found = await app.invoke('plex_discover');
    assert.deepEqual(found.value, [
      { name: 'Fake Plex', address: fake.base, machineIdentifier: 'fake-machine-1', owned: null },
      { name: 'Local Plex', address: 'http://localhost:32400', machineIdentifier: null, owned: true },
    ]);
  });
});

describe('the page frame on a fresh start', () => {
  let x, desktop;

  before(async () => {
    x = await startXvfb();
    desktop = await DesktopSettings.start(x.display, makeHome('xsettings').root, 'Adwaita');
  });

  after(() => {
    desktop?.stop();
    x?.stop();
  });

  it('follows the desktop while the theme is "system", without a reload, until the user toggles', async () => {
    const home = makeHome('system');
    writeSettings(home, { ui: { general: { theme: 'system' } } });
    const app = await App.start(appEnv(x.display, home), { name: 'system' });
    try {
      await waitFor('the system theme (light desktop)', async () => (await look(app)).theme === 'light');
      await app.exec('window.__sameDocument = true; return null;');
      desktop.setTheme('Adwaita-dark');
      await waitFor('the page to turn dark', async () => (await look(app)).theme === 'dark', 10000);
      assert.equal(await app.exec('return window.__sameDocument === true;'), true);
      await settledLook(app, 'dark', 'rgb(10, 10, 10)');
      assert.deepEqual((await look(app)).vars, DARK);

      await app.exec("document.querySelector('.theme-button').click(); return null;");
      await waitFor('the toggle', async () => (await look(app)).theme === 'light');
      const local = JSON.parse(await app.exec("return localStorage.getItem('marquill.settings.v1');"));
      assert.equal(local.general.theme, 'light');
      desktop.setTheme('Adwaita');
      await sleep(800);
      desktop.setTheme('Adwaita-dark');
      await sleep(1500);
      assert.equal((await look(app)).theme, 'light');
    } finally {
      desktop.setTheme('Adwaita');
      await app.stop();
    }
  });

  it('starts on Home with a wrong-typed settings.json', async () => {
    const home = makeHome('wrongtype');
    writeSettings(home, { ui: { general: null, movies: 5, manualFixes: { a: 1 } } });
    const app = await App.start(appEnv(x.display, home), { name: 'wrongtype' });
    try {
      await waitFor('the Home title', () => windows(x.display).some((w) => w.mapped && w.title === title('Home')));
      await sleep(500);
      const state = await look(app);
      assert.match(state.screen, /screen-home/);
      assert.equal(state.theme, 'dark');
      const local = JSON.parse(await app.exec("return localStorage.getItem('marquill.settings.v1');"));
      assert.equal(local.general.theme, 'dark');
      assert.equal(local.movies.editions.parsers.length, 24);
      assert.deepEqual(local.manualFixes, []);
    } finally {
      await app.stop();
    }
  });
});
