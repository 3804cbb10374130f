// The Preview in the real window: rows and subtitles of a movie library and of a show, applied
// against a media tree of real files whose every byte is hashed before and after, the clean-up of
// emptied folders, undo, the snapshot export and the template field reference.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import { App, appEnv, makeHome, sleep, stableScreenshot, startXvfb, waitFor, windows, writeSettings } from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { moved, snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-1';
const TOKEN = 'e2e-token';
const SERVER_ROOT = '/srv/media';

// A media tree under `root`, served by the fake under server paths below /srv/media. Every file
// holds bytes of its own, so a hash tells each one apart.
function previewLibrary(root) {
  const local = (rel) => path.join(root, rel);
  const server = (rel) => `${SERVER_ROOT}/${rel}`;
  const file = (rel) => {
    uniqueFile(root, rel);
    return server(rel);
  };
  for (const dir of ['Films', 'TV', 'Decoy']) fs.mkdirSync(local(dir), { recursive: true });
  // Beside the videos, files no batch may touch.
  file('Films/Lanternfall/poster.jpg');
  file('Films/Lanternfall/lanternfall.2010.en.srt');
  file('Films/Lanternfall/lanternfall.2010.eng.sdh.srt');
  file('TV/Harbour Lights/Season 1/01.en.srt');
  file('TV/Harbour Lights/Season 2/01.en.srt');
  file('TV/Harbour Lights/Season 1/Harbour Lights S01E02.eng.sdh.srt');
  const films = [
    { ratingKey: '101', title: 'Lanternfall', year: 2010, file: file('Films/Lanternfall/lanternfall.2010.mkv') },
    { ratingKey: '102', title: 'Quiet Harbour', year: 1999, file: file('Films/Quiet Harbour/quiet.harbour.1999.wmv') },
    { ratingKey: '103', title: 'L'.repeat(260), year: 2000, file: file('Films/Long/long.mkv') },
    { ratingKey: '104', title: 'Twin', year: 2000, file: file('Films/Twins/twin.a.mkv') },
    { ratingKey: '105', title: 'Twin', year: 2000, file: file('Films/Twins/twin.b.mkv') },
    { ratingKey: '106', title: 'Stray', year: 2003, file: '/srv/elsewhere/Stray/stray.mkv' },
  ];
  const show = {
    ratingKey: '201', title: 'Harbour Lights', year: 2019,
    seasons: [
      { index: 1, episodes: [
        { ratingKey: '2011', index: 1, title: 'Pilot', file: file('TV/Harbour Lights/Season 1/01.mkv') },
        { ratingKey: '2012', index: 2, title: 'Tides', file: file('TV/Harbour Lights/Season 1/Harbour Lights S01E02.mkv') },
      ] },
      { index: 2, episodes: [
        { ratingKey: '2021', index: 1, title: 'Return', file: file('TV/Harbour Lights/Season 2/01.mkv') },
        { ratingKey: '2022', index: 2, title: 'Storm', file: file('TV/Harbour Lights/Season 2/Harbour Lights S02E02.mkv') },
      ] },
    ],
  };
  return {
    local,
    libraries: {
      films: { key: '1', type: 'movie', title: 'Films', roots: [server('Films')] },
      tv: { key: '2', type: 'show', title: 'TV', roots: [server('TV')] },
    },
    // The TV folder is reached through the longer of two mappings; the shorter one leads astray.
    mappings: [
      { server_id: MACHINE, plex_root: SERVER_ROOT, local_root: local('Decoy') },
      { server_id: MACHINE, plex_root: server('TV'), local_root: local('TV') },
      { server_id: MACHINE, plex_root: server('Films'), local_root: local('Films') },
    ],
    fixture: {
      name: 'Fake Plex',
      machineIdentifier: MACHINE,
      tokens: [TOKEN],
      sections: [
        { key: '1', type: 'movie', title: 'Films', roots: [server('Films')], items: films },
        { key: '2', type: 'show', title: 'TV', roots: [server('TV')], shows: [show] },
      ],
    },
  };
}

describe('the Preview screen', () => {
  let x, home, fake, app, lib, media, original;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  let $, $$, click, settled, rows;
  const acceptAlert = () => app.acceptAlert(30000);
  const toggleRow = (id) => click(`.preview-item[data-id="${id}"] .preview-row .switch`);
  const openLibrary = (library, show) =>
    previewPage(app).open({
      token: TOKEN,
      server: { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true },
      library,
      show,
    });
  // Local path of a file given relative to a library folder.
  const rel = (folder, p) => path.relative(media, path.join(lib.local(folder), p));

  before(async () => {
    x = await startXvfb();
    home = makeHome('preview');
    media = path.join(home.root, 'media');
    lib = previewLibrary(media);
    original = snapshotTree(media);
    fake = await FakePlex.start(lib.fixture, home.root);
    writeSettings(home, { pathMappings: lib.mappings });
    app = await App.start(appEnv(x.display, home), { name: 'preview' });
    ({ $, $$, click, settled, rows } = previewPage(app));
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('shows a movie library with its statuses and subtitles, and applies all but a colliding row', async () => {
    const start = snapshotTree(media);
    await openLibrary(lib.libraries.films);
    const shown = await rows();
    assert.deepEqual(shown.map((r) => r.id), ['101', '102', '103', '104', '105', '106']);
    assert.equal(await $('.preview-footer-text'), `Server: Fake Plex — Library: Films — Local folder: ${lib.local('Films')}`);
    assert.equal(await $('.loaded-tip .info-panel'), '6 movies loaded');
    assert.equal(await $('.preview-notice'), null);
    const byId = Object.fromEntries(shown.map((r) => [r.id, r]));
    assert.equal(byId['101'].tip, 'Status: good');
    assert.match(byId['102'].tip, /^Status: warning \| Issues: non-media-ext/);
    assert.match(byId['103'].tip, /^Status: error \| Issues: .*>255 path/);
    assert.match(byId['106'].tip, /^Status: unmatched \| Issues: .*unmapped/);
    // The subtitles keep every tag that follows the video's name.
    assert.deepEqual(byId['101'].subs.map((s) => [path.basename(s.from), s.to, s.type]).sort(), [
      ['lanternfall.2010.en.srt', 'Lanternfall/Lanternfall (2010).en.srt', 'rename'],
      ['lanternfall.2010.eng.sdh.srt', 'Lanternfall/Lanternfall (2010).eng.sdh.srt', 'rename'],
    ]);

    // Skip Reds selects all but the too-long row; the second twin is marked and left out.
    await click('.skip-reds');
    await waitFor('the selection', async () => (await rows()).filter((r) => r.selected).length === 5);
    const marked = await rows();
    assert.deepEqual(marked.filter((r) => r.conflict).map((r) => r.id), ['105']);
    assert.match(marked.find((r) => r.id === '105').tip, /^Status: error \| Issues: .*target-collision$/);
    assert.equal(await $('.proceed', 'disabled'), false);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'preview-table.png')) > 16);

    // A path that no mapping resolves stops the whole batch before any file is touched.
    await click('.proceed');
    assert.equal(await acceptAlert(), 'Failed to apply renames: Failed to resolve original path: /srv/elsewhere/Stray/stray.mkv');
    await settled();
    assert.equal(await $('.summary-dialog'), null);
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(start.files));

    await toggleRow('106');
    await waitFor('the stray row off', async () => !(await rows()).find((r) => r.id === '106').selected);
    await click('.proceed');
    await waitFor('the summary', () => $('.summary-dialog'));
    await settled();
    assert.equal(await $('.summary-applied'), 'Operations applied: 5');
    assert.equal(await $('.summary-failed'), 'Operations failed: 0');
    assert.equal(await $('.summary-left-out'), 'Left out (same file or same target as another selected operation): 1');
    assert.match(await $('.summary-log'), /^Rollback log: .*\/logs\/rollback_\d+\.json$/);
    await click('.summary-close');

    const films = (p) => rel('Films', p);
    const moves = [];
    for (const id of ['101', '102', '104']) {
      const r = byId[id];
      moves.push([films(r.current), films(r.proposed)]);
      for (const s of r.subs) moves.push([path.relative(media, s.from), films(s.to)]);
    }
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(start.files, moves)));
    // The sent rows are switched off and stay so.
    assert.deepEqual(await $$('.preview-row-sent .switch', 'disabled'), [true, true, true]);
  });

  it('applies both seasons of a show with their own subtitles, removes the emptied folders and undoes', async () => {
    const start = snapshotTree(media);
    await openLibrary(lib.libraries.tv, { ratingKey: '201', title: 'Harbour Lights' });
    assert.equal(
      await $('.preview-footer-text'),
      `Server: Fake Plex — Library: TV — Show: Harbour Lights — Local folder: ${lib.local('TV')}`,
    );
    assert.deepEqual(await $$('.season-picker option'), ['Season 1', 'Season 2', 'View all seasons']);
    assert.equal(await $('.season-picker select', 'value'), '1');
    // «01.mkv» has no "SxxEyy": its season is the server's.
    assert.deepEqual((await rows()).map((r) => r.id), ['2011', '2012']);
    await app.exec(`const s = document.querySelector('.season-picker select');
      s.value = 'all'; s.dispatchEvent(new Event('change', { bubbles: true })); return null;`);
    await waitFor('every season', async () => (await rows()).length === 4);
    const shown = await rows();
    const byId = Object.fromEntries(shown.map((r) => [r.id, r]));
    // Each same-named subtitle stays with the episode of its own season.
    const tv = (p) => rel('TV', p);
    const subsOf = (id) => byId[id].subs.map((s) => [path.relative(media, s.from), tv(s.to)]);
    assert.deepEqual(subsOf('2011'), [[tv('Harbour Lights/Season 1/01.en.srt'), tv(byId['2011'].proposed.replace(/\.mkv$/, '.en.srt'))]]);
    assert.deepEqual(subsOf('2021'), [[tv('Harbour Lights/Season 2/01.en.srt'), tv(byId['2021'].proposed.replace(/\.mkv$/, '.en.srt'))]]);
    assert.deepEqual(subsOf('2012'), [
      [tv('Harbour Lights/Season 1/Harbour Lights S01E02.eng.sdh.srt'), tv(byId['2012'].proposed.replace(/\.mkv$/, '.eng.sdh.srt'))],
    ]);
    assert.deepEqual(subsOf('2022'), []);

    await click('.page-switch .switch');
    await waitFor('the page selected', async () => (await rows()).every((r) => r.selected));
    await click('.proceed');
    await waitFor('the summary', () => $('.summary-dialog'));
    await settled();
    assert.equal(await $('.summary-applied'), 'Operations applied: 7');
    assert.equal(await $('.summary-failed'), 'Operations failed: 0');
    const moves = [];
    for (const r of shown) {
      moves.push([tv(r.current), tv(r.proposed)]);
      for (const s of r.subs) moves.push([path.relative(media, s.from), tv(s.to)]);
    }
    const applied = snapshotTree(media);
    assert.deepEqual(sorted(applied.files), sorted(moved(start.files, moves)));

    // Exactly the folders the batch emptied go.
    const emptied = ['Harbour Lights/Season 1', 'Harbour Lights/Season 2'].map(tv);
    for (const dir of emptied) assert.deepEqual(fs.readdirSync(path.join(media, dir)), []);
    await click('.cleanup-button');
    await waitFor('the clean-up', () => $('.cleanup-removed'));
    assert.equal(await $('.cleanup-removed'), 'Removed folders: 2');
    assert.deepEqual(await $$('.cleanup-error'), []);
    const cleaned = snapshotTree(media);
    assert.deepEqual(cleaned.dirs, applied.dirs.filter((d) => !emptied.includes(d)));
    assert.deepEqual(sorted(cleaned.files), sorted(applied.files));
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'preview-summary-cleanup.png')) > 16);
    await click('.summary-close');

    // Undo brings every file back by its bytes and reloads the rows.
    const reads = (await fake.requests()).filter((r) => r.path.endsWith('/allLeaves')).length;
    await click('.undo');
    await waitFor('the confirmation', () => $('.undo-dialog'));
    assert.equal(await $('#undo-heading'), 'Confirm Undo');
    await click('.undo-confirm');
    assert.equal(await acceptAlert(), 'Successfully undid 7 operations.');
    await settled();
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(start.files));
    // No folder the batch made stays behind; the ones the clean-up removed are back.
    assert.deepEqual(sorted(snapshotTree(media).dirs), sorted(start.dirs));
    await waitFor('the reload', async () => (await fake.requests()).filter((r) => r.path.endsWith('/allLeaves')).length > reads);
    await settled();
    assert.deepEqual((await rows()).map((r) => r.current).sort(), shown.map((r) => r.current).sort());
    assert.deepEqual(await $$('.preview-row-sent'), []);
  });

  it('exports the snapshot with its paths redacted', async () => {
    await click('.export-snapshot');
    const text = await acceptAlert();
    const [first, blank, pathLine] = text.split('\n');
    assert.equal(first, 'Preview snapshot saved.');
    assert.equal(blank, '');
    const file = pathLine.replace(/^Path: /, '');
    assert.equal(path.dirname(file), path.join(home.XDG_DATA_HOME, 'logs'));
    const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(doc.schema_version, 1);
    assert.equal(doc.kind, 'preview_snapshot');
    const payload = doc.payload;
    assert.deepEqual(payload.library, { key: '2', title: 'TV', type: 'show' });
    assert.equal(payload.selectedSeason, 'all');
    assert.deepEqual(payload.availableSeasons, [1, 2]);
    assert.equal(payload.preview.total_rows, 4);
    for (const r of payload.preview.rows) {
      assert.match(r.filePath, /^<redacted>\/[^/]+$/);
      assert.ok(!JSON.stringify(r).includes(SERVER_ROOT));
    }
    assert.deepEqual(Object.keys(payload.settings.general).sort(), ['conflictHandling', 'encoding', 'safety']);
  });

  it('opens the template field reference for the library\'s kind and closes it on a click beside it', async () => {
    await click('.template-help');
    await waitFor('the reference', () => $('.field-reference'));
    assert.equal(await $('.field-reference-kind'), 'Showing fields for TV episodes');
    assert.deepEqual(await $$('.field-reference-card .field-reference-name'), [
      'title', 'year', 'ext', 'showTitle', 'season', 'episode', 'grandparentTitle', 'parentTitle', 'parentIndex',
      'index', 'title:02', 'title:03', 'imdb', 'thetvdb', 'tmdb', 'ids',
    ]);
    // A real press and release of the pointer on the dimmed page beside the panel.
    await app.perform([{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: 12, y: 300, origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }]);
    await waitFor('the reference to close', async () => (await $('.field-reference')) === null);

    await openLibrary(lib.libraries.films);
    await click('.template-help');
    await waitFor('the reference', () => $('.field-reference'));
    assert.equal(await $('.field-reference-kind'), 'Showing fields for movies');
    await sleep(300);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'preview-field-reference-movies.png')) > 16);
    await click('.field-reference-actions .btn');
    await waitFor('the reference to close', async () => (await $('.field-reference')) === null);
  });

  it('undoes the earlier batch as well, bringing every file back', async () => {
    await click('.undo');
    await waitFor('the confirmation', () => $('.undo-dialog'));
    await click('.undo-confirm');
    assert.equal(await acceptAlert(), 'Successfully undid 5 operations.');
    await settled();
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(original.files));
    assert.deepEqual(sorted(snapshotTree(media).dirs), sorted(original.dirs));
    await click('.undo');
    await waitFor('the confirmation', () => $('.undo-dialog'));
    await click('.undo-confirm');
    assert.equal(await acceptAlert(), 'Nothing to undo: no batch is kept.');
  });
});
