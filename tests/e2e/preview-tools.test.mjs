// The Preview's tools in the real window: the search box with the server's hits after the
// filtered rows, the pager, "Skip Reds" and a Proceed that sends the current page only (checked
// against a hashed media tree), the metadata card with its poster, the column handles, and a
// manual fix from Edit Metadata that renames the file inside its library.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import { App, appEnv, makeHome, settingsFile, stableScreenshot, startXvfb, waitFor, windows, writeSettings } from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { moved, snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-2';
const TOKEN = 'e2e-token';
const SERVER_ROOT = '/srv/media';
const FILMS_ROOT = `${SERVER_ROOT}/Films`;

const two = (n) => String(n).padStart(2, '0');

// 24 films whose files hold "zzz" (one yellow, one red, one unmatched) and two that do not, plus
// a file on disk the server knows but the first page does not list: the search finds it.
function toolsLibrary(root) {
  const local = (rel) => path.join(root, rel);
  const file = (rel) => {
    uniqueFile(root, rel);
    return `${SERVER_ROOT}/${rel}`;
  };
  fs.mkdirSync(local('Films'), { recursive: true });
  file('Films/Zzz 02/zzz.night.02.en.srt');
  const films = [];
  for (let i = 1; i <= 24; i++) {
    const item = { ratingKey: String(400 + i), title: `Night ${two(i)}`, year: 2000 + i };
    if (i === 3) item.file = file(`Films/Zzz ${two(i)}/zzz.night.${two(i)}.wmv`);
    else if (i === 15) item.file = '/srv/elsewhere/zzz/stray.zzz.mkv';
    else item.file = file(`Films/Zzz ${two(i)}/zzz.night.${two(i)}.mkv`);
    if (i === 5) item.title = 'L'.repeat(260);
    films.push(item);
  }
  films.push({ ratingKey: '501', title: 'Lanternfall', year: 2010, file: file('Films/Lanternfall/lanternfall.2010.mkv') });
  films.push({ ratingKey: '502', title: 'Quiet Harbour', year: 1999, file: file('Films/Quiet Harbour/quiet.harbour.1999.mkv') });
  const hidden = file('Films/Hidden/zzz.hidden.2005.mkv');
  const hit = (ratingKey, title, path) => ({ ratingKey, title, year: 2005, type: 'movie', Media: [{ Part: [{ file: path }] }] });
  // What the server's search answers, whatever the query: one usable hit and several that are not.
  const search = {
    MediaContainer: {
      size: 2,
      Hub: [
        {
          type: 'movie', sectionId: 1, librarySectionID: 1,
          Metadata: [
            hit('301', 'Zzz Hidden', hidden),
            hit('302', 'Zzz Internal', '/library/parts/302/zzz.internal.mkv'),
            hit('303', 'Zzz Outside', '/srv/outside/zzz.outside.mkv'),
            hit('304', 'Zzz Query', `${FILMS_ROOT}/zzz.query.mkv?x=1`),
            hit('305', 'Zzz No Extension', `${FILMS_ROOT}/zzz_noext`),
            hit('306', 'Zzz Sibling', `${SERVER_ROOT}/Films2/zzz.sibling.mkv`),
          ],
        },
        { type: 'show', sectionId: '2', Directory: [hit('307', 'Zzz Other Section', `${FILMS_ROOT}/Other/zzz.other.mkv`)] },
      ],
    },
  };
  return {
    local,
    films: { key: '1', type: 'movie', title: 'Films', roots: [FILMS_ROOT] },
    mappings: [{ server_id: MACHINE, plex_root: FILMS_ROOT, local_root: local('Films') }],
    search,
    fixture: {
      name: 'Fake Plex',
      machineIdentifier: MACHINE,
      tokens: [TOKEN],
      sections: [
        { key: '1', type: 'movie', title: 'Films', roots: [FILMS_ROOT], items: films },
        { key: '2', type: 'show', title: 'TV', roots: [`${SERVER_ROOT}/TV`], shows: [] },
      ],
    },
  };
}

describe('the Preview\'s filters, search, pages, card and manual fixes', () => {
  let x, home, fake, app, lib, media;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  let $, click, settled, rows;
  const choose = (css, value) =>
    app.exec(`const s = document.querySelector(arguments[0]);
      s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true })); return null;`, [css, value]);
  const ids = async () => (await rows()).map((r) => r.id);
  // Real keystrokes into an element.
  const typeInto = async (css, text) => {
    const id = Object.values(await app.element(css))[0];
    await app.request('POST', `/session/${app.session}/element/${id}/value`, { text });
  };
  const clearInput = async (css) => {
    const id = Object.values(await app.element(css))[0];
    await app.request('POST', `/session/${app.session}/element/${id}/clear`, {});
  };
  const searches = async () => (await fake.requests()).filter((r) => r.path === '/hubs/search');
  const centreOf = (css) =>
    app.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), width: r.width };`, [css]);
  const pointerTo = (at) =>
    app.perform([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: at.x, y: at.y, origin: 'viewport' }] }]);
  const films = (p) => path.relative(media, path.join(lib.local('Films'), p));
  // A steady picture: no blinking caret in a focused box.
  const shot = async (file) => {
    await app.exec('document.activeElement?.blur(); return null;');
    return stableScreenshot(x.display, mainWindow(), file);
  };

  before(async () => {
    x = await startXvfb();
    home = makeHome('preview-tools');
    media = path.join(home.root, 'media');
    lib = toolsLibrary(media);
    fake = await FakePlex.start(lib.fixture, home.root);
    await fake.script({ method: 'GET', path: '/hubs/search', status: 200, contentType: 'application/json', body: JSON.stringify(lib.search) });
    writeSettings(home, { pathMappings: lib.mappings });
    app = await App.start(appEnv(x.display, home), { name: 'preview-tools' });
    const page = previewPage(app);
    ({ $, click, settled, rows } = page);
    await page.open({
      token: TOKEN,
      server: { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true },
      library: lib.films,
    });
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('searches the server for items not loaded and applies only the current page after Skip Reds', async () => {
    const start = snapshotTree(media);
    assert.equal((await ids()).length, 25);
    assert.equal(await $('.pager-count'), '26 results • Page 1 / 2');
    await choose('.pager-size select', '10');
    await waitFor('pages of 10', async () => (await $('.pager-count')) === '26 results • Page 1 / 3');

    await fake.clearRequests();
    await typeInto('.preview-search input', 'zzz');
    assert.equal(await $('.search-clear'), '×');
    await waitFor('the server\'s hit', async () => (await $('.pager-count')) === '25 results • Page 1 / 3', 10000);
    await settled();
    // Three keystrokes, one search, for the library's section, 50 hits at most.
    const asked = await searches();
    assert.equal(asked.length, 1);
    const query = new URLSearchParams(asked[0].query);
    assert.deepEqual([query.get('query'), query.get('sectionId'), query.get('limit')], ['zzz', '1', '50']);

    const page1 = await rows();
    assert.deepEqual(page1.map((r) => r.id), Array.from({ length: 10 }, (_, i) => String(401 + i)));
    assert.match(page1[2].tip, /^Status: warning/);
    assert.match(page1[4].tip, /^Status: error/);
    await click('.pager-next');
    await click('.pager-next');
    await waitFor('page 3', async () => (await $('.pager-count')) === '25 results • Page 3 / 3');
    const page3 = await rows();
    // The one usable hit comes after the filtered rows; internal, foreign and other-section hits are not shown.
    assert.deepEqual(page3.map((r) => r.id), ['421', '422', '423', '424', '301']);
    assert.match(page3[4].tip, /remote-search$/);
    assert.equal(page3[4].current, 'Hidden/zzz.hidden.2005.mkv');

    // The hits stay whatever the status filter says.
    await choose('.status-filter select', 'good');
    await waitFor('green rows only', async () => (await $('.pager-count')) === '22 results • Page 3 / 3');
    assert.deepEqual(await ids(), ['424', '301']);
    assert.ok((await shot('preview-filters-remote.png')) > 16);
    await choose('.status-filter select', 'all');
    await waitFor('all rows', async () => (await $('.pager-count')) === '25 results • Page 3 / 3');

    // Skip Reds: every filtered row that is not red, unmatched too, on every page; not the hit.
    await click('.skip-reds');
    await waitFor('the selection', async () => (await rows()).filter((r) => r.selected).length === 4);
    assert.equal((await rows()).find((r) => r.id === '301').selected, false);
    await click('.pager-prev');
    await waitFor('page 2', async () => (await $('.pager-count')) === '25 results • Page 2 / 3');
    assert.equal((await rows()).find((r) => r.id === '415').tip.startsWith('Status: unmatched'), true);
    assert.ok((await rows()).every((r) => r.selected));
    await click('.pager-prev');
    await waitFor('page 1', async () => (await $('.pager-count')) === '25 results • Page 1 / 3');
    assert.deepEqual((await rows()).filter((r) => !r.selected).map((r) => r.id), ['405']);

    // Proceed sends the nine selected rows of this page and the subtitle beside one of them.
    await click('.proceed');
    await waitFor('the summary', () => $('.summary-dialog'), 30000);
    await settled();
    assert.equal(await $('.summary-applied'), 'Operations applied: 10');
    assert.equal(await $('.summary-failed'), 'Operations failed: 0');
    await click('.summary-close');
    const moves = [];
    for (const r of page1.filter((r) => r.id !== '405')) {
      moves.push([films(r.current), films(r.proposed)]);
      for (const s of r.subs) moves.push([path.relative(media, s.from), films(s.to)]);
    }
    assert.equal(moves.length, 10);
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(start.files, moves)));
  });

  it('shows the card with the poster over a hovered Current cell, and resizes the columns by their handles', async () => {
    await click('.search-clear');
    await waitFor('the whole list', async () => (await $('.pager-count')) === '26 results • Page 1 / 3', 10000);
    await settled();

    // On entry each resizable column took half of the table's room.
    const table = await app.exec("return document.querySelector('.preview-table').clientWidth;");
    const half = Math.max(240, Math.floor((table - 204) / 2));
    assert.equal((await centreOf('.preview-head-current')).width, half);
    assert.equal((await centreOf('.preview-head-proposed')).width, half);
    const handle = await centreOf('.column-resize-current');
    await app.perform([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: handle.x, y: handle.y, origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', x: handle.x - 90, y: handle.y, origin: 'viewport', duration: 100 },
        { type: 'pointerUp', button: 0 },
      ] }]);
    await waitFor('the narrower column', async () => (await centreOf('.preview-head-current')).width === half - 90);
    assert.equal((await centreOf('.preview-head-proposed')).width, half);

    await fake.clearRequests();
    await pointerTo(await centreOf('.preview-item[data-id="402"] .preview-current'));
    await waitFor('the card', () => $('.metadata-card .card-heading'));
    assert.equal(await $('.metadata-card .card-heading'), 'Night 02');
    await waitFor('the poster', async () => ((await $('.metadata-card img', 'src')) ?? '').startsWith('data:image/jpeg;base64,'));
    assert.equal(await $('.metadata-card img', 'alt'), 'Night 02 poster');
    // The films have no thumb of their own: the poster is asked for by rating key.
    assert.ok((await fake.requests()).some((r) => decodeURIComponent(r.target).includes('/library/metadata/402/thumb/0')));
    assert.ok((await shot('preview-metadata-card.png')) > 16);
    await pointerTo(await centreOf('.preview-footer-text'));
    await waitFor('the card to go', async () => (await $('.metadata-card')) === null);
  });

  it('stores a manual fix from Edit Metadata and renames the file inside its library', async () => {
    await typeInto('.preview-search input', 'quiet');
    await waitFor('the one film', async () => (await ids())[0] === '502' && (await ids()).length === 2, 10000);
    await settled();
    const before = snapshotTree(media);
    await click('.preview-item[data-id="502"] .edit-metadata');
    await waitFor('the dialog', () => $('.edit-dialog'));
    assert.equal(await $('#edit-metadata-title'), 'Edit Metadata');
    assert.equal(await $('.fix-current-path'), 'Quiet Harbour/quiet.harbour.1999.mkv');
    await clearInput('.fix-field-title input');
    await typeInto('.fix-field-title input', 'Face/Off');
    const reads = (await fake.requests()).filter((r) => r.path === '/library/sections/1/allLeaves').length;
    await click('.edit-save');
    await waitFor('the dialog to close', async () => (await $('.edit-dialog')) === null);
    await waitFor('the reload', async () => (await fake.requests()).filter((r) => r.path === '/library/sections/1/allLeaves').length > reads);
    await settled();
    await waitFor('the new proposal', async () => /Face.Off/.test((await rows()).find((r) => r.id === '502')?.proposed ?? ''), 10000);

    const fixes = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8')).ui.manualFixes;
    assert.deepEqual(fixes.map(({ createdAt, ...fix }) => [fix, typeof createdAt]), [
      [{ ratingKey: '502', mediaType: 'movie', overrides: { title: 'Face/Off', year: 1999 } }, 'number'],
    ]);
    const row = (await rows()).find((r) => r.id === '502');
    assert.match(row.tip, /^Status: (good|warning)/);
    // The slash of the title makes no folder: one folder level, the film's own.
    const pieces = row.proposed.split('/');
    assert.equal(pieces.length, 2);
    assert.match(pieces[1], /^Face.Off \(1999\)\.mkv$/);

    await click('.preview-item[data-id="502"] .preview-row .switch');
    await waitFor('the row selected', async () => (await rows()).find((r) => r.id === '502').selected);
    await click('.proceed');
    await waitFor('the summary', () => $('.summary-dialog'), 30000);
    await settled();
    assert.equal(await $('.summary-applied'), 'Operations applied: 1');
    await click('.summary-close');
    const after = snapshotTree(media);
    assert.deepEqual(sorted(after.files), sorted(moved(before.files, [[films(row.current), films(row.proposed)]])));
    assert.deepEqual(after.dirs.filter((d) => !before.dirs.includes(d)), pieces[0] === 'Quiet Harbour' ? [] : [films(pieces[0])]);
  });
});
