// Proposals for a library as people keep one, applied in the real window against a media tree of
// real files: episodes named "1x01" and "Ep1", a file of two episodes, a show folder with its year
// and one stored decomposed (NFD), a movie in two parts, a decomposed movie folder with its
// poster, and subtitles whose tags go beyond a two-letter language. Every file must land where
// its row said, no folder may get a look-alike twin, and undo must bring every file back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import { App, appEnv, makeHome, startXvfb, waitFor, writeSettings } from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-names';
const TOKEN = 'e2e-token';
const SERVER_ROOT = '/srv/library';
const nfd = (text) => text.normalize('NFD');
const nfc = (text) => text.normalize('NFC');

const PIEGE = 'Le Piège à Rêves';
const EPOPEE = 'Épopée (1963)';

function library(root) {
  const server = (rel) => `${SERVER_ROOT}/${rel}`;
  const file = (rel) => {
    uniqueFile(root, rel);
    return server(rel);
  };
  const films = [
    { ratingKey: '301', title: 'Lanternfall', year: 2010, file: file('Films/Lanternfall/lanternfall.2010.mkv') },
    // One movie in two parts: one item, two files.
    {
      ratingKey: '302', title: 'Epic Saga', year: 1963,
      Media: [{ id: 1, Part: [
        { id: 1, file: file('Films/Epic Saga/epic.saga.cd1.avi') },
        { id: 2, file: file('Films/Epic Saga/epic.saga.cd2.avi') },
      ] }],
    },
    { ratingKey: '303', title: 'Épopée', year: 1963, file: file(`Films/${nfd(EPOPEE)}/epopee.1963.mkv`) },
  ];
  for (const sub of ['en', 'pt-BR', 'English']) file(`Films/Lanternfall/lanternfall.2010.${sub}.srt`);
  file(`Films/${nfd(EPOPEE)}/poster.jpg`);

  const piege = nfd(`${PIEGE} (2016)`);
  const shows = [
    {
      ratingKey: '401', title: 'Copperline',
      seasons: [{ index: 1, episodes: [
        { ratingKey: '4011', index: 1, title: 'Pilot', file: file('TV/Copperline/Season 1/Copperline 1x01.mkv') },
        { ratingKey: '4012', index: 2, title: 'Tides', file: file('TV/Copperline/Season 1/Copperline 1x02.mkv') },
      ] }],
    },
    {
      ratingKey: '402', title: 'Harbour Lights',
      seasons: [{ index: 1, episodes: [
        { ratingKey: '4021', index: 1, title: 'Arrival', file: file('TV/Harbour Lights/Season 1/Ep1.mkv') },
        { ratingKey: '4022', index: 2, title: 'Fog', file: file('TV/Harbour Lights/Season 1/Ep2.mkv') },
      ] }],
    },
    {
      // The server lists both episodes of the double file, each with its own number.
      ratingKey: '403', title: 'Tidewater',
      seasons: [{ index: 2, episodes: [
        { ratingKey: '4031', index: 11, title: 'Undertow', file: server('TV/Tidewater (2009)/Season 2/Tidewater S02E11E12.mkv') },
        { ratingKey: '4032', index: 12, title: 'Riptide', file: server('TV/Tidewater (2009)/Season 2/Tidewater S02E11E12.mkv') },
      ] }],
    },
    {
      ratingKey: '404', title: PIEGE,
      seasons: [{ index: 1, episodes: [
        { ratingKey: '4041', index: 1, title: 'Le Début', file: file(`TV/${piege}/Season 1/${nfd(PIEGE)} - 1x01.mkv`) },
      ] }],
    },
  ];
  uniqueFile(root, 'TV/Tidewater (2009)/Season 2/Tidewater S02E11E12.mkv');
  return {
    libraries: {
      films: { key: '1', type: 'movie', title: 'Films', roots: [server('Films')] },
      tv: { key: '2', type: 'show', title: 'TV', roots: [server('TV')] },
    },
    shows,
    mappings: [
      { server_id: MACHINE, plex_root: server('Films'), local_root: path.join(root, 'Films') },
      { server_id: MACHINE, plex_root: server('TV'), local_root: path.join(root, 'TV') },
    ],
    fixture: {
      name: 'Fake Plex',
      machineIdentifier: MACHINE,
      tokens: [TOKEN],
      sections: [
        { key: '1', type: 'movie', title: 'Films', roots: [server('Films')], items: films },
        { key: '2', type: 'show', title: 'TV', roots: [server('TV')], shows },
      ],
    },
  };
}

// Folders below `dir` whose names differ only by normalisation.
function twins(dir) {
  const seen = new Map();
  const out = [];
  for (const rel of snapshotTree(dir).dirs) {
    const key = nfc(rel);
    if (seen.has(key) && seen.get(key) !== rel) out.push([seen.get(key), rel]);
    else seen.set(key, rel);
  }
  return out;
}

describe('proposals for a real library, applied and undone', () => {
  let x, home, fake, app, lib, media, original, page;
  let batches = 0;
  const server = () => ({ name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true });
  const open = (library, show) => page.open({ token: TOKEN, server: server(), library, show });

  // Applies every row of the page and checks that each file went where its row said.
  async function applyAll(folder, expectLeftOut = 0) {
    const shown = await page.applyAll(media, folder, expectLeftOut);
    batches++;
    assert.deepEqual(twins(media), []);
    return shown;
  }

  before(async () => {
    x = await startXvfb();
    home = makeHome('names');
    media = path.join(home.root, 'media');
    lib = library(media);
    original = snapshotTree(media);
    fake = await FakePlex.start(lib.fixture, home.root);
    writeSettings(home, { pathMappings: lib.mappings });
    app = await App.start(appEnv(x.display, home), { name: 'names' });
    page = previewPage(app);
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('names the movies, keeps the parts, the subtitle tags and the decomposed folder', async () => {
    await open(lib.libraries.films);
    const shown = await page.rows();
    const byId = Object.fromEntries(shown.map((r) => [r.id, r]));
    assert.deepEqual(shown.map((r) => r.id), ['301', '302', '302#2', '303']);
    assert.equal(byId['302'].proposed, 'Epic Saga/Epic Saga (1963) - cd1.avi');
    assert.equal(byId['302#2'].proposed, 'Epic Saga/Epic Saga (1963) - cd2.avi');
    // The movie stays in its folder as the disk writes it: the proposal names no second one.
    assert.equal(byId['303'].proposed, `${nfd(EPOPEE)}/${nfc(EPOPEE)}.mkv`);
    assert.deepEqual(byId['301'].subs.map((s) => [path.basename(s.from), s.to]).sort(), [
      ['lanternfall.2010.English.srt', 'Lanternfall/Lanternfall (2010).English.srt'],
      ['lanternfall.2010.en.srt', 'Lanternfall/Lanternfall (2010).en.srt'],
      ['lanternfall.2010.pt-BR.srt', 'Lanternfall/Lanternfall (2010).pt-BR.srt'],
    ]);
    await applyAll('Films');
    // The poster stays beside the movie, in the one folder there is.
    const epopee = path.join(media, 'Films', nfd(EPOPEE));
    assert.deepEqual(fs.readdirSync(epopee).sort(), [`${nfc(EPOPEE)}.mkv`, 'poster.jpg'].sort());
  });

  it('numbers episodes named "1x01" and "Ep1" by the server\'s metadata', async () => {
    await open(lib.libraries.tv, { ratingKey: '401', title: 'Copperline' });
    assert.deepEqual((await page.rows()).map((r) => r.proposed), [
      'Copperline/Season 01/Copperline - S01E01 - Pilot.mkv',
      'Copperline/Season 01/Copperline - S01E02 - Tides.mkv',
    ]);
    await applyAll('TV');

    await open(lib.libraries.tv, { ratingKey: '402', title: 'Harbour Lights' });
    assert.deepEqual((await page.rows()).map((r) => r.proposed), [
      'Harbour Lights/Season 01/Harbour Lights - S01E01 - Arrival.mkv',
      'Harbour Lights/Season 01/Harbour Lights - S01E02 - Fog.mkv',
    ]);
    await applyAll('TV');
  });

  it('names both episodes of a double file and keeps the year of the show folder', async () => {
    await open(lib.libraries.tv, { ratingKey: '403', title: 'Tidewater' });
    const shown = await page.rows();
    assert.equal(shown[0].proposed, 'Tidewater (2009)/Season 02/Tidewater - S02E11E12 - Undertow (Episodes 11-12).mkv');
    // The second episode's row names the same file: it is left out of the batch.
    assert.match(shown[1].proposed, /^Tidewater \(2009\)\/Season 02\/Tidewater - S02E11E12 - /);
    await applyAll('TV', 1);
  });

  it('keeps a show folder stored decomposed as the show\'s folder', async () => {
    await open(lib.libraries.tv, { ratingKey: '404', title: PIEGE });
    const piege = nfd(`${PIEGE} (2016)`);
    assert.deepEqual((await page.rows()).map((r) => r.proposed), [
      `${piege}/Season 01/${PIEGE} - S01E01 - Le Début.mkv`,
    ]);
    await applyAll('TV');
    assert.deepEqual(
      fs.readdirSync(path.join(media, 'TV')).filter((name) => nfc(name).startsWith(PIEGE)),
      [piege],
    );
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
    assert.deepEqual(twins(media), []);
  });
});
