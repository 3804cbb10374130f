// The Preview screen as the end-to-end tests read and drive it through one WebDriver session.
import assert from 'node:assert/strict';
import path from 'node:path';
import { sleep, waitFor } from './lib.mjs';
import { moved, snapshotTree, sorted } from './tree.mjs';

export function previewPage(app) {
  const $ = (css, prop = 'textContent') =>
    app.exec('const el = document.querySelector(arguments[0]); return el ? el[arguments[1]] : null;', [css, prop]);
  const $$ = (css, prop = 'textContent') =>
    app.exec('return [...document.querySelectorAll(arguments[0])].map((el) => el[arguments[1]]);', [css, prop]);
  // Clicks after the script has returned, so an alert the click opens cannot hold the script.
  const click = (css) =>
    app.exec('const el = document.querySelector(arguments[0]); setTimeout(() => el.click(), 0); return !!el;', [css]);
  const settled = () =>
    waitFor('the Preview to settle', () =>
      app.exec(`const s = document.querySelector('.screen-preview');
        return !!s && s.dataset.loading === 'false' && s.dataset.computing === 'false' && s.dataset.pending === 'false' &&
          s.dataset.checking !== 'true';`),
    30000);
  // The rows of the table as the page shows them.
  const rows = () =>
    app.exec(`return [...document.querySelectorAll('.preview-item')].map((item) => {
      const row = item.querySelector('.preview-row');
      return {
        id: item.dataset.id,
        // Whole, as the cells may show a path cut to fit.
        current: item.querySelector('.preview-current .preview-path').dataset.path,
        proposed: item.querySelector('.preview-proposed .preview-path').getAttribute('title'),
        tip: row.querySelector('.preview-proposed [title^="Status"], .preview-proposed .row-mark').getAttribute('title'),
        conflict: row.classList.contains('preview-row-conflict'),
        selected: row.querySelector('.switch').getAttribute('aria-checked') === 'true',
        // "named", "renamed" or "failed" beside the status; null for none.
        mark: [...(row.querySelector('.row-mark')?.classList ?? [])].find((c) => c !== 'row-mark')?.slice(9) ?? null,
        // A row with nothing to send (or sent) cannot be switched on.
        switchable: !row.querySelector('.switch').disabled,
        // Why only the row's own switch selects it, as the row says; null for most rows.
        reason: item.querySelector('.preview-reason')?.textContent ?? null,
        subs: [...item.querySelectorAll('.preview-sub')].map((s) => ({
          from: s.querySelector('.preview-sub-current .preview-path').getAttribute('title'),
          to: s.querySelector('.preview-sub-proposed .preview-path').getAttribute('title'),
          type: s.querySelector('.preview-sub-type').textContent,
          conflict: s.classList.contains('preview-sub-conflict'),
        })),
      };
    });`);
  // Home, then the server, the library and the show, one step at a time as a user goes: each
  // screen is drawn before the next is chosen.
  const open = async ({ token, server, library, show }) => {
    const steps = [
      ['window.__goto_home()'],
      ['window.__mq_frame.setToken(arguments[0])', token],
      ['window.__mq_frame.selectServer(arguments[0])', server],
      ['window.__mq_frame.selectLibrary(arguments[0])', library],
      ...(show ? [['window.__mq_frame.selectShow(arguments[0])', show]] : []),
    ];
    for (const [script, arg] of steps) {
      await app.exec(`${script}; return null;`, [arg]);
      await sleep(50);
    }
    await waitFor('the Preview', () => app.exec("return !!document.querySelector('.screen-preview');"));
    await settled();
  };
  // Selects every row of the page the page switch takes (not those left to their own switch),
  // applies them and checks that each file under `media` went where its row said and every other
  // stayed (`folder`: the library's folder under `media`, which the rows' paths are relative to).
  // Returns the rows as they were shown.
  const applyAll = async (media, folder, expectLeftOut = 0) => {
    const local = (p) => path.relative(media, path.join(media, folder, p));
    const start = snapshotTree(media);
    await click('.page-switch .switch');
    await waitFor('the page selected', async () => (await rows()).every((r) => r.selected || r.reason !== null));
    const shown = await rows();
    await click('.proceed');
    await waitFor('the summary', () => $('.summary-dialog'));
    await settled();
    assert.equal(await $('.summary-failed'), 'Operations failed: 0');
    if (expectLeftOut > 0) {
      assert.equal(await $('.summary-left-out'), `Left out (same file or same target as another selected operation): ${expectLeftOut}`);
    }
    await click('.summary-close');
    const moves = [];
    for (const r of shown.filter((row) => row.selected && !row.conflict)) {
      const [from, to] = [local(r.current), local(r.proposed)];
      if (from !== to) moves.push([from, to]);
      for (const s of r.subs) moves.push([path.relative(media, s.from), local(s.to)]);
    }
    assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(start.files, moves)));
    return shown;
  };
  return { $, $$, click, settled, rows, open, applyAll };
}
