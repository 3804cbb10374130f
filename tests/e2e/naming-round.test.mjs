// Names a user would never want, applied in the real window against a media tree of real files:
// two shows of one title with ids always added, a Spanish title holding "de", a file the server
// lists as two episodes whatever its name, subtitles joined to their video by "_" and by ".",
// versions labelled in square brackets, an album whose title starts with full stops, and empty
// fields and a removed character that must not leave two spaces. Every file must land where its
// row said, the two shows stay apart, no subtitle is left under its old name beside a renamed
// video, and undo brings every file back. An episode that nothing numbers is a warning that says
// why.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import { App, appEnv, makeHome, stableScreenshot, startXvfb, waitFor, windows, writeSettings } from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { moved, snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-round';
const TOKEN = 'e2e-token';
const SERVER_ROOT = '/srv/round';
// An empty {ids} between the year and the extension: what follows the name must not get two spaces.
const MOVIE_TEMPLATE = '{title}[ ({year})] {ids}{ext}';

function library(root) {
  const server = (rel) => `${SERVER_ROOT}/${rel}`;
  const file = (rel) => {
    uniqueFile(root, rel);
    return server(rel);
  };
  const films = [
    { ratingKey: '701', title: 'La Noche de San Juan', year: 2004,
      file: file('Films/La Noche de San Juan (2004)/la.noche.de.san.juan.2004.mkv') },
    { ratingKey: '702', title: 'Polyglot', year: 2019, file: file('Films/Polyglot (2019)/polyglot.2019.mkv') },
    // One movie in two versions, each labelled in square brackets, loose in the library's folder.
    { ratingKey: '703', title: 'Rain City', year: 2011,
      Media: [
        { id: 1, Part: [{ id: 1, file: file('Films/Rain City (2011) [1080p].mkv') }] },
        { id: 2, Part: [{ id: 2, file: file('Films/Rain City (2011) [720p].mkv') }] },
      ] },
    { ratingKey: '704', title: 'Epic Saga', year: 1963,
      Media: [{ id: 1, Part: [
        { id: 1, file: file('Films/Epic Saga/epic.saga.cd1.avi') },
        { id: 2, file: file('Films/Epic Saga/epic.saga.cd2.avi') },
      ] }] },
    { ratingKey: '705', title: 'Nightfall: Redux', year: 2001, file: file('Films/nightfall.redux.2001.mkv') },
  ];
  for (const sub of ['polyglot.2019_en.srt', 'polyglot.2019.en.srt']) file(`Films/Polyglot (2019)/${sub}`);

  const copperFalls = (key, year, tvdb) => ({
    ratingKey: key, title: 'Copper Falls', year,
    seasons: [{ index: 1, episodes: [{
      ratingKey: `${key}1`, index: 1, title: 'Pilot', guid: `com.plexapp.agents.thetvdb://${tvdb}/1/1?lang=en`,
      file: file(`TV/Copper Falls (${year})/Season 01/Copper Falls - S01E01 - Pilot.mkv`),
    }] }],
  });
  const double = server('TV/Kettle Bay/Season 1/Kettle Bay - 1x03-04 - After the Mirror.mkv');
  uniqueFile(root, 'TV/Kettle Bay/Season 1/Kettle Bay - 1x03-04 - After the Mirror.mkv');
  // A show whose one file (with two subtitles) the server lists as two episodes of a season.
  const twoEpisodes = (key, title, stem, season, episodes) => {
    for (const tail of ['.mkv', '.en.srt', '_en.srt']) uniqueFile(root, stem + tail);
    return {
      ratingKey: key, title,
      seasons: [{ index: season, episodes: episodes.map(([index, name]) => (
        { ratingKey: `${key}${index}`, index, title: name, file: server(`${stem}.mkv`) })) }],
    };
  };
  const shows = [
    copperFalls('801', 1994, 700011),
    copperFalls('802', 2021, 700021),
    {
      ratingKey: '803', title: 'Kettle Bay',
      seasons: [{ index: 1, episodes: [
        // The server lists the one file as two episodes; its name says so in a form of its own.
        { ratingKey: '8033', index: 3, title: 'After the Mirror', file: double },
        { ratingKey: '8034', index: 4, title: 'Through the Glass', file: double },
        // Nothing numbers this one: no number in its name, none from the server.
        { ratingKey: '8039', title: 'A Distant Citadel', file: file('TV/Kettle Bay/Season 1/Kettle Bay - Bonus.mkv') },
      ] }],
    },
    // One file named «SxxEyy-Ezz - Title» listed as two episodes, with subtitles joined by "." and "_".
    twoEpisodes('805', 'Lantern Row', 'TV/Lantern Row/Season 1/Lantern Row - S01E03-E04 - Winter and Atlas',
      1, [[3, 'Winter and Atlas'], [4, 'After the Engine']]),
    // The same, already named as proposed, listed second episode first.
    twoEpisodes('806', 'Quarry Road',
      'TV/Quarry Road (2001)/Season 02/Quarry Road - S02E01E02 - A Wandering Compass (Episodes 1-2)',
      2, [[2, 'Engine and Tide'], [1, 'A Wandering Compass']]),
    // A show whose title, and one of its episodes' titles, begin with full stops.
    {
      ratingKey: '804', title: '...Or Else',
      seasons: [{ index: 1, episodes: [
        { ratingKey: '8041', index: 1, title: 'After the Harbor', file: file('TV/Or Else/Season 1/Or Else - 1x01.mkv') },
        { ratingKey: '8042', index: 2, title: '...And Back', file: file('TV/Or Else/Season 1/Or Else - 1x02.mkv') },
      ] }],
    },
  ];
  // Movies of a second library over the same folder: a title that begins with full stops, loose
  // in the folder, and a disc image named by a template whose empty field precedes the extension.
  const oddFilms = [
    { ratingKey: '711', title: '...And Counting', year: 2012, file: file('Films/and.counting.2012.mkv') },
    { ratingKey: '712', title: 'Old Lighthouse', year: 1999,
      file: file('Films/Old Lighthouse (1999)/old.lighthouse.1999.iso') },
  ];

  const artists = [{
    ratingKey: '901', title: 'The Projectionists',
    albums: [{ ratingKey: '9011', title: '...And Reels', year: 1999, tracks: [
      { ratingKey: '90111', index: 1, title: 'Opening', file: file('Music/projectionists/reels/01 opening.flac') },
    ] }],
  }];

  return {
    libraries: {
      films: { key: '1', type: 'movie', title: 'Films', roots: [server('Films')] },
      tv: { key: '2', type: 'show', title: 'TV', roots: [server('TV')] },
      music: { key: '3', type: 'artist', title: 'Music', roots: [server('Music')] },
      oddFilms: { key: '4', type: 'movie', title: 'Odd Films', roots: [server('Films')] },
    },
    mappings: ['Films', 'TV', 'Music'].map((folder) => (
      { server_id: MACHINE, plex_root: server(folder), local_root: path.join(root, folder) })),
    fixture: {
      name: 'Fake Plex',
      machineIdentifier: MACHINE,
      tokens: [TOKEN],
      sections: [
        { key: '1', type: 'movie', title: 'Films', roots: [server('Films')], items: films },
        { key: '2', type: 'show', title: 'TV', roots: [server('TV')], shows },
        { key: '3', type: 'artist', title: 'Music', roots: [server('Music')], artists },
        { key: '4', type: 'movie', title: 'Odd Films', roots: [server('Films')], items: oddFilms },
      ],
    },
  };
}

describe('names of the second round, applied and undone', () => {
  let x, home, fake, app, lib, media, original, page;
  let batches = 0;
  let lastShot = null;
  const server = () => ({ name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true });
  const open = (library, show) => page.open({ token: TOKEN, server: server(), library, show });
  const exec = (script, args = []) => app.exec(script, args);

  const shot = async (file) => {
    await exec('document.activeElement?.blur(); return null;');
    const w = windows(x.display).find((win) => win.mapped && win.width > 100);
    assert.ok((await stableScreenshot(x.display, w, file, { changedFrom: lastShot ?? undefined })) > 16, file);
    lastShot = file;
  };
  const shots = async (name) => {
    for (const theme of ['dark', 'light']) {
      if (!(await exec('return document.documentElement.classList.contains(arguments[0]);', [theme]))) {
        await exec("document.querySelector('.theme-button').click(); return null;");
      }
      await waitFor(`the ${theme} theme`, () => exec('return document.documentElement.classList.contains(arguments[0]);', [theme]));
      await shot(`naming-round-${name}-${theme}.png`);
    }
  };

  // Applies every row of the page and checks that each file went where its row said.
  async function applyAll(folder, expectLeftOut = 0) {
    const shown = await page.applyAll(media, folder, expectLeftOut);
    batches++;
    return shown;
  }

  before(async () => {
    x = await startXvfb();
    home = makeHome('naming-round');
    media = path.join(home.root, 'media');
    lib = library(media);
    original = snapshotTree(media);
    fake = await FakePlex.start(lib.fixture, home.root);
    writeSettings(home, {
      pathMappings: lib.mappings,
      ui: { tv: { ids: 'auto_append_all' }, templates: { movie: MOVIE_TEMPLATE } },
    });
    app = await App.start(appEnv(x.display, home), { name: 'naming-round' });
    page = previewPage(app);
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('keeps two shows of one title in their own folders when ids are always added', async () => {
    for (const [key, year, tvdb] of [['801', 1994, 700011], ['802', 2021, 700021]]) {
      await open(lib.libraries.tv, { ratingKey: key, title: 'Copper Falls' });
      assert.deepEqual((await page.rows()).map((r) => r.proposed), [
        `Copper Falls (${year})/Season 01/Copper Falls - S01E01 - Pilot {tvdb-${tvdb}}.mkv`,
      ]);
      await applyAll('TV');
    }
    const tv = path.join(media, 'TV');
    assert.deepEqual(fs.readdirSync(tv).filter((name) => name.startsWith('Copper Falls')).sort(),
      ['Copper Falls (1994)', 'Copper Falls (2021)']);
    for (const [year, tvdb] of [[1994, 700011], [2021, 700021]]) {
      assert.deepEqual(fs.readdirSync(path.join(tv, `Copper Falls (${year})`, 'Season 01')),
        [`Copper Falls - S01E01 - Pilot {tvdb-${tvdb}}.mkv`]);
    }
  });

  it('leaves an episode nothing numbers to its own switch: Skip Reds and the page switch pass it by', async () => {
    await open(lib.libraries.tv, { ratingKey: '803', title: 'Kettle Bay' });
    const before = snapshotTree(media);
    const bonus = path.join(media, 'TV', 'Kettle Bay', 'Season 1', 'Kettle Bay - Bonus.mkv');
    const byId = async () => Object.fromEntries((await page.rows()).map((r) => [r.id, r]));
    // The reason stands in the row, drawn, not only in a tooltip.
    let rows = await byId();
    assert.match(rows['8039'].reason, /^Episode number unknown: .*Only its own switch selects it\.$/);
    assert.ok(await exec(`const note = document.querySelector('.preview-item[data-id="8039"] .preview-reason');
      const box = note.getBoundingClientRect();
      return box.height > 0 && box.width > 0 && getComputedStyle(note).visibility === 'visible';`));
    assert.deepEqual(Object.values(rows).filter((r) => r.reason !== null).map((r) => r.id), ['8039']);
    const others = Object.values(rows).filter((r) => r.id !== '8039' && r.switchable).map((r) => r.id);
    const selected = async () => (await page.rows()).filter((r) => r.selected).map((r) => r.id);

    await page.click('.skip-reds');
    await waitFor('Skip Reds', async () => (await selected()).length > 0);
    assert.deepEqual(await selected(), others);
    const line = await page.$('.proceed-line');
    // Switched on by hand it counts; off again it does not.
    await page.click('.preview-item[data-id="8039"] .switch');
    await waitFor('the own switch', async () => (await page.$('.proceed-line')) !== line);
    assert.match(await page.$('.proceed-line'), /^Proceed sends \d+ operations? from this page/);
    await page.click('.preview-item[data-id="8039"] .switch');
    await waitFor('the own switch off', async () => (await page.$('.proceed-line')) === line);
    // The page switch, on with every other row selected, clears the page and selects it again
    // without the guessed row.
    await page.click('.page-switch .switch');
    await waitFor('the page cleared', async () => (await selected()).length === 0);
    await page.click('.page-switch .switch');
    await waitFor('the page selected', async () => (await selected()).length > 0);
    assert.deepEqual(await selected(), others);
    await shots('guessed');

    // The batch leaves the guessed episode where it is; then it is undone, so the rows below find
    // the show as it was.
    await page.click('.proceed');
    await waitFor('the summary', () => page.$('.summary-dialog'));
    await page.settled();
    assert.equal(await page.$('.summary-failed'), 'Operations failed: 0');
    await page.click('.summary-close');
    assert.ok(fs.existsSync(bonus), 'the guessed episode stays where it is');
    rows = await byId();
    assert.ok(!fs.existsSync(path.join(media, 'TV', rows['8039'].proposed)));
    assert.notDeepEqual(sorted(snapshotTree(media).files), sorted(before.files));
    await page.click('.undo');
    await waitFor('the confirmation', () => page.$('.undo-dialog'));
    await page.click('.undo-confirm');
    assert.match(await app.acceptAlert(30000), /^Successfully undid \d+ operations?\.$/);
    await page.settled();
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(before.files));
  });

  it('names a file of two episodes for both, and shows a guessed episode as a warning with its reason', async () => {
    await open(lib.libraries.tv, { ratingKey: '803', title: 'Kettle Bay' });
    const shown = await page.rows();
    const double = 'Kettle Bay/Season 01/Kettle Bay - S01E03E04 - After the Mirror (Episodes 3-4).mkv';
    assert.deepEqual(shown.map((r) => [r.id, r.proposed]), [
      ['8033', double],
      ['8034', double],
      ['8039', 'Kettle Bay/Season 01/Kettle Bay - S01E00 - A Distant Citadel.mkv'],
    ]);
    const guessed = shown.find((r) => r.id === '8039');
    assert.equal(guessed.tip, 'Status: warning | Issues: unknown-episode-number');
    assert.equal(await page.$('.preview-item[data-id="8039"] .preview-proposed [title^="Status"]'), '!');
    await shots('episodes');
    // The second episode's row names the same file: it is left out of the batch.
    await applyAll('TV', 1);
  });

  it('keeps the album folder visible', async () => {
    await open(lib.libraries.music);
    assert.deepEqual((await page.rows()).map((r) => r.proposed), ['The Projectionists/And Reels/01 - Opening.flac']);
    await applyAll('Music');
    assert.deepEqual(fs.readdirSync(path.join(media, 'Music', 'The Projectionists')), ['And Reels']);
  });

  it('names the movies without invented editions or double spaces, keeping every subtitle and version', async () => {
    await open(lib.libraries.films);
    const shown = await page.rows();
    assert.deepEqual(shown.map((r) => [r.id, r.proposed]), [
      ['701', 'La Noche de San Juan (2004)/La Noche de San Juan (2004).mkv'],
      ['702', 'Polyglot (2019)/Polyglot (2019).mkv'],
      ['703', 'Rain City/Rain City (2011) [1080p].mkv'],
      ['703#2', 'Rain City/Rain City (2011) [720p].mkv'],
      ['704', 'Epic Saga/Epic Saga (1963) - cd1.avi'],
      ['704#2', 'Epic Saga/Epic Saga (1963) - cd2.avi'],
      ['705', 'Nightfall Redux/Nightfall- Redux (2001).mkv'],
    ]);
    const polyglot = shown.find((r) => r.id === '702');
    assert.deepEqual(polyglot.subs.map((s) => [path.basename(s.from), s.to]).sort(), [
      ['polyglot.2019.en.srt', 'Polyglot (2019)/Polyglot (2019).en.srt'],
      ['polyglot.2019_en.srt', 'Polyglot (2019)/Polyglot (2019)_en.srt'],
    ]);
    assert.deepEqual(shown.filter((r) => r.tip !== 'Status: good' || r.conflict || r.subs.some((s) => s.conflict)), []);
    await shots('movies');
    await applyAll('Films');
    // Nothing is left under its old name beside the renamed video.
    assert.deepEqual(fs.readdirSync(path.join(media, 'Films', 'Polyglot (2019)')).sort(),
      ['Polyglot (2019).en.srt', 'Polyglot (2019).mkv', 'Polyglot (2019)_en.srt']);
  });

  it('gives both rows of a file of two episodes the first one\'s name and subtitles; the second row alone moves them all', async () => {
    const stem = 'TV/Lantern Row/Season 1/Lantern Row - S01E03-E04 - Winter and Atlas';
    const named = 'Lantern Row/Season 01/Lantern Row - S01E03E04 - Winter and Atlas (Episodes 3-4)';
    const subs = [['.en.srt', `${named}.en.srt`], ['_en.srt', `${named}_en.srt`]];
    await open(lib.libraries.tv, { ratingKey: '805', title: 'Lantern Row' });
    const shown = await page.rows();
    assert.deepEqual(shown.map((r) => [r.id, r.proposed, r.mark, r.subs.map((s) => [path.basename(s.from), s.to]).sort()]),
      ['8053', '8054'].map((id) => [id, `${named}.mkv`, null,
        subs.map(([tail, to]) => [path.basename(stem) + tail, to])]));
    await shots('two-episodes');

    const start = snapshotTree(media);
    await page.click('.preview-item[data-id="8054"] .preview-row .switch');
    await waitFor('the second row alone selected', async () =>
      (await page.rows()).map((r) => r.selected).join() === 'false,true');
    await page.click('.proceed');
    await waitFor('the summary', () => page.$('.summary-dialog'));
    await page.settled();
    assert.equal(await page.$('.summary-applied'), 'Operations applied: 3');
    assert.equal(await page.$('.summary-failed'), 'Operations failed: 0');
    await page.click('.summary-close');
    batches++;
    const tv = (rel) => path.join('TV', rel);
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(start.files, [
      [`${stem}.mkv`, tv(`${named}.mkv`)],
      ...subs.map(([tail, to]) => [stem + tail, tv(to)]),
    ])));
    assert.deepEqual(fs.readdirSync(path.join(media, 'TV', 'Lantern Row', 'Season 01')).sort(),
      ['.mkv', '.en.srt', '_en.srt'].map((tail) => path.basename(named) + tail).sort());

    // A file that already has the name: both rows say so, and neither can be switched on.
    await open(lib.libraries.tv, { ratingKey: '806', title: 'Quarry Road' });
    const quarry = 'Quarry Road (2001)/Season 02/Quarry Road - S02E01E02 - A Wandering Compass (Episodes 1-2)';
    assert.deepEqual((await page.rows()).map((r) => [r.id, r.proposed, r.mark, r.switchable, r.subs.map((s) => s.to).sort()]),
      ['8062', '8061'].map((id) => [id, `${quarry}.mkv`, 'named', false, [`${quarry}.en.srt`, `${quarry}_en.srt`]]));
    await shots('two-episodes-named');
  });

  // A name that begins with a full stop is hidden from file managers and skipped by media
  // scanners: the movie or the episodes would vanish from the library after the next scan.
  it('names no file or folder with a full stop in front for titles that begin with them', async () => {
    const before = snapshotTree(media);
    await open(lib.libraries.oddFilms);
    assert.deepEqual((await page.rows()).map((r) => [r.id, r.proposed, r.tip]), [
      ['711', 'And Counting/And Counting (2012).mkv', 'Status: good'],
      ['712', 'Old Lighthouse (1999)/Old Lighthouse (1999) [ISO].iso', 'Status: good | Issues: marked-iso'],
    ]);
    await applyAll('Films');
    await open(lib.libraries.tv, { ratingKey: '804', title: '...Or Else' });
    assert.deepEqual((await page.rows()).map((r) => [r.id, r.proposed, r.tip]), [
      ['8041', 'Or Else/Season 01/Or Else - S01E01 - After the Harbor.mkv', 'Status: good'],
      ['8042', 'Or Else/Season 01/Or Else - S01E02 - And Back.mkv', 'Status: good'],
    ]);
    await applyAll('TV');
    const after = snapshotTree(media);
    const made = [...after.files.keys(), ...after.dirs].filter((p) => !before.files.has(p) && !before.dirs.includes(p));
    assert.deepEqual(made.filter((p) => p.split(path.sep).some((name) => name.startsWith('.'))), []);
    assert.deepEqual(made.filter((p) => after.files.has(p)).sort(), [
      'Films/And Counting/And Counting (2012).mkv',
      'Films/Old Lighthouse (1999)/Old Lighthouse (1999) [ISO].iso',
      'TV/Or Else/Season 01/Or Else - S01E01 - After the Harbor.mkv',
      'TV/Or Else/Season 01/Or Else - S01E02 - And Back.mkv',
    ]);
  });

  it('undoes every batch, bringing every file back', async () => {
    for (let i = 0; i < batches; i++) {
      await page.click('.undo');
      await waitFor('the confirmation', () => page.$('.undo-dialog'));
      await page.click('.undo-confirm');
      assert.match(await app.acceptAlert(30000), /^Successfully undid \d+ operations?\.$/);
      await page.settled();
    }
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(original.files));
  });
});
