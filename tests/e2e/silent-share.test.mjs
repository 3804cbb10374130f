// A library whose local folder lies on a share that stopped answering, through the real window:
// the share is a bindfs mount whose daemon is stopped, so every stat of it waits for as long as
// the daemon stays stopped. The tile says "Not answering", Save in the mapping dialog says it is
// testing and then asks as for a missing folder, and the Preview's header says it while its rows
// stay out of reach; nothing waits on the share without a word, and the answers that come once
// the share wakes up change nothing. The mount lives in a mount namespace this file makes for
// itself; without FUSE (or bindfs, or root) the test is skipped with a message.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex } from './fake.mjs';
import {
  App, appEnv, inOwnMountNamespace, makeHome, runInOwnMountNamespace, settingsFile, sleep, stableScreenshot, startXvfb,
  waitFor, windows, writeSettings,
} from './lib.mjs';
import { previewPage } from './preview-page.mjs';
import { snapshotTree, sorted, uniqueFile } from './tree.mjs';

const MACHINE = 'fake-machine-1';
const TOKEN = 'e2e-token';
const SERVER_ROOT = '/srv/media';
const FILMS = 6;

// Why this machine cannot make the stopped share, or null when it can.
function cannotMount() {
  if (!fs.existsSync('/dev/fuse')) return '/dev/fuse is missing';
  if (spawnSync('sh', ['-c', 'command -v bindfs']).status !== 0) return 'bindfs is not installed (Debian packages bindfs and fuse3)';
  if (process.getuid() !== 0) return 'a FUSE mount in a mount namespace of its own needs root here';
  if (spawnSync('unshare', ['-m', 'true']).status !== 0) return 'no mount namespace can be made here';
  return null;
}

if (!inOwnMountNamespace) {
  const why = cannotMount();
  if (why) process.stderr.write(`silent-share: skipped: ${why}\n`);
  describe('a share that does not answer', () => {
    it('runs in a mount namespace of its own', { skip: why ?? false }, () => {
      runInOwnMountNamespace(import.meta.filename);
    });
  });
} else {
  describe('a library on a share whose server stopped answering', () => {
    let x, home, fake, app, backing, share, daemon, films, start;
    const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
    let $, $$, click, rows, settled;
    const tile = (key) => `.library-tile[data-key="${key}"]`;
    const shot = async (name) => assert.ok((await stableScreenshot(x.display, mainWindow(), name)) > 16, name);
    const theme = async (wanted) => {
      while (!(await app.exec('return document.documentElement.classList.contains(arguments[0]);', [wanted]))) {
        await click('.theme-button');
        await sleep(100);
      }
    };

    // The daemon goes on and the mount goes, whatever the test did: a stopped daemon left behind
    // would hold every process that touches the mount.
    const letGo = () => {
      if (!daemon || daemon.exitCode !== null) return;
      try {
        process.kill(daemon.pid, 'SIGCONT');
      } catch {}
      try {
        execFileSync('umount', [share], { stdio: 'ignore' });
      } catch {
        try {
          execFileSync('umount', ['-l', share], { stdio: 'ignore' });
        } catch {}
      }
      try {
        daemon.kill('SIGTERM');
      } catch {}
    };
    process.on('exit', letGo);

    before(async () => {
      x = await startXvfb();
      home = makeHome('silent-share');
      backing = path.join(home.root, 'backing');
      share = path.join(home.root, 'share');
      const local = path.join(home.root, 'local');
      const items = [];
      for (let i = 1; i <= FILMS; i++) {
        const n = String(i).padStart(2, '0');
        uniqueFile(backing, `Films/film.${n}.${2000 + i}.mkv`);
        items.push({ ratingKey: String(100 + i), title: `Film ${n}`, year: 2000 + i, file: `${SERVER_ROOT}/Films/film.${n}.${2000 + i}.mkv` });
      }
      uniqueFile(local, 'Shorts/short.01.mkv');
      films = { key: '1', type: 'movie', title: 'Films', roots: [`${SERVER_ROOT}/Films`] };
      const shorts = {
        key: '2', type: 'movie', title: 'Shorts', roots: [`${SERVER_ROOT}/Shorts`],
        items: [{ ratingKey: '201', title: 'Short', year: 2020, file: `${SERVER_ROOT}/Shorts/short.01.mkv` }],
      };
      fake = await FakePlex.start(
        { name: 'Fake Plex', machineIdentifier: MACHINE, tokens: [TOKEN], sections: [{ ...films, items }, shorts] },
        home.root,
      );
      writeSettings(home, {
        pathMappings: [
          { server_id: MACHINE, plex_root: `${SERVER_ROOT}/Films`, local_root: path.join(share, 'Films') },
          { server_id: MACHINE, plex_root: `${SERVER_ROOT}/Shorts`, local_root: path.join(local, 'Shorts') },
        ],
        ui: { general: { theme: 'dark' } },
      });
      // In the foreground so that its process is known; with nothing cached, so every stat
      // reaches it.
      start = snapshotTree(backing);
      fs.mkdirSync(share);
      daemon = spawn('bindfs', ['-f', '-o', 'attr_timeout=0,entry_timeout=0,negative_timeout=0', backing, share], {
        stdio: 'inherit',
      });
      await waitFor('the share mounted', () => spawnSync('mountpoint', ['-q', share]).status === 0, 10000);

      app = await App.start(appEnv(x.display, home), { name: 'silent-share' });
      ({ $, $$, click, rows, settled } = previewPage(app));
      await waitFor('Home', () => $('.screen-home'));
      // The server stops answering.
      process.kill(daemon.pid, 'SIGSTOP');
    });

    after(async () => {
      letGo();
      await app?.stop();
      fake?.stop();
      x?.stop();
    });

    it('tells it on the tile, in the dialog and in the Preview, and the late answers change nothing', async () => {
      const server = { name: 'Fake Plex', address: fake.base, machineIdentifier: MACHINE, owned: true };
      await app.exec('window.__mq_frame.setToken(arguments[0]); window.__mq_frame.selectServer(arguments[1]); return null;', [
        TOKEN, server,
      ]);
      await waitFor('the tiles', () => $(`${tile('2')} .badge`));
      await waitFor('the tile of the silent share', async () => (await $(`${tile('1')} .badge`)) === 'Not answering', 30000);
      assert.equal(await $(`${tile('2')} .badge`), 'Mapped');
      assert.match(await $(`${tile('1')} .badge`, 'title'), /did not answer in time/);
      await shot('silent-share-tiles-dark.png');
      await theme('light');
      await shot('silent-share-tiles-light.png');

      // Save tests the folders, saying so, then asks; No keeps the dialog and stores nothing.
      const settings = fs.readFileSync(settingsFile(home), 'utf8');
      await click('.map-paths');
      await waitFor('the dialog filled', async () => (await $('.mapping-input', 'value')) !== '');
      await click('.mapping-save');
      const asked = await app.dismissAlert(30000);
      assert.equal(
        asked,
        `${path.join(share, 'Films')} did not answer in time (a network share that stopped answering?). Save anyway?`,
      );
      await waitFor('the marks', async () => (await $$('.mapping-row .mark')).length === 2);
      assert.deepEqual(await $$('.mapping-row .mark'), ['Not answering', 'OK']);
      assert.equal(await $('.mapping-row .mapping-details'), 'local_root did not answer within 5 s');
      assert.equal(await $('.mapping-save', 'disabled'), false);
      assert.notEqual(await $('.mapping-dialog'), null);
      assert.equal(fs.readFileSync(settingsFile(home), 'utf8'), settings);
      await shot('silent-share-dialog-light.png');
      await theme('dark');
      await shot('silent-share-dialog-dark.png');
      await click('.mapping-close');
      await waitFor('the dialog closed', async () => (await $('.mapping-dialog')) === null);

      // The library can be opened: the Preview's header says the same, its rows cannot be
      // selected, and nothing stays busy on the share.
      await click(`${tile('1')} .library-open`);
      await waitFor('the Preview', () => $('.screen-preview'));
      const said =
        `Local folder not answering: ${path.join(share, 'Films')} did not answer in time ` +
        '(a network share that stopped answering?); renames there would wait for it.';
      await waitFor('the header note', async () => (await $('.preview-folder-silent')) === said, 30000);
      await waitFor('the rows', async () => (await rows()).length === FILMS, 30000);
      await settled();
      const shown = await rows();
      assert.ok(shown.every((r) => r.mark === 'unreachable' && !r.switchable), JSON.stringify(shown));
      assert.equal(await $('.load-more', 'disabled'), false);
      await shot('silent-share-preview-dark.png');
      await theme('light');
      await shot('silent-share-preview-light.png');

      // The server answers again: the stuck questions come back, and nothing the user sees
      // changes until the user asks again.
      process.kill(daemon.pid, 'SIGCONT');
      const answer = await app.exec(
        'return window.__mq.invoke("test_mapping", {serverId: "s", plexRoot: "/p", localRoot: arguments[0]});',
        [path.join(share, 'Films')],
      );
      assert.equal(answer.ok, true);
      await sleep(500);
      assert.equal(await $('.preview-folder-silent'), said);
      assert.deepEqual(await rows(), shown);
      // No file was touched.
      assert.deepEqual(sorted(snapshotTree(backing).files), sorted(start.files));
    });
  });
}
