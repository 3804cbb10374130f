// The Movies, TV Shows and Music tabs of the Settings overlay and the Edition Parser Settings
// panel in the real window: previews after clicks, the panel's confirmation through the web
// view's own dialog, and what Save & Close stores.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import {
  App, DesktopSettings, appEnv, makeHome, settingsFile, stableScreenshot, startXvfb, waitFor, windows,
} from './lib.mjs';

// Page-side helpers, installed once per page: clicks by visible text, and the lines of a preview.
const HELPERS = `
  const q = (css, root = document) => root.querySelector(css);
  const all = (css, root = document) => [...root.querySelectorAll(css)];
  window.__e2e = {
    tab: (label) => all('.settings-tab-button').find((b) => b.textContent === label).click(),
    option: (group, label) =>
      all('[role=radiogroup][aria-label="' + group + '"] [role=radio]').find((o) => o.textContent === label).click(),
    flip: (name) => q('.settings-body [role=switch][aria-label="' + name + '"]').click(),
    section: (title) => all('.settings-section').find((s) => q('.settings-section-title', s).textContent === title),
    lines: (title) => all('.settings-example-result', window.__e2e.section(title)).map((r) => r.textContent),
    show: (title) => window.__e2e.section(title).scrollIntoView({ block: 'start' }),
    rows: (category) => all('.parser-group-' + category + ' .parser-row').map((r) =>
      [r.textContent, q('[role=switch]', r).getAttribute('aria-checked') === 'true']),
  };
  return null;`;

describe('the media tabs of the Settings overlay', () => {
  let x, desktop, home, app;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  const page = (script, args = []) => app.exec(script, args);
  const shot = async (file, changedFrom) =>
    assert.ok((await stableScreenshot(x.display, mainWindow(), file, changedFrom ? { changedFrom } : {})) > 16, file);

  async function openOverlay(tab) {
    await page('window.__goto_settings(); return null;');
    await waitFor('the overlay', () => page("return !!document.querySelector('.settings-overlay');"));
    await page(HELPERS);
    await page('window.__e2e.tab(arguments[0]); return null;', [tab]);
  }

  async function saveAndClose() {
    await page("document.querySelector('.settings-save').click(); return null;");
    await waitFor('the overlay to close', () => page("return !document.querySelector('.settings-overlay');"));
  }

  before(async () => {
    x = await startXvfb();
    home = makeHome('settings-tabs');
    desktop = await DesktopSettings.start(x.display, home.root, 'Adwaita');
    app = await App.start(appEnv(x.display, home), { name: 'settings-tabs' });
    // Every screenshot below must differ from the one before it: the web view may still show an
    // earlier frame for a while after the page has changed.
    await shot('settings-home.png');
  });

  after(async () => {
    await app?.stop();
    desktop?.stop();
    x?.stop();
  });

  it('Movies: the three previews follow the controls (light theme)', async () => {
    await openOverlay('Movies');
    await page("document.querySelector('.settings-theme').click(); return null;");
    await waitFor('the light theme', () => page("return document.documentElement.classList.contains('light');"));
    await page(`
      window.__e2e.option('Naming style', "Prefix 'Collection - '");
      window.__e2e.option('Folder structure', 'Alphabetical');
      window.__e2e.option('Chronological prefix', 'By year');
      window.__e2e.option('Edition handling', 'Expand to human-readable (- Extended Edition)');
      window.__e2e.option('Include IDs in filenames', 'Always add');
      return null;`);
    const lines = await page(`return ['Collections Preview', 'Folder Structure Preview', 'Editions Preview'].map(window.__e2e.lines);`);
    assert.deepEqual(lines, [
      [
        'Collection - Sky Regents Collection/Sky Regents: First Light (1977).mkv',
        'Collection - Sky Regents Collection/Sky Regents: The Iron Tide (1980).mkv',
        'The Mirrorfield (1999).mkv',
        'Brass Sentinel (1982).mkv',
      ],
      ['M/1999 - The Mirrorfield', 'A/2022 - Aurora: The Deep Current', 'D/2021 - Driftsand', 'B/2017 - Brass Sentinel 2049',
        'I/2006 - An Idle Tempest'],
      [
        'The Mirrorfield (1999) - Extended Edition {imdb-tt0100002} {tmdb-800002}.mkv',
        "Brass Sentinel (1982) - Director's Cut {imdb-tt0100003} {tvdb-700002}.mkv",
        'Nightwake (1979) - Theatrical Cut {imdb-tt0100004} {tmdb-800003}.mkv',
        'Driftsand (2021) - Extended Edition {imdb-tt0100005} {tmdb-800004}.mkv',
      ],
    ]);
    await page("window.__e2e.show('Collections Preview'); return null;");
    await shot('settings-movies-light.png', 'settings-home.png');
    await page("window.__e2e.show('Folder Structure Preview'); return null;");
    await shot('settings-movies-folders-light.png', 'settings-movies-light.png');
    await page("window.__e2e.show('Editions Preview'); return null;");
    await shot('settings-movies-editions-light.png', 'settings-movies-folders-light.png');
    await saveAndClose();
    const local = JSON.parse(await page("return localStorage.getItem('marquill.settings.v1');"));
    assert.deepEqual(
      [local.general.theme, local.movies.collections.naming, local.movies.folderStructure, local.movies.editions.mode, local.movies.ids],
      ['light', 'prefix_collection', 'alpha', 'expand', 'auto_append_all'],
    );
  });

  it('TV Shows: both previews and the feature lists follow the controls (dark theme)', async () => {
    await openOverlay('TV Shows');
    await page("document.querySelector('.settings-theme').click(); return null;");
    await waitFor('the dark theme', () => page("return document.documentElement.classList.contains('dark');"));
    await page(`
      window.__e2e.flip('Treat mini-series as TV shows');
      window.__e2e.option('Include IDs in filenames', 'Always add');
      window.__e2e.flip('Detect OVA / Specials → Suggest Season 00');
      return null;`);
    const seen = await page(`return {
      structure: window.__e2e.lines('TV Structure Preview'),
      episodes: window.__e2e.lines('TV Episode Preview'),
      template: document.querySelector('.settings-template-line').textContent,
      features: [...document.querySelectorAll('.settings-feature')].map((f) => f.textContent),
    };`);
    const ids = ' {imdb-tt1234567} {tvdb-123456}';
    assert.deepEqual(seen, {
      structure: [
        'Copperline/Season 01/Copperline - S01E01 - Pilot.mkv',
        'Quiet Hollow/Season 03/Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv',
        'The Annex/The Plaques.mkv',
      ],
      // The show folders keep their id: the setting is about file names.
      episodes: [
        'Copperline {tvdb-700003}/Season 01/Copperline - S01E01 - Pilot.mkv' + ids,
        'Quiet Hollow {tvdb-700003}/Season 03/Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv' + ids,
        'The Annex {tvdb-700003}/Season 02/The Annex - S02E01 - The Plaques.mkv' + ids,
        'Wardens of the Wall {tvdb-700003}/Season 01/Wardens of the Wall - S01E01 - OVA 1.mkv' + ids,
        'Tempest Clock {tvdb-700003}/Season 08/Tempest Clock - S08E01E02 - Deep Breath (Episodes 1-2).mkv' + ids,
        'Crown of Ashes {tvdb-700003}/Season 08/Crown of Ashes - S08E06 - The Last Coronation.mkv [CUT]' + ids,
      ],
      template: 'Template: {showTitle} - S{season:02}E{episode:02} - {title}{ext}',
      features: [
        '• Multi-episode normalization', '• Cut/edition detection', '• Episode count validation',
        '• Season folders', '• Mini-series as movies', '• IDs in filenames',
      ],
    });
    await page("window.__e2e.show('TV Episode Preview'); return null;");
    await shot('settings-tv-dark.png', 'settings-movies-editions-light.png');
    await saveAndClose();
  });

  it('Music: the preview follows its switches', async () => {
    await openOverlay('Music');
    const before = await page("return window.__e2e.lines('Music Organization Preview');");
    await page("window.__e2e.flip('Put tracks into disc subfolders if multi-disc'); return null;");
    const discOff = await page("return window.__e2e.lines('Music Organization Preview');");
    await page("window.__e2e.flip('Artist / Album / Track - Title format'); return null;");
    const formatOff = await page("return window.__e2e.lines('Music Organization Preview');");
    assert.deepEqual(before, [
      'Pellucid Arcade/Borrowed Circuits/01 - Hand the Night Back.mp3',
      'Rufus Caldwater/Shade of Indigo/02 - So What.mp3',
      'Glass Orchard/Plain Machine/03 - Let Down.mp3',
    ]);
    assert.deepEqual(discOff, before);
    assert.deepEqual(formatOff, ['01 - Hand the Night Back.mp3', '02 - So What.mp3', '03 - Let Down.mp3']);
    await saveAndClose();
  });

  it('the parser panel: Configure opens it, Cancel asks and restores, Save & Close stores the list', async () => {
    await openOverlay('Movies');
    await page("document.querySelector('.settings-configure-parsers').click(); return null;");
    await waitFor('the parser panel', () => page("return !!document.querySelector('.parser-panel');"));
    const rows = () => page("return [window.__e2e.rows('content'), window.__e2e.rows('technical')];");
    const [content, technical] = await rows();
    assert.deepEqual(content.map(([, on]) => on), Array(16).fill(true));
    assert.deepEqual(technical.map(([, on]) => on), Array(8).fill(false));
    assert.deepEqual(technical.map(([name]) => name), [
      'IMAX Edition', '4K Edition', 'HDR Edition', 'Dolby Atmos Edition', 'Blu-ray Edition', 'DVD Edition', 'Web Edition', 'HDTV Edition',
    ]);
    await shot('settings-parsers.png', 'settings-tv-dark.png');

    // Deselect All, then Cancel: declined keeps the panel and its change; confirmed restores.
    await page("document.querySelector('.parser-group-content .parser-deselect-all').click(); return null;");
    assert.deepEqual((await rows())[0].map(([, on]) => on), Array(16).fill(false));
    const cancel = "setTimeout(() => document.querySelector('.parser-cancel').click(), 0); return null;";
    const question = 'You have unsaved changes. Are you sure you want to close without saving?';
    await page(cancel);
    assert.equal(await app.dismissAlert(), question);
    assert.equal(await page("return !!document.querySelector('.parser-panel');"), true);
    assert.deepEqual((await rows())[0].map(([, on]) => on), Array(16).fill(false));
    await page(cancel);
    assert.equal(await app.acceptAlert(), question);
    await waitFor('the panel to close', () => page("return !document.querySelector('.parser-panel');"));
    await page("document.querySelector('.settings-configure-parsers').click(); return null;");
    assert.deepEqual((await rows())[0].map(([, on]) => on), Array(16).fill(true));

    // A row's name toggles it; Select All on the technical group; Done; Save & Close.
    await page(`
      [...document.querySelectorAll('.parser-row .parser-name')].find((n) => n.textContent === 'Unrated').click();
      document.querySelector('.parser-group-technical .parser-select-all').click();
      document.querySelector('.parser-done').click();
      return null;`);
    assert.equal(await page("return !!document.querySelector('.parser-panel');"), false);
    await saveAndClose();
    const expected = (p) => (p.id === 'unrated' ? false : true);
    const local = JSON.parse(await page("return localStorage.getItem('marquill.settings.v1');"));
    const parsers = local.movies.editions.parsers;
    assert.equal(parsers.length, 24);
    assert.deepEqual(parsers.map((p) => [p.id, p.enabled]), parsers.map((p) => [p.id, expected(p)]));
    const saved = await waitFor('settings.json with the new parser list', () => {
      const doc = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
      return doc.ui?.movies?.editions?.parsers?.[2]?.enabled === false && doc;
    });
    assert.deepEqual(saved.ui.movies.editions.parsers, parsers);
  });
});
