// Libraries, the path-mapping dialog and the Shows screen in the real window, against the fake
// media server and a media tree of real folders.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import {
  App, appEnv, makeHome, settingsFile, sleep, stableScreenshot, startXvfb, waitFor, windows, writeSettings,
} from './lib.mjs';

const MACHINE = 'fake-machine-1';
const TOKEN = 'e2e-token';
const title = (screen) => `Marquill \u2014 ${screen}`;

const ADJECTIVES = ['Amber', 'Brass', 'Cobalt', 'Drifting', 'Ember', 'Frozen', 'Gilded', 'Hollow', 'Iron'];
const NOUNS = ['Coast', 'Harbour', 'Lantern', 'Meadow', 'Signal'];

// 45 shows, one episode file each under the TV folder. The third one's file lies outside it; the
// second has a poster the server does not know and the fourth none at all.
function showLibrary(root) {
  const dir = (...parts) => {
    const p = path.join(root, ...parts);
    fs.mkdirSync(p, { recursive: true });
    return p;
  };
  const file = (...parts) => {
    const p = path.join(root, ...parts);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, 'media\n');
    return p;
  };
  const films = dir('Films');
  const tv = dir('TV');
  const music = dir('Music');
  const shows = [];
  for (let i = 0; i < 45; i++) {
    const name = `The ${ADJECTIVES[i % 9]} ${NOUNS[Math.floor(i / 9)]}`;
    const rk = String(4000 + i);
    const episodeFile = i === 2 ? file('Elsewhere', name, 's01e01.mkv') : file('TV', name, 'Season 1', 's01e01.mkv');
    const seasons = [{ index: 1, episodes: [{ ratingKey: `${rk}1`, index: 1, title: 'Pilot', file: episodeFile }] }];
    for (let s = 2; s <= 1 + (i % 5); s++) seasons.push({ index: s, episodes: [] });
    const show = {
      ratingKey: rk, title: name, year: 2000 + (i % 20), seasons,
      Genre: [{ tag: ['Drama', 'Mystery', 'Comedy'][i % 3] }], studio: ['North Pier', 'Tidewater'][i % 2],
      Writer: [{ tag: `Writer ${i}a` }, { tag: `Writer ${i}b` }, { tag: `Writer ${i}c` }],
      Director: [{ tag: `Writer ${i}b` }],
      Role: [1, 2, 3, 4, 5].map((n) => ({ tag: `Actor ${i}.${n}` })),
    };
    if (i === 1) show.thumb = '/library/metadata/999999/thumb/1';
    else if (i !== 3) show.thumb = `/library/metadata/${rk}/thumb/1`;
    shows.push(show);
  }
  return {
    films, tv, music,
    fixture: {
      name: 'Fake Plex',
      machineIdentifier: MACHINE,
      tokens: [TOKEN],
      sections: [
        { key: '1', type: 'movie', title: 'Films', roots: [films],
          items: [{ ratingKey: '3001', title: 'Quiet Harbour', year: 2004, file: file('Films', 'quiet.harbour.mkv') }] },
        { key: '2', type: 'show', title: 'TV', roots: [tv], shows },
        { key: '3', type: 'artist', title: 'Music', roots: [music], artists: [] },
      ],
    },
  };
}

describe('libraries, path mappings and shows', () => {
  let x, home, fake, app, lib, env, readOnly, answers, mainWindow;
  const $ = (css, prop = 'textContent') =>
    app.exec(`const el = document.querySelector(arguments[0]); return el ? el[arguments[1]] : null;`, [css, prop]);
  const $$ = (css, prop = 'textContent') =>
    app.exec(`return [...document.querySelectorAll(arguments[0])].map((el) => el[arguments[1]]);`, [css, prop]);
  const click = (css) => app.exec('document.querySelector(arguments[0]).click(); return null;', [css]);
  const windowTitle = (expected) => waitFor(`the title ${expected}`, () => mainWindow()?.title === expected, 10000);
  const requests = async (prefix) => (await fake.requests()).filter((r) => r.path.startsWith(prefix));
  const episodeReads = async () => (await fake.requests()).filter((r) => r.path.endsWith('/allLeaves')).length;
  const tile = (key) => `.library-tile[data-key="${key}"]`;
  const row = (root) => `.mapping-row[data-root="${root}"]`;

  // Types into an element as a user would, one key after another.
  async function typeInto(css, text) {
    const found = await app.request('POST', `/session/${app.session}/element`, { using: 'css selector', value: css });
    const id = Object.values(found)[0];
    await app.request('POST', `/session/${app.session}/element/${id}/clear`, {});
    await app.request('POST', `/session/${app.session}/element/${id}/value`, { text });
  }

  // Back to Libraries and into TV again, with the fake's request log cleared in between.
  async function backAndReopenTV() {
    await click('.back-button');
    await windowTitle(title('Libraries'));
    await fake.clearRequests();
    await waitFor('TV mapped', async () => (await $(`${tile('2')} .library-open`, 'disabled')) === false);
    await click(`${tile('2')} .library-open`);
    await windowTitle(title('Shows'));
  }

  // Moves the pointer onto an element, as a user resting the mouse on it.
  async function pointAt(css) {
    const found = await app.request('POST', `/session/${app.session}/element`, { using: 'css selector', value: css });
    await app.request('POST', `/session/${app.session}/actions`, {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: found, x: 0, y: 0 }],
      }],
    });
  }

  before(async () => {
    x = await startXvfb();
    home = makeHome('libraries');
    lib = showLibrary(path.join(home.root, 'media'));
    readOnly = path.join(home.root, 'read-only');
    fs.mkdirSync(readOnly, { mode: 0o555 });
    fs.chmodSync(readOnly, 0o555);
    answers = path.join(home.root, 'dialog-answers.txt');
    // The first folder chooser picks the TV folder; the second is cancelled.
    fs.writeFileSync(answers, `${lib.tv}\n\n`);
    writeSettings(home, {
      pathMappings: [
        { server_id: 'other-server', plex_root: lib.films, local_root: '/elsewhere/films' },
        { server_id: MACHINE, plex_root: lib.films, local_root: lib.films },
        { server_id: 'http://127.0.0.1:32400', plex_root: lib.tv, local_root: lib.tv },
      ],
    });
    fake = await FakePlex.start(lib.fixture, home.root);
    env = appEnv(x.display, home, { MARQUILL_DIALOG_ANSWERS: answers });
    app = await App.start(env, { name: 'libraries' });
    mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
    await windowTitle(title('Home'));
    // What the window showed before: the Libraries screenshot must differ from it.
    await stableScreenshot(x.display, mainWindow(), 'libraries-start.png');
    await app.exec('window.__mq_frame.setToken(arguments[0]); window.__mq_frame.selectServer(arguments[1]); return null;', [
      TOKEN, { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true },
    ]);
    await windowTitle(title('Libraries'));
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('marks the libraries "Mapped" and "Needs Mapping" and opens only mapped ones', async () => {
    await waitFor('the library tiles', async () => (await $$('.library-tile')).length === 3);
    assert.deepEqual(await $$('.library-title'), ['Films', 'TV', 'Music']);
    // TV's only mapping is stored under the address form of the server id: not this server's.
    assert.deepEqual(await $$('.badge'), ['Mapped', 'Needs Mapping', 'Needs Mapping']);
    assert.deepEqual(await $$('.library-open', 'disabled'), [false, true, true]);
    assert.deepEqual(await $$('.library-meta'), [
      'movie \u2014 Section 1 \u2014 1 root(s)', 'show \u2014 Section 2 \u2014 1 root(s)', 'artist \u2014 Section 3 \u2014 1 root(s)',
    ]);
    // The server panel shows while the pointer rests on the information icon.
    assert.equal(await $('.info-panel'), `Server: Fake Plex (${fake.base})`);
    const panelShown = () => app.exec("return getComputedStyle(document.querySelector('.info-panel')).display !== 'none';");
    assert.equal(await panelShown(), false);
    await pointAt('.info-tip');
    await waitFor('the server panel', panelShown, 5000);
    const sections = await requests('/library/sections');
    assert.ok(sections.every((r) => r.headers.some(([k, v]) => k === 'X-Plex-Token' && v === TOKEN) || r.query.includes(TOKEN)));
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'libraries-badges.png', { changedFrom: 'libraries-start.png' })) > 16);
    await pointAt('.screen-heading');
  });

  it('tests rows in the dialog: an empty field, a read-only folder and an existing one', async () => {
    await click('.map-paths');
    await waitFor('the dialog rows', async () => (await $(`${row(lib.films)} .mapping-input`, 'value')) === lib.films);
    assert.equal(await $('.mapping-dialog h2'), 'Map Plex Paths');
    assert.deepEqual(await $$('.mapping-library h3'), ['Films (movie)', 'TV (show)', 'Music (artist)']);
    assert.equal(await $(`${row(lib.tv)} .mapping-input`, 'value'), '');
    await typeInto(`${row(lib.music)} .mapping-input`, readOnly);
    for (const root of [lib.films, lib.tv, lib.music]) await click(`${row(root)} .mapping-test`);
    const marks = () => $$('.mapping-row .mark');
    await waitFor('three marks', async () => (await marks()).length === 3);
    assert.deepEqual(await marks(), ['OK', 'Missing', 'Read-only']);
    assert.equal(await $(`${row(lib.tv)} .mapping-details`), 'local_root does not exist');
    assert.equal(await $(`${row(lib.music)} .mapping-details`), null);
    assert.equal(await $(`${row(lib.films)} .mapping-details`), null);
    // A blinking caret would keep the picture from settling.
    await app.exec('document.activeElement?.blur(); return null;');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'mapping-dialog-marks.png', { changedFrom: 'libraries-badges.png' })) > 16);
  });

  it('picks a folder through the chooser, and through the prompt when the chooser is cancelled', async () => {
    await click(`${row(lib.tv)} .mapping-pick`);
    await waitFor('the picked folder', async () => (await $(`${row(lib.tv)} .mapping-input`, 'value')) === lib.tv);

    await click(`${row(lib.music)} .mapping-pick`);
    const alert = `/session/${app.session}/alert`;
    const message = await waitFor('the prompt', () => app.request('GET', `${alert}/text`), 10000);
    assert.equal(message, `Enter local folder path for:\n${lib.music}`);
    await app.request('POST', `${alert}/text`, { text: lib.music });
    await app.request('POST', `${alert}/accept`, {});
    await waitFor('the typed folder', async () => (await $(`${row(lib.music)} .mapping-input`, 'value')) === lib.music);
  });

  it('saves pathMappings, deletes every library\'s cache and turns TV "Mapped" without a reload', async () => {
    const cacheDir = (await app.invoke('get_cache_directory_path')).value;
    const cache = { lastUpdated: 1, mappingsChecksum: 'old', shows: {} };
    for (const [serverId, libraryId] of [[MACHINE, '1'], [MACHINE, '2'], [MACHINE, '3'], ['other-server', '2']]) {
      assert.deepEqual(await app.invoke('save_show_mapping_cache', { serverId, libraryId, cache }), { value: null });
    }
    const listings = (await requests('/library/sections')).length;
    await click('.mapping-save');
    await waitFor('the dialog to close', async () => (await $('.mapping-dialog')) === null);
    const doc = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
    assert.deepEqual(doc.pathMappings, [
      { server_id: 'other-server', plex_root: lib.films, local_root: '/elsewhere/films' },
      { server_id: 'http://127.0.0.1:32400', plex_root: lib.tv, local_root: lib.tv },
      { server_id: MACHINE, plex_root: lib.films, local_root: lib.films },
      { server_id: MACHINE, plex_root: lib.tv, local_root: lib.tv },
      { server_id: MACHINE, plex_root: lib.music, local_root: lib.music },
    ]);
    assert.deepEqual(fs.readdirSync(cacheDir).sort(), ['other-server_2.json']);
    await waitFor('TV mapped', async () => (await $$('.badge')).join() === 'Mapped,Mapped,Mapped');
    assert.deepEqual(await $$('.library-open', 'disabled'), [false, false, false]);
    assert.equal((await requests('/library/sections')).length, listings);
  });

  it('shows 20 tiles of a library\'s first visit, reads one episode per show and saves the cache', async () => {
    await fake.clearRequests();
    const elapsed = await app.call(`
      const start = performance.now();
      const shown = new Promise((resolve) => {
        const check = () => document.querySelectorAll('.show-tile').length >= 20;
        const observer = new MutationObserver(() => {
          if (check()) { observer.disconnect(); resolve(performance.now() - start); }
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      document.querySelector('${tile('2')} .library-open').click();
      return await shown;`);
    // The first visit's figure: the page shows the tiles within this many milliseconds.
    console.log(`# first visit: 20 show tiles after ${Math.round(elapsed.value)} ms`);
    await windowTitle(title('Shows'));
    assert.equal(await $('.screen-heading'), 'Select TV Show');
    assert.equal(await $('.shows-context'), `Library: TV \u2014 Server: Fake Plex`);
    assert.equal(await episodeReads(), 20);
    assert.equal(await $('.pager-label'), 'Page 1 / 1');
    const cacheDir = (await app.invoke('get_cache_directory_path')).value;
    const saved = JSON.parse(fs.readFileSync(path.join(cacheDir, `${MACHINE}_2.json`), 'utf8'));
    assert.equal(Object.keys(saved.shows).length, 20);
    assert.equal(saved.shows['4002'].isMapped, false);
    assert.equal(saved.shows['4000'].isMapped, true);
    // The show whose episode lies outside the library's folder.
    assert.deepEqual(await $$('.show-tile-unmapped .show-title'), ['The Cobalt Coast']);
    assert.equal(await $('.show-tile-unmapped .tag-unmapped'), 'Unmapped');
    const first = '.show-tile[data-key="4000"]';
    assert.equal(await $(`${first} .show-creators`), 'Creators: Writer 0a, Writer 0b +4 more');
    assert.equal(await $(`${first} .tag-genre`), 'Drama');
    assert.equal(await $(`${first} .tag-studio`), 'North Pier');
    assert.equal(await $('.show-tile[data-key="4004"] .show-years'), '(2004-2007)');
  });

  it('loads 20, 40 and 45 shows with "Load more" and then disables it', async () => {
    await click('.load-more');
    await waitFor('page 1 / 2', async () => (await $('.pager-label')) === 'Page 1 / 2');
    await click('.load-more');
    await waitFor('page 1 / 3', async () => (await $('.pager-label')) === 'Page 1 / 3');
    assert.equal(await $('.load-more', 'disabled'), true);
    assert.equal(await episodeReads(), 45);
    const pages = (await requests('/library/sections/2/all')).map((r) => new URLSearchParams(r.query).get('X-Plex-Container-Start'));
    assert.deepEqual(pages, ['0', '20', '40']);
    await click('.pager-next');
    await click('.pager-next');
    assert.equal(await $('.pager-label'), 'Page 3 / 3');
    assert.equal((await $$('.show-tile')).length, 5);
  });

  it('reads no episode on the second visit', async () => {
    await backAndReopenTV();
    await waitFor('20 tiles', async () => (await $$('.show-tile')).length === 20);
    assert.equal(await episodeReads(), 0);
  });

  it('sends one search for fast typing; Back and re-entry restore the search and the scroll position', async () => {
    await fake.clearRequests();
    await typeInto('.show-search', 'the ');
    // The search goes out once the typing has paused; then a while for a second one to show.
    await waitFor('the search', async () => (await requests('/library/sections/2/search')).length > 0);
    await sleep(1200);
    const searches = await requests('/library/sections/2/search');
    assert.equal(searches.length, 1);
    assert.equal(new URLSearchParams(searches[0].query).get('query'), 'the');
    assert.equal((await requests('/library/sections/2/all')).length, 0);

    const room = await app.exec('return document.documentElement.scrollHeight - window.innerHeight;');
    assert.ok(room >= 300, `the grid is taller than the window by ${room} px`);
    await app.exec('window.scrollTo(0, 300); return null;');
    await waitFor('the scroll position kept', async () =>
      (await app.exec("return sessionStorage.getItem('showScroll-' + arguments[0] + '-2');", [fake.base])) === '300');
    assert.equal(await app.exec("return sessionStorage.getItem('showScroll-' + arguments[0] + '-2');", [fake.base]), '300');

    await backAndReopenTV();
    assert.equal(await $('.show-search', 'value'), 'the ');
    await waitFor('20 tiles', async () => (await $$('.show-tile')).length === 20);
    await waitFor('the scroll position', async () => (await app.exec('return window.scrollY;')) === 300, 5000);
    await sleep(800);
    // The restored text took part in the first load and scheduled none of its own.
    const loads = [...await requests('/library/sections/2/search'), ...await requests('/library/sections/2/all')];
    assert.equal(loads.length, 1);
    assert.equal(new URLSearchParams(loads[0].query).get('query'), 'the');
  });

  it('shows posters from the proxy or the server\'s image path, and "Poster" without one', async () => {
    // The web view loads the fallback straight from the server, without the token.
    await fake.replaceFixture({ ...lib.fixture, tokens: [] });
    await fake.clearRequests();
    // Clearing the search reloads the first page without a query: new tiles, new posters.
    await click('.search-clear');
    await waitFor('the reload', async () => (await requests('/library/sections/2/all')).length === 1);
    await waitFor('the load to end', async () => (await $('.shows-loading')) === null && (await $$('.show-tile')).length === 20);
    await app.exec('window.scrollTo(0, 0); return null;');
    const proxy = await app.invoke('fetch_plex_image', { serverUrl: fake.base, imagePath: '/library/metadata/4000/thumb/1', token: '' });
    const viaProxy = typeof proxy.value === 'string' && proxy.value.startsWith('data:image/jpeg;base64,');
    const poster = (key) => app.exec(`
      const area = document.querySelector('.show-tile[data-key="' + arguments[0] + '"] .show-poster');
      const img = area.querySelector('img');
      return { text: area.textContent, src: img ? img.getAttribute('src') : null,
               loaded: img ? img.complete && img.naturalWidth > 0 : false };`, [key]);
    await waitFor('the first poster', async () => (await poster('4000')).loaded);
    const good = await poster('4000');
    if (viaProxy) assert.match(good.src, /^data:image\/jpeg;base64,/);
    else assert.equal(good.src, `${fake.base}/library/metadata/4000/thumb/1`);
    await waitFor('the unknown poster to give way', async () => (await poster('4001')).text === 'Poster');
    assert.deepEqual(await poster('4001'), { text: 'Poster', src: null, loaded: false });
    assert.deepEqual(await poster('4003'), { text: 'Poster', src: null, loaded: false });
    console.log(`# posters ${viaProxy ? 'through the image proxy' : 'from the direct URL (the proxy answered: ' + (proxy.error ?? proxy.value) + ')'}`);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'shows-grid-unmapped.png')) > 16);
  });
  it('adds grid columns in a wide window, and centres a failed load\'s Details under its line', async () => {
    const rect = (width, height) => app.request('POST', `/session/${app.session}/window/rect`, { width, height });
    const columns = () => app.exec("return getComputedStyle(document.querySelector('.show-grid')).gridTemplateColumns.split(' ').length;");
    assert.equal(await columns(), 2);
    // Tiles scrolled under the header must not show through it.
    assert.doesNotMatch(await app.exec("return getComputedStyle(document.querySelector('.app-header')).backgroundColor;"), /rgba/);
    await rect(1920, 1080);
    await waitFor('the wide window', async () => (await app.exec('return window.innerWidth;')) === 1920);
    assert.equal(await columns(), 4);
    await app.exec('window.scrollTo(0, 0); return null;');
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'shows-wide.png')) > 16);
    await rect(1300, 800);
    await waitFor('the usual window', async () => (await app.exec('return window.innerWidth;')) === 1300);

    await fake.script({ method: 'GET', path: '/library/sections/2/all', status: 503, body: '<html><body><h1>Service Unavailable</h1></body></html>', times: 100 });
    try {
      await click('.shows-refresh');
      await waitFor('the error', async () => (await $('.shows-error')) !== null);
      const centres = await app.exec(`
        const mid = (el) => { const r = el.getBoundingClientRect(); return Math.round(r.left + r.width / 2); };
        return [mid(document.querySelector('.shows-error')), mid(document.querySelector('.load-error .error-details > summary'))];`);
      assert.ok(Math.abs(centres[0] - centres[1]) <= 2, `line and Details centred at ${centres}`);
      assert.ok((await stableScreenshot(x.display, mainWindow(), 'shows-load-error.png')) > 16);
    } finally {
      await fake.clearScript();
    }
    await click('.shows-refresh');
    await waitFor('the tiles again', async () => (await $('.shows-error')) === null && (await $$('.show-tile')).length > 0);
  });

  it('asks before saving a missing folder or a file; a folder saved anyway shows on its tile and in the Preview, also after a restart', async () => {
    const gone = path.join(home.root, 'media', 'Gone Films');
    const file = path.join(home.root, 'media', 'notes.txt');
    fs.writeFileSync(file, 'not a folder\n');
    const stored = () => JSON.parse(fs.readFileSync(settingsFile(home), 'utf8')).pathMappings;
    await click('.back-button');
    await windowTitle(title('Libraries'));
    await click('.map-paths');
    await waitFor('the dialog rows', async () => (await $(`${row(lib.films)} .mapping-input`, 'value')) === lib.films);
    const before = stored();

    // No: nothing is stored and the dialog shows why.
    await typeInto(`${row(lib.films)} .mapping-input`, gone);
    await click('.mapping-save');
    assert.equal(await app.dismissAlert(), `${gone} does not exist or is not a folder. Save anyway?`);
    await waitFor('the mark', async () => (await $(`${row(lib.films)} .mark`)) === 'Missing');
    assert.notEqual(await $('.mapping-dialog'), null);
    assert.deepEqual(stored(), before);

    // Yes, for a missing folder and a file: both stored, both tiles say so, and they still open.
    await typeInto(`${row(lib.music)} .mapping-input`, file);
    await click('.mapping-save');
    assert.equal(
      await app.acceptAlert(),
      `${gone} does not exist or is not a folder.\n${file} does not exist or is not a folder.\nSave anyway?`,
    );
    await waitFor('the dialog to close', async () => (await $('.mapping-dialog')) === null);
    assert.deepEqual(
      stored().filter((m) => m.server_id === MACHINE).map((m) => m.local_root),
      [gone, lib.tv, file],
    );
    await waitFor('the tiles', async () => (await $$('.badge')).join() === 'Folder missing,Mapped,Folder missing');
    assert.deepEqual(await $$('.library-open', 'disabled'), [false, false, false]);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'libraries-folder-missing-dark.png')) > 16);
    await click('.theme-button');
    await waitFor('the light theme', () => app.exec('return document.documentElement.className === "light";'));
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'libraries-folder-missing-light.png', { changedFrom: 'libraries-folder-missing-dark.png' })) > 16);

    await click(`${tile('1')} .library-open`);
    await windowTitle(title('Preview'));
    await waitFor('the header note', async () => (await $('.preview-header .preview-folder-missing')) !== null);
    assert.equal(await $('.preview-folder-missing'), `Local folder missing: ${gone} does not exist or is not a folder; renames there would fail.`);
    // The film under it neither looks ready nor can be selected: it carries the folder's mark.
    await waitFor('the film', async () => (await $$('.preview-item .row-mark-unreachable')).length === 1);
    assert.deepEqual(await $$('.preview-item .preview-cell-switch button', 'disabled'), [true]);
    assert.equal(await $('.preview-item .row-mark', 'title'), "Status: the library's local folder is missing");
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'preview-folder-missing-light.png')) > 16);
    await click('.theme-button');
    await waitFor('the dark theme', () => app.exec('return document.documentElement.className === "dark";'));
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'preview-folder-missing-dark.png', { changedFrom: 'preview-folder-missing-light.png' })) > 16);

    // A restart reads the stored folders again.
    await app.stop();
    await waitFor('the application to end', () => app.exitStatus() !== null);
    app = await App.start(env, { name: 'libraries' });
    await windowTitle(title('Home'));
    await app.exec('window.__mq_frame.setToken(arguments[0]); window.__mq_frame.selectServer(arguments[1]); return null;', [
      TOKEN, { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true },
    ]);
    await windowTitle(title('Libraries'));
    await waitFor('the tiles', async () => (await $$('.badge')).join() === 'Folder missing,Mapped,Folder missing');

    // Once the folder is there and the file gives way to the music folder, Save asks nothing.
    fs.mkdirSync(gone);
    await click('.map-paths');
    await waitFor('the dialog rows', async () => (await $(`${row(lib.films)} .mapping-input`, 'value')) === gone);
    await typeInto(`${row(lib.music)} .mapping-input`, lib.music);
    await click('.mapping-save');
    await waitFor('the dialog to close', async () => (await $('.mapping-dialog')) === null);
    assert.equal(await app.alertText(), null);
    await waitFor('the tiles', async () => (await $$('.badge')).join() === 'Mapped,Mapped,Mapped');
  });
});
