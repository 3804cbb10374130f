// A batch whose files all moved while the data folder's disk had no room left for its finished
// rollback log, through the real window: the page is told what was done (the operations applied,
// the log's failure among the errors, the log not saved and the batch still undoable), shows the
// summary and marks the rows sent, and undo brings every file back from the journal the batch
// kept. The log folder is a small tmpfs of its own, mounted in a mount namespace this file makes
// for itself.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import {
  App, appEnv, inOwnMountNamespace, makeHome, runInOwnMountNamespace, stableScreenshot, startXvfb, waitFor, windows,
  writeSettings,
} from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { moved, snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-1';
const TOKEN = 'e2e-token';
const SERVER_ROOT = '/srv/media';
const FILMS = 25;
// Room for the journal of 25 operations, not for the finished log after it.
const FREE_BYTES = 16 * 1024;

if (!inOwnMountNamespace) {
  // The runner gives a network namespace, not a mount namespace: this file runs itself again
  // inside one of its own, so the tmpfs is seen by nothing else on the machine.
  describe('a full data disk', () => {
    it('runs in a mount namespace of its own', () => {
      runInOwnMountNamespace(import.meta.filename);
    });
  });
} else {
  describe('a batch whose rollback log finds a full disk', () => {
    let x, home, fake, app, media, logs, films;
    const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
    let $, $$, click, settled, rows;

    before(async () => {
      x = await startXvfb();
      home = makeHome('full-data-disk');
      media = path.join(home.root, 'media');
      const items = [];
      for (let i = 1; i <= FILMS; i++) {
        const n = String(i).padStart(2, '0');
        uniqueFile(media, `Films/film.${n}.${2000 + i}.mkv`);
        items.push({ ratingKey: String(100 + i), title: `Film ${n}`, year: 2000 + i, file: `${SERVER_ROOT}/Films/film.${n}.${2000 + i}.mkv` });
      }
      films = { key: '1', type: 'movie', title: 'Films', roots: [`${SERVER_ROOT}/Films`] };
      fake = await FakePlex.start(
        { name: 'Fake Plex', machineIdentifier: MACHINE, tokens: [TOKEN], sections: [{ ...films, items }] },
        home.root,
      );
      writeSettings(home, {
        pathMappings: [{ server_id: MACHINE, plex_root: `${SERVER_ROOT}/Films`, local_root: path.join(media, 'Films') }],
        ui: { general: { theme: 'dark' } },
      });
      // The log folder on a tmpfs with FREE_BYTES left.
      logs = path.join(home.XDG_DATA_HOME, 'logs');
      fs.mkdirSync(logs, { recursive: true });
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', logs]);
      const filler = fs.openSync(path.join(logs, '.filler'), 'w');
      const block = Buffer.alloc(4096, 120);
      try {
        for (;;) fs.writeSync(filler, block);
      } catch (err) {
        assert.equal(err.code, 'ENOSPC');
      }
      fs.ftruncateSync(filler, fs.fstatSync(filler).size - FREE_BYTES);
      fs.closeSync(filler);

      app = await App.start(appEnv(x.display, home), { name: 'full-data-disk' });
      ({ $, $$, click, settled, rows } = previewPage(app));
      await previewPage(app).open({
        token: TOKEN,
        server: { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true },
        library: films,
      });
    });

    after(async () => {
      await app?.stop();
      fake?.stop();
      x?.stop();
      try {
        execFileSync('umount', [logs]);
      } catch {}
    });

    it('answers what was done, shows the summary, marks the rows sent, and undo restores every file', async () => {
      const start = snapshotTree(media);
      const shown = await rows();
      assert.equal(shown.length, FILMS);
      await click('.page-switch .switch');
      await waitFor('the page selected', async () => (await rows()).every((r) => r.selected));
      await click('.proceed');

      // Not "Failed to apply renames": the batch is told as done, the log's failure with it.
      const told = await app.acceptAlert(60000);
      assert.match(told, new RegExp(`^Applied ${FILMS} operations`));
      assert.ok(told.includes('Failed to write rollback log: No space left on device (os error 28)'), told);
      assert.ok(!told.startsWith('Failed to apply renames'), told);
      // The log named was not saved, and the words say so, and that Undo still works.
      assert.ok(!told.includes('Rollback log saved to'), told);
      const logLines = told.split('\n').slice(2, 4);
      assert.match(logLines[0], /^The rollback log could not be saved to: .*\/rollback_\d+\.json$/, told);
      assert.equal(logLines[1], 'This batch can still be undone with "↶ Undo".', told);

      await waitFor('the summary', () => $('.summary-dialog'));
      await settled();
      assert.equal(await $('.summary-applied'), `Operations applied: ${FILMS}`);
      assert.equal(await $('.summary-failed'), 'Operations failed: 0');
      assert.match(await $('.summary-log'), /^The rollback log could not be saved to: .*This batch can still be undone with "↶ Undo"\.$/s);
      const logPath = await $('.summary-log-path');
      assert.equal(path.dirname(logPath), logs);
      assert.match(path.basename(logPath), /^rollback_\d+\.json$/);
      const films = (p) => path.relative(media, path.join(media, 'Films', p));
      const moves = shown.map((r) => [films(r.current), films(r.proposed)]);
      assert.deepEqual(sorted(snapshotTree(media).files), sorted(moved(start.files, moves)));
      // The journal stays beside the empty log for undo.
      const journal = fs.readdirSync(logs).filter((n) => n.endsWith('.json.journal'));
      assert.equal(journal.length, 1);
      assert.ok((await stableScreenshot(x.display, mainWindow(), 'full-data-disk-summary-dark.png')) > 16);
      await click('.theme-button');
      await waitFor('the light theme', () => app.exec("return document.documentElement.classList.contains('light');"));
      assert.ok((await stableScreenshot(x.display, mainWindow(), 'full-data-disk-summary-light.png')) > 16);
      await click('.summary-close');
      await waitFor('the summary closed', async () => (await $('.summary-dialog')) === null);

      // The rows went: none is offered again.
      assert.equal((await $$('.preview-row-sent')).length, FILMS);
      assert.ok((await rows()).every((r) => !r.selected));
      assert.ok((await stableScreenshot(x.display, mainWindow(), 'full-data-disk-rows-light.png')) > 16);

      await click('.undo');
      await waitFor('the confirmation', () => $('.undo-dialog'));
      await click('.undo-confirm');
      assert.equal(await app.acceptAlert(60000), `Successfully undid ${FILMS} operations.`);
      await settled();
      assert.deepEqual(sorted(snapshotTree(media).files), sorted(start.files));
      assert.deepEqual(fs.readdirSync(logs).filter((n) => n.startsWith('rollback_')), []);
    });
  });
}
