// What the user sees before Proceed, in the real window at 1280 × 800: whole file names on a
// page of long paths, rows already named as proposed with a face of their own and left out of
// the batch, the line that tells what Proceed sends, a show whose folder changes, a failed row
// and a show reopened after its batch, a pager that stays reachable and keeps its page-size
// choice; Home keeping a server typed by hand through restarts and discoveries; a shared server
// reached from Home through the Libraries screen; and the settings tabs' notes, in both themes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import { App, appEnv, makeHome, settingsFile, sleep, stableScreenshot, startXvfb, waitFor, windows, writeSettings } from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { moved, snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-review';
const ACCOUNT_TOKEN = 'e2e-token';
const SERVER_TOKEN = 'server-own-token';
const ROOT = '/srv/media';
const TYPED = 'http://127.0.0.1:32400';

const two = (n) => String(n).padStart(2, '0');
const TIDE = 'The Tide That Turned Against the Old Lighthouse Keepers of the Northern Cape';

// Films 2, 4 and 6 already have the names the default template proposes, in forms a proposal
// once changed for nothing: id and edition tokens in an order of their own, a title whose
// dangling dashes are no part of the name, a title with a double space of its own.
const ALREADY_NAMED = {
  2: ['Driftline', 2021, 'Driftline (2021) {imdb-tt0100005}/Driftline (2021) {imdb-tt0100005} {edition-Extended}.mkv'],
  4: ['- Static -', 2016, 'Static (2016)/Static (2016).mkv'],
  6: ['Two  Rivers', 2010, 'Two  Rivers (2010)/Two  Rivers (2010).mkv'],
};

// 63 films. The first 25 sit in long folders under long file names (each path still well under
// the length limit), but for the three ALREADY_NAMED. One show with a season of 11 episodes and a
// season of 2.
function reviewLibrary(root) {
  const local = (rel) => path.join(root, rel);
  const file = (rel) => {
    uniqueFile(root, rel);
    return `${ROOT}/${rel}`;
  };
  const films = [];
  for (let i = 1; i <= 63; i++) {
    const title = `Film ${two(i)}`;
    const year = 1950 + i;
    if (ALREADY_NAMED[i]) {
      const [named, when, rel] = ALREADY_NAMED[i];
      films.push({ ratingKey: String(600 + i), title: named, year: when, file: file(`Films/${rel}`) });
      continue;
    }
    let rel;
    if (i <= 25) rel = `Films/A very long collection folder of restored archive prints, shelf ${two(i)}, box ${year}/film.${two(i)}.restored.print.${year}.mkv`;
    // Loose in the library's folder, with a subtitle: both move into a new folder of the film.
    else if (i === 26) rel = `Films/f${i}.mkv`;
    // A yellow row (not a video extension) and a red one (a proposal too long to apply).
    else if (i === 27) rel = `Films/f${i}/f${i}.wmv`;
    else rel = `Films/f${i}/f${i}.mkv`;
    if (i === 26) file(`Films/f${i}.en.srt`);
    films.push({ ratingKey: String(600 + i), title: i === 28 ? 'L'.repeat(260) : title, year, file: file(rel) });
  }
  const episode = (season, n) => ({
    ratingKey: String(9000 + season * 100 + n),
    index: n,
    title: `Chapter ${n}`,
    file: file(`TV/Long Road/Season ${season}/long.road.s${two(season)}e${two(n)}.mkv`),
  });
  const show = {
    ratingKey: '900', title: 'Long Road', year: 2020, thumb: '/library/metadata/900/thumb/1',
    seasons: [
      { index: 1, episodes: Array.from({ length: 11 }, (_, i) => episode(1, i + 1)) },
      { index: 2, episodes: [episode(2, 1), episode(2, 2)] },
    ],
  };
  // The Preview's faces: a special whose folder alone changes (its name long enough to be cut),
  // an episode already named as proposed, and one whose target a stray file takes, so it fails.
  const harbor = {
    ratingKey: '950', title: 'Harbor Watch', year: 2009, thumb: '/library/metadata/950/thumb/1',
    seasons: [
      { index: 0, title: 'Specials', episodes: [
        { ratingKey: '9502', index: 2, title: TIDE, file: file(`TV/Harbor Watch (2009)/Specials/Harbor Watch - S00E02 - ${TIDE}.mkv`) },
      ] },
      { index: 1, episodes: [
        { ratingKey: '9511', index: 1, title: 'Pilot', file: file('TV/Harbor Watch (2009)/Season 01/Harbor Watch - S01E01 - Pilot.mkv') },
        // Two spaces in its name: shown as they are written.
        { ratingKey: '9513', index: 3, title: 'Fog', file: file('TV/Harbor Watch (2009)/Season 01/harbor  watch s01e03.mkv') },
      ] },
    ],
  };
  return {
    local,
    films: { key: '1', type: 'movie', title: 'Films', roots: [`${ROOT}/Films`] },
    tv: { key: '2', type: 'show', title: 'TV', roots: [`${ROOT}/TV`] },
    // Mapped under the id of the address the user typed.
    mappings: ['127.0.0.1', 'localhost', MACHINE].flatMap((id) => [
      { server_id: id, plex_root: `${ROOT}/Films`, local_root: local('Films') },
      { server_id: id, plex_root: `${ROOT}/TV`, local_root: local('TV') },
    ]),
    fixture: {
      host: '127.0.0.1',
      port: 32400,
      name: 'Review Plex',
      machineIdentifier: MACHINE,
      tokens: [ACCOUNT_TOKEN],
      sections: [
        { key: '1', type: 'movie', title: 'Films', roots: [`${ROOT}/Films`], items: films },
        { key: '2', type: 'show', title: 'TV', roots: [`${ROOT}/TV`], shows: [show, harbor] },
      ],
    },
  };
}

describe('what the user sees before Proceed', () => {
  let x, home, fake, app, lib, media, env;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  let $, $$, click, settled, rows;
  const page = (script, args = []) => app.exec(script, args);
  const choose = (css, value) =>
    page(`const s = document.querySelector(arguments[0]);
      s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true })); return null;`, [css, value]);
  // A click as WebDriver makes it: refused when another element covers the target's centre.
  const realClick = async (css) => {
    const id = Object.values(await app.element(css))[0];
    return app.request('POST', `/session/${app.session}/element/${id}/click`, {});
  };
  // A steady picture, which must differ from `changedFrom` when given: the web view can show an
  // earlier frame for a while after the page changed.
  let lastShot = null;
  const shot = async (file, { keepFocus = false, changed = true } = {}) => {
    if (!keepFocus) await page('document.activeElement?.blur(); return null;');
    const changedFrom = changed && lastShot ? lastShot : undefined;
    assert.ok((await stableScreenshot(x.display, mainWindow(), file, { changedFrom })) > 16, file);
    lastShot = file;
  };
  const setTheme = async (theme) => {
    if (!(await page('return document.documentElement.classList.contains(arguments[0]);', [theme]))) {
      await page("document.querySelector('.theme-button').click(); return null;");
    }
    await waitFor(`the ${theme} theme`, () => page('return document.documentElement.classList.contains(arguments[0]);', [theme]));
    await sleep(300);
  };
  const start = async (name) => {
    app = await App.start(env, { name });
    await app.request('POST', `/session/${app.session}/window/rect`, { width: 1280, height: 800 });
    ({ $, $$, click, settled, rows } = previewPage(app));
  };
  const server = { name: 'Plex (127.0.0.1)', address: TYPED, machineIdentifier: null, owned: null };
  const films = (p) => path.relative(media, path.join(lib.local('Films'), p));

  before(async () => {
    x = await startXvfb();
    home = makeHome('review');
    media = path.join(home.root, 'media');
    lib = reviewLibrary(media);
    fake = await FakePlex.start(lib.fixture, path.join(home.root, 'fake'));
    // A damaged server list: Home must still draw and open its dialogs.
    writeSettings(home, { pathMappings: lib.mappings, discovery: { servers: [null], lastSelectedAddress: null } });
    env = appEnv(x.display, home, { MARQUILL_ACCOUNT_ORIGIN: fake.base, MARQUILL_EXTRA_CA_FILE: fake.caFile });
    await start('review');
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('draws Home over a damaged server list, with its Advanced Scan and Settings', async () => {
    await waitFor('Home', () => page("return !!document.querySelector('.screen-home .servers-card');"));
    await sleep(800);
    await waitFor('discovery done', () => page("return !document.querySelector('.scan-button').disabled;"), 20000);
    await page("document.querySelector('.scan-button').click(); return null;");
    await waitFor('the scan dialog', () => page("return !!document.querySelector('.scan-dialog');"));
    await page("document.querySelector('.scan-cancel').click(); return null;");
    await waitFor('the dialog closed', () => page("return !document.querySelector('.scan-dialog');"));
    await page('window.__goto_settings(); return null;');
    await waitFor('the settings', () => page("return !!document.querySelector('.settings-overlay');"));
    await page("document.querySelector('.settings-overlay .overlay-close').click(); return null;");
    await waitFor('the settings closed', () => page("return !document.querySelector('.settings-overlay');"));
  });

  it('shows whole file names, counts what Proceed sends and leaves out rows already named', async () => {
    const before = snapshotTree(media);
    await previewPage(app).open({ token: ACCOUNT_TOKEN, server, library: lib.films });
    assert.equal((await rows()).length, 25);
    // Folders give way, whole, behind a "…/", before any file name is cut: a name is cut only
    // when no folder is left beside it and it does not fit beside its "…/" (Driftline's, already
    // named, does not).
    const cut = await page(`return [...document.querySelectorAll('.preview-row .preview-path')].flatMap((p) =>
      [...p.querySelectorAll('.path-name, .path-folder')]
        .filter((n) => n.scrollWidth > n.clientWidth + 1)
        .filter((n) => {
          const beside = [...p.children].filter((c) => c !== n).reduce((w, c) => w + c.getBoundingClientRect().width, 0);
          return p.querySelector('.path-folder') !== null || n.scrollWidth + beside + 4 <= p.clientWidth;
        })
        .map((n) => n.textContent));`);
    assert.deepEqual(cut, []);
    const folded = await page(`return [...document.querySelectorAll('.preview-current .path-cut')]
      .map((n) => n.textContent);`);
    assert.ok(folded.length > 0 && folded.every((t) => t === '…/'), `the long folders are left out instead: ${folded}`);
    for (const theme of ['dark', 'light']) {
      await setTheme(theme);
      await shot(`review-preview-${theme}.png`);
    }

    const films246 = (await rows()).filter((r) => ['602', '604', '606'].includes(r.id));
    assert.deepEqual(films246.map((r) => r.proposed), Object.values(ALREADY_NAMED).map(([, , rel]) => rel));
    assert.deepEqual(films246.map((r) => r.current), films246.map((r) => r.proposed));
    // The rows already named have a face of their own and a switch that stays off.
    const named = (await rows()).filter((r) => r.mark === 'named').map((r) => r.id);
    assert.deepEqual(named, ['602', '604', '606']);
    assert.ok((await rows()).filter((r) => r.mark === 'named').every((r) => !r.switchable && r.tip === 'Status: already named'));
    await click('.page-switch .switch');
    await waitFor('the page selected', async () => (await rows()).every((r) => r.selected || !r.switchable));
    assert.equal(await $('.proceed-line'), 'Proceed sends 22 operations from this page (22 videos, 0 subtitles).');
    await click('.skip-reds');
    await waitFor('every page selected', async () => /37 selected rows on other pages are not sent\.$/.test(await $('.proceed-line')));
    await shot('review-proceed-line.png');

    const page1 = await rows();
    await click('.proceed');
    await waitFor('the summary', () => $('.summary-dialog'), 30000);
    await settled();
    assert.equal(await $('.summary-applied'), 'Operations applied: 22');
    assert.equal(await $('.summary-already-right'), null);
    await shot('review-summary.png');
    await click('.summary-close');
    // Nothing of the page stays switched on after the batch.
    assert.deepEqual((await rows()).filter((r) => r.selected).map((r) => r.id), []);
    const moves = page1
      .filter((r) => !['602', '604', '606'].includes(r.id))
      .map((r) => [films(r.current), films(r.proposed)]);
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(before.files, moves)));
  });

  it('keeps the page-size choice when one page holds every row, and the pager clear of the footer', async () => {
    await choose('.pager-size select', '100');
    await waitFor('one page', async () => (await $('.pager-count')) === '63 results • Page 1 / 1');
    assert.equal(await $('.pager-size select', 'value'), '100');
    // A subtitle that goes into a new folder shows the folder.
    const loose = (await rows()).find((r) => r.id === '626');
    assert.equal(loose.current, 'f26.mkv');
    assert.match(loose.proposed, /^[^/]+\/Film 26 \(1976\)\.mkv$/);
    assert.equal(loose.subs.length, 1);
    assert.equal(await $('.preview-item[data-id="626"] .preview-sub-proposed .preview-path'), loose.proposed.replace(/\.mkv$/, '.en.srt'));
    // Each status reads by its mark as well as its colour.
    const marks = await page(`return ['626', '627', '628'].map((id) =>
      document.querySelector('.preview-item[data-id="' + id + '"] .preview-proposed [title^="Status"]').textContent);`);
    assert.deepEqual(marks, ['✓', '!', '✕']);
    await page(`document.querySelector('.preview-item[data-id="626"]').scrollIntoView({ block: 'center' }); return null;`);
    for (const theme of ['light', 'dark']) {
      await setTheme(theme);
      await shot(`review-statuses-${theme}.png`);
    }
    await choose('.pager-size select', '25');
    await waitFor('pages of 25', async () => (await $('.pager-count')) === '63 results • Page 1 / 3');

    await previewPage(app).open({ token: ACCOUNT_TOKEN, server, library: lib.tv, show: { ratingKey: '900', title: 'Long Road' } });
    // The episode template is longer than its box: the box grows while it has the focus.
    // No blinking caret, so the picture can settle.
    await page(`const i = document.querySelector('.template-input');
      i.style.caretColor = 'transparent'; i.focus(); return null;`);
    await sleep(300);
    const box = await page(`const i = document.querySelector('.template-input');
      return [i.scrollWidth, i.clientWidth, i.getBoundingClientRect().width];`);
    assert.ok(box[0] <= box[1] + 1, `the whole template shows: ${box}`);
    assert.equal(await $('.template-input', 'value'), '{showTitle} - S{season:02}E{episode:02} - {title}{ext}');
    await shot('review-template-focused.png', { keepFocus: true });
    await choose('.pager-size select', '10');
    await waitFor('two pages of season 1', async () => (await $('.pager-count')) === '11 results • Page 1 / 2');
    // Scrolled to the end, as a user reaching for the pager would; WebDriver refuses a covered button.
    await page('window.scrollTo(0, document.body.scrollHeight); return null;');
    await realClick('.pager-next');
    await waitFor('page 2', async () => (await $('.pager-count')) === '11 results • Page 2 / 2');
    await realClick('.pager-prev');
    await waitFor('page 1', async () => (await $('.pager-count')) === '11 results • Page 1 / 2');
    // The header hides the rows scrolled under it.
    const header = await page(`const h = document.querySelector('.preview-header');
      return getComputedStyle(h).backgroundColor;`);
    assert.match(header, /^rgb\(/, `an opaque header, not ${header}`);
    await shot('review-season-pager.png');
  });

  it('shows a folder change on both sides, a row already named, a failed row and the show reopened after its batch', async () => {
    const tv = (p) => path.relative(media, path.join(lib.local('TV'), p));
    const before = snapshotTree(media);
    const harbor = { ratingKey: '950', title: 'Harbor Watch' };
    const openHarbor = async () => {
      await previewPage(app).open({ token: ACCOUNT_TOKEN, server, library: lib.tv, show: harbor });
      await choose('.season-picker select', 'all');
      await waitFor('every season', async () => (await rows()).length === 3);
      return Object.fromEntries((await rows()).map((r) => [r.id, r]));
    };
    let byId = await openHarbor();

    // Only the folder of the special changes: each cell shows its own folder whole, the folders
    // both share left out behind a "…/".
    const special = byId['9502'];
    const folders = (p) => p.split('/').slice(0, -1);
    const [from, to] = [folders(special.current), folders(special.proposed)];
    const changed = from.findIndex((f, i) => f !== to[i]);
    assert.ok(changed >= 0 && special.current.endsWith(special.proposed.split('/').pop()), JSON.stringify(special));
    const cells = await page(`const item = document.querySelector('.preview-item[data-id="9502"]');
      return ['.preview-current', '.preview-proposed'].map((cell) => {
        const path = item.querySelector(cell + ' .preview-path');
        const box = path.getBoundingClientRect();
        return {
          text: path.textContent,
          cut: [...path.querySelectorAll('.path-cut')].map((c) => c.textContent),
          // The folders shown, each whole and inside its cell.
          // Whole: the box as wide as its text (an ellipsis takes the text's end for a part of a pixel).
          folders: [...path.querySelectorAll('.path-folder')].map((f) => {
            const r = f.getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(f);
            const whole = r.width + 0.5 >= range.getBoundingClientRect().width;
            return { text: f.textContent, whole, inside: r.left >= box.left - 1 && r.right <= box.right + 1 };
          }),
        };
      });`);
    for (const [cell, wanted] of [[cells[0], from[changed]], [cells[1], to[changed]]]) {
      assert.deepEqual(cell.cut, ['…/'], JSON.stringify(cell));
      const shown = cell.folders.find((f) => f.text.split('/').includes(wanted));
      assert.ok(shown && shown.whole && shown.inside, `${wanted} shown whole: ${JSON.stringify(cell)}`);
    }

    // White space shows as it is written: the two spaces take the room of two.
    assert.match(byId['9513'].current, /harbor {2}watch s01e03\.mkv$/);
    const spaced = await page(`const name = document.querySelector('.preview-item[data-id="9513"] .preview-current .path-name');
      const probe = name.cloneNode(true);
      probe.textContent = name.textContent.replace(/ {2,}/g, ' ');
      name.parentNode.appendChild(probe);
      const widths = [getComputedStyle(name.parentNode).whiteSpace, name.scrollWidth, probe.scrollWidth];
      probe.remove();
      return widths;`);
    assert.equal(spaced[0], 'pre');
    assert.ok(spaced[1] > spaced[2] + 2, `two spaces drawn as two: ${spaced}`);

    // The episode already named as proposed: a face of its own, nothing to switch on.
    assert.equal(byId['9511'].current, byId['9511'].proposed);
    assert.equal(byId['9511'].mark, 'named');
    assert.equal(byId['9511'].switchable, false);

    // A stray file on the third episode's target: its rename fails, the special's goes through.
    const stray = uniqueFile(lib.local('TV'), byId['9513'].proposed);
    const withStray = snapshotTree(media);
    await click('.page-switch .switch');
    await waitFor('the page selected', async () => (await rows()).every((r) => r.selected || !r.switchable));
    assert.equal(await $('.proceed-line'), 'Proceed sends 2 operations from this page (2 videos, 0 subtitles).');
    await click('.proceed');
    assert.match(await app.acceptAlert(), /^Applied 1 operations, but 1 failed\./);
    await waitFor('the summary', () => $('.summary-dialog'), 30000);
    await settled();
    assert.equal(await $('.summary-failed'), 'Operations failed: 1');
    assert.equal(await $('.summary-dialog h3'), 'Remove empty folders?');
    await click('.summary-close');
    await waitFor('the summary closed', async () => (await $('.summary-dialog')) === null);
    byId = Object.fromEntries((await rows()).map((r) => [r.id, r]));
    assert.equal(byId['9513'].mark, 'failed');
    assert.match(byId['9513'].tip, /^Failed in the last batch: Failed to rename .*File exists/);
    assert.ok(byId['9513'].switchable && byId['9513'].selected, JSON.stringify(byId['9513']));
    assert.equal(byId['9502'].switchable, false);
    assert.equal(await page(`return document.querySelector('.preview-item[data-id="9502"] .preview-row').classList.contains('preview-row-sent');`), true);
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(withStray.files, [[tv(special.current), tv(special.proposed)]])));
    for (const theme of ['dark', 'light']) {
      await setTheme(theme);
      await shot(`review-faces-${theme}.png`);
    }
    // The theme changed no proposal: the failed row is still selected.
    assert.ok((await rows()).find((r) => r.id === '9513').selected);

    // Reopened before the server rescanned: it still lists the special's old name.
    await page('window.__goto_home(); return null;');
    byId = await openHarbor();
    assert.equal(byId['9502'].current, special.current);
    assert.equal(byId['9502'].mark, 'renamed');
    assert.equal(byId['9502'].tip, 'Status: renamed on disk; the server has not rescanned yet');
    assert.equal(byId['9502'].switchable, false);
    assert.equal(byId['9513'].mark, null);
    await click('.page-switch .switch');
    await waitFor('the page selected', async () => (await rows()).every((r) => r.selected || !r.switchable));
    assert.equal(await $('.proceed-line'), 'Proceed sends 1 operation from this page (1 video, 0 subtitles).');
    for (const theme of ['light', 'dark']) {
      await setTheme(theme);
      await shot(`review-reopened-${theme}.png`);
    }

    // The tree as it was: the stray file away, the batch undone.
    fs.rmSync(stray);
    await click('.undo');
    await waitFor('the confirmation', () => $('.undo-dialog'));
    await click('.undo-confirm');
    assert.equal(await app.acceptAlert(), 'Successfully undid 1 operations.');
    await settled();
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(before.files));
  });

  it('keeps the changing folder, the words that differ and the extension of long names in view at the smallest window', async () => {
    assert.ok(await page('return window.innerWidth <= 1300;'), 'the window at its smallest width');
    // A show of its own for this case, served while it runs: long names moved into another season
    // folder, each with a subtitle.
    const tvRoot = lib.local('TV');
    const furnace = 'The Furnace at the End of the Long Northern Harbour Road';
    const kettle = (rel) => {
      uniqueFile(tvRoot, `Kettle Bay/${rel}`);
      return `${ROOT}/TV/Kettle Bay/${rel}`;
    };
    for (const sub of [
      'Season 1/Kettle Bay - 1x01 - Orchard and Orchard.en.srt',
      'Season 1/Kettle Bay - 1x03-04 - After the Mirror.en.srt',
      `Specials/Kettle Bay - S00E01 - ${furnace}.en.srt`,
    ]) {
      kettle(sub);
    }
    const mirror = kettle('Season 1/Kettle Bay - 1x03-04 - After the Mirror.mkv');
    const kettleBay = {
      ratingKey: '960', title: 'Kettle Bay',
      seasons: [
        { index: 0, title: 'Specials', episodes: [
          { ratingKey: '9601', index: 1, title: furnace, file: kettle(`Specials/Kettle Bay - S00E01 - ${furnace}.mkv`) },
        ] },
        { index: 1, episodes: [
          { ratingKey: '9611', index: 1, title: 'Orchard and Orchard', file: kettle('Season 1/Kettle Bay - 1x01 - Orchard and Orchard.mkv') },
          { ratingKey: '9613', index: 3, title: 'After the Mirror', file: mirror },
          { ratingKey: '9614', index: 4, title: 'Through the Glass', file: mirror },
        ] },
      ],
    };
    const sections = lib.fixture.sections.map((s) => (s.key === '2' ? { ...s, shows: [...s.shows, kettleBay] } : s));
    await fake.control('POST', 'fixture', { ...lib.fixture, sections });
    try {
      await previewPage(app).open({ token: ACCOUNT_TOKEN, server, library: lib.tv, show: { ratingKey: '960', title: 'Kettle Bay' } });
      await choose('.season-picker select', 'all');
      await waitFor('every season', async () => (await rows()).length === 4);
      // Every path line of the show as drawn: its text, and whether any of it runs out of its box.
      const lines = await page(`return [...document.querySelectorAll('.preview-item')].flatMap((item) =>
        [...item.querySelectorAll('.preview-path')].map((p) => ({
          id: item.dataset.id,
          sub: !!p.closest('.preview-sub'),
          side: p.closest('.preview-current, .preview-sub-current') ? 'current' : 'proposed',
          text: p.textContent,
          clipped: [p, ...p.children].some((el) => el.scrollWidth > el.clientWidth + 1),
        })));`);
      const line = (id, side, sub = false) => lines.find((l) => l.id === id && l.side === side && l.sub === sub).text;
      assert.deepEqual(lines.filter((l) => l.clipped), [], 'nothing cut by the cell');
      // Cut they are: the window is too narrow for the whole paths.
      assert.ok(lines.some((l) => l.text.includes('…')), JSON.stringify(lines));
      for (const l of lines) assert.match(l.text, l.sub ? /\.en\.srt$/ : /\.mkv$/, JSON.stringify(l));
      for (const [id, from, to, own] of [
        ['9601', 'Specials/', 'Season 00/', 'S00E01'],
        ['9611', 'Season 1/', 'Season 01/', 'S01E01'],
        ['9613', 'Season 1/', 'Season 01/', 'S01E03E04'],
      ]) {
        assert.ok(line(id, 'current').includes(from), `${id}: ${line(id, 'current')}`);
        assert.ok(line(id, 'proposed').includes(to) && line(id, 'proposed').includes(own), `${id}: ${line(id, 'proposed')}`);
        // The subtitle line shows the folder it moves into, whole.
        assert.ok(line(id, 'proposed', true).includes(to), `${id}: ${line(id, 'proposed', true)}`);
      }
      assert.ok(line('9611', 'current').includes('1x01'));
      assert.ok(line('9613', 'proposed').includes('(Episodes 3-4)'), line('9613', 'proposed'));
      for (const theme of ['dark', 'light']) {
        await setTheme(theme);
        await shot(`review-long-names-${theme}.png`);
      }
    } finally {
      await fake.control('POST', 'fixture', lib.fixture);
      fs.rmSync(path.join(tvRoot, 'Kettle Bay'), { recursive: true, force: true });
    }
  });

  it('keeps a typed server listed and mapped after a restart and a second discovery', async () => {
    await page('window.__goto_home(); return null;');
    await waitFor('Home', () => page("return !!document.querySelector('.screen-home');"));
    await waitFor('discovery done', () => page("return !document.querySelector('.discovering-overlay');"), 20000);
    await page(`const i = document.querySelector('.manual-input');
      i.value = '127.0.0.1'; i.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('.manual-add').click(); return null;`);
    const listed = () => page(`return [...document.querySelectorAll('.server-entry')].map((e) =>
      [e.querySelector('.server-address').textContent, e.classList.contains('server-selected')]);`);
    await waitFor('the typed server', async () => (await listed()).some(([a, sel]) => a === TYPED && sel), 20000);
    // Stopped only once the settings document holds what was typed.
    await waitFor('the typed server stored', () => {
      const doc = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
      return doc.discovery?.typedServers?.some((s) => s.address === TYPED) && doc.discovery?.lastSelectedAddress === TYPED;
    });

    await app.stop();
    await start('review-restart');
    await waitFor('Home', () => page("return !!document.querySelector('.screen-home');"));
    await waitFor('discovery done', () => page("return !document.querySelector('.discovering-overlay') && !document.querySelector('.busy-bar');"), 20000);
    await sleep(500);
    await waitFor('the restored list', async () => (await listed()).length > 0);
    assert.ok((await listed()).some(([a, sel]) => a === TYPED && sel), JSON.stringify(await listed()));
    await waitFor('the first discovery', () => page("return !document.querySelector('.discovering-overlay') && !document.querySelector('.busy-bar');"), 20000);
    await page("document.querySelector('.discover-button').click(); return null;");
    await sleep(200);
    await waitFor('a second discovery', () => page("return !document.querySelector('.discovering-overlay') && !document.querySelector('.busy-bar');"), 20000);
    assert.ok((await listed()).some(([a, sel]) => a === TYPED && sel), JSON.stringify(await listed()));
    for (const theme of ['dark', 'light']) {
      await setTheme(theme);
      await shot(`review-home-${theme}.png`);
    }

    await page(`window.__mq_frame.setToken(arguments[0]); return null;`, [ACCOUNT_TOKEN]);
    await page("document.querySelector('.continue-button').click(); return null;");
    await waitFor('the libraries', () => page("return document.querySelectorAll('.library-tile').length === 2;"), 20000);
    const text = await page("return document.querySelector('.screen-libraries').textContent;");
    assert.ok(!text.includes('Needs Mapping'), text);
    assert.ok(text.includes('Mapped'), text);
  });

  it('reaches a shared server on every road, posters and all, refused at most once per server', async () => {
    // The server now refuses the account token; the account service lists it with its own token.
    await fake.control('POST', 'fixture', { ...lib.fixture, tokens: [SERVER_TOKEN], accessToken: SERVER_TOKEN });
    await fake.clearRequests();
    const homeSettled = async () => {
      await waitFor('Home', () => page("return !!document.querySelector('.screen-home');"));
      await waitFor('discovery done', () => page("return !document.querySelector('.discovering-overlay') && !document.querySelector('.busy-bar');"), 20000);
      await sleep(800);
      await waitFor('discovery done', () => page("return !document.querySelector('.discovering-overlay') && !document.querySelector('.busy-bar');"), 20000);
    };
    const listedServers = () => page(`return [...document.querySelectorAll('.server-entry')].map((e) =>
      e.querySelector('.server-address').textContent);`);
    const roads = [
      { name: 'typed 127.0.0.1', address: TYPED },
      { name: 'discovered', address: 'http://localhost:32400' },
      { name: 'typed localhost', address: 'http://localhost:32400', typed: 'localhost' },
    ];
    for (const road of roads) {
      await page('window.__goto_home(); return null;');
      await homeSettled();
      if (road.typed) {
        await page(`const i = document.querySelector('.manual-input');
          i.value = arguments[0]; i.dispatchEvent(new Event('input', { bubbles: true }));
          document.querySelector('.manual-add').click(); return null;`, [road.typed]);
        await waitFor(`${road.name} listed`, async () => (await listedServers()).includes(road.address), 20000);
        await homeSettled();
      }
      const found = await page(`const e = [...document.querySelectorAll('.server-entry')]
          .find((e) => e.querySelector('.server-address').textContent === arguments[0]);
        if (!e) return false; e.querySelector('input').click(); return true;`, [road.address]);
      assert.ok(found, `${road.name}: ${road.address} is listed: ${await listedServers()}`);
      await waitFor(`${road.address} selected`, () => page("return document.querySelector('.server-selected .server-address')?.textContent === arguments[0];", [road.address]));
      await page("document.querySelector('.continue-button').click(); return null;");
      await waitFor(`the libraries of ${road.name}`, () =>
        page("return document.querySelectorAll('.library-tile').length === 2 || /Error/.test(document.querySelector('.screen-libraries')?.textContent ?? '');"), 30000);
      const text = await page("return document.querySelector('.screen-libraries').textContent;");
      assert.ok(!/Error/.test(text), `${road.name}: ${text}`);

      // The shows with their posters, through the image proxy.
      await waitFor(`${road.name}: TV mapped`, () => page(`return !document.querySelector('.library-tile[data-key="2"] .library-open').disabled;`), 20000);
      await page(`document.querySelector('.library-tile[data-key="2"] .library-open').click(); return null;`);
      const posters = () => page(`return [...document.querySelectorAll('.show-tile')].map((t) =>
        [t.dataset.key, (t.querySelector('.show-poster img')?.getAttribute('src') ?? '').slice(0, 23)]);`);
      await waitFor(`${road.name}: the posters`, async () => {
        const shown = await posters();
        return shown.length === 2 && shown.every(([, src]) => src === 'data:image/jpeg;base64,');
      }, 30000);
      if (road.typed) {
        for (const theme of ['dark', 'light']) {
          await setTheme(theme);
          await shot(`review-shared-shows-${theme}.png`);
        }
      }

      // The show's episodes, and the card's poster over a Current cell.
      await page(`document.querySelector('.show-tile[data-key="900"] .show-title').click(); return null;`);
      await waitFor(`${road.name}: the Preview`, () => page("return !!document.querySelector('.screen-preview .preview-item');"), 30000);
      await settled();
      const cell = await page(`const r = document.querySelector('.preview-item .preview-current').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
      await app.perform([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: cell.x, y: cell.y, origin: 'viewport' }] }]);
      await waitFor(`${road.name}: the card's poster`, async () =>
        ((await $('.metadata-card img', 'src')) ?? '').startsWith('data:image/jpeg;base64,'), 20000);
      await app.perform([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }] }]);
    }

    // Once a server is known to need its own token, nothing is sent to it with the account
    // token again: one refused request per server at most (the first listing of each address).
    const open = (p) => !['/', '/identity'].includes(p) && !p.startsWith('/api/v2/');
    const tokenOf = (r) => {
      const header = r.headers.find(([k]) => k.toLowerCase() === 'x-plex-token');
      return header ? header[1] : new URLSearchParams(r.query).get('X-Plex-Token');
    };
    const refused = {};
    for (const r of await fake.requests()) {
      if (!open(r.path) || tokenOf(r) === SERVER_TOKEN) continue;
      const host = r.headers.find(([k]) => k.toLowerCase() === 'host')?.[1] ?? r.host;
      (refused[host] ??= []).push(`${r.path} ${tokenOf(r) ?? 'no token'}`);
    }
    for (const [host, list] of Object.entries(refused)) assert.ok(list.length <= 1, `${host}: ${list.join(' | ')}`);
    await shot('review-shared-preview.png');
  });

  it('shows each settings tab with its notes in both themes', async () => {
    await page('window.__goto_settings(); return null;');
    await waitFor('the overlay', () => page("return !!document.querySelector('.settings-overlay');"));
    for (const theme of ['dark', 'light']) {
      for (const tab of ['General', 'Movies', 'TV Shows', 'Music', 'Misc']) {
        await page(`[...document.querySelectorAll('.settings-tab-button')].find((b) => b.textContent === arguments[0]).click();
          return null;`, [tab]);
        await sleep(200);
        if (!(await page('return document.documentElement.classList.contains(arguments[0]);', [theme]))) {
          await page("document.querySelector('.settings-theme').click(); return null;");
          await waitFor(`the ${theme} theme`, () => page('return document.documentElement.classList.contains(arguments[0]);', [theme]));
        }
        await page("document.querySelector('.settings-preview-note')?.scrollIntoView({ block: 'center' }); return null;");
        await shot(`review-settings-${tab.replace(' ', '-').toLowerCase()}-${theme}.png`);
      }
    }
    const notes = await page("return document.querySelectorAll('.settings-tab-misc .settings-preview-note').length;");
    assert.equal(notes, 0);
  });
});
