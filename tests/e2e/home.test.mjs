// Home in the real window, inside the suite's network namespace: discovery over the loopback
// multicast route, Cancel, manual add, the Advanced Scan with live rows, the sign-in against the
// fake account service, where the token is kept for each choice, and a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex, mediaLibrary } from './fake.mjs';
import { Keyring } from './keyring.mjs';
import { App, appEnv, makeHome, settingsFile, sleep, stableScreenshot, startXvfb, waitFor, windows } from './lib.mjs';

const TITLE = (screen) => `Marquill \u2014 ${screen}`;
const PENDING = 'Plex login opened in your browser. Finish sign-in to continue\u2026';
const EXPIRED = 'Login session expired. Try again.';

// What Home shows.
const LOOK = `
  const q = (s) => document.querySelector(s);
  const all = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent);
  return {
    names: all('.server-entry .server-name > span:first-child'),
    addresses: all('.server-entry .server-address'),
    selected: q('.server-selected .server-address')?.textContent ?? null,
    busy: !!q('.discovering-overlay'),
    message: q('.home-message')?.textContent ?? null,
    pending: q('.signin-pending')?.textContent ?? null,
    expired: q('.signin-expired')?.textContent ?? null,
    auth: q('.logout-button') ? 'Logout' : q('.login-button') ? 'Login' : null,
    marks: [...document.querySelectorAll('.connected-mark')].map((e) => e.title),
    home: !!q('.screen-home'),
  };`;

// A host that takes the connection and never answers: reachable, not a media server.
function silentHost(host, port) {
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
    s.on('error', () => {});
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, host, () =>
      resolve({
        stop() {
          for (const s of sockets) s.destroy();
          server.close();
        },
      }),
    );
  });
}

// A plain web server that knows no identity: reachable, not a media server, and no TLS on its port.
function plainWebServer(host, port) {
  const server = http.createServer((req, res) => {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('Not Found');
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, host, () => resolve({ stop: () => server.close() }));
  });
}

function readSettings(home) {
  try {
    return JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
  } catch {
    return {};
  }
}

function editSettings(home, edit) {
  const doc = readSettings(home);
  edit(doc);
  fs.writeFileSync(settingsFile(home), JSON.stringify(doc));
}

describe('Home in the real window', () => {
  let x, home, keyring, env, app, fake, fake5, fake50, scanned, silent, plain, openerLog;
  const mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
  const look = () => app.exec(LOOK);
  const click = (css) => app.exec('document.querySelector(arguments[0]).click(); return null;', [css]);
  const type = (css, text) =>
    app.exec(
      `const el = document.querySelector(arguments[0]);
       el.value = arguments[1];
       el.dispatchEvent(new Event('input', { bubbles: true }));
       return null;`,
      [css, text],
    );
  const signInUrls = () =>
    fs.existsSync(openerLog)
      ? fs.readFileSync(openerLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).arg)
          .filter((u) => u.includes('/auth#?clientID='))
      : [];
  const until = (what, test, ms = 20000) =>
    waitFor(what, async () => {
      const s = await look();
      return test(s) && s;
    }, ms);

  async function restart(edit) {
    await app.stop();
    await waitFor('the application to end', () => app.exitStatus() !== null);
    if (edit) editSettings(home, edit);
    app = await App.start(env, { name: 'home' });
    await waitFor('the Home title', () => mainWindow()?.title === TITLE('Home'));
  }

  async function signIn() {
    await click('.login-button');
    await until('the sign-in', (s) => s.auth === 'Logout' && s.pending === null, 30000);
  }

  before(async () => {
    x = await startXvfb();
    home = makeHome('home');
    keyring = await Keyring.start(home);
    const media = path.join(home.root, 'media');
    fake = await FakePlex.start(mediaLibrary(media, { port: 32400, ssdp: true }), path.join(home.root, 'fake'));
    fake5 = await FakePlex.start({ host: '127.0.0.5', port: 32400, name: 'Five' }, path.join(home.root, 'fake5'));
    fake50 = await FakePlex.start({ host: '127.0.0.50', port: 32400, name: 'Fifty' }, path.join(home.root, 'fake50'));
    scanned = await FakePlex.start({ host: '127.0.0.2', port: 32400, name: 'Scan Plex' }, path.join(home.root, 'fake2'));
    silent = await silentHost('127.0.0.3', 32400);
    plain = await plainWebServer('127.0.0.6', 32400);
    openerLog = path.join(home.root, 'opener.log');
    env = appEnv(x.display, home, {
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
      MARQUILL_ACCOUNT_ORIGIN: fake.base,
      MARQUILL_SIGNIN_ORIGIN: fake.base,
      MARQUILL_EXTRA_CA_FILE: fake.caFile,
      MARQUILL_OPENER_LOG: openerLog,
    });
    app = await App.start(env, { name: 'home' });
  });

  after(async () => {
    await app?.stop();
    for (const f of [fake, fake5, fake50, scanned, silent, plain]) f?.stop();
    keyring?.stop();
    x?.stop();
  });

  it('lists the server found by SSDP, and the window keeps painting while discovery runs', async () => {
    const s = await until('the discovered servers', (v) => v.names.length === 2 && !v.busy);
    assert.deepEqual(s.names, ['Fake Plex', 'Local Plex']);
    assert.deepEqual(s.addresses, [fake.base, 'http://localhost:32400']);
    assert.equal(s.selected, fake.base);
    assert.equal(s.message, null);
    assert.equal(mainWindow().title, TITLE('Home'));

    // A CSS animation that restarts every 50 ms counts the frames the window draws; the times of
    // its restarts and of the overlay's coming and going are noted in the page.
    await app.exec(`
      const sheet = document.styleSheets[0];
      sheet.insertRule('@keyframes e2e-tick { from { width: 1px } to { width: 4px } }', sheet.cssRules.length);
      const el = document.createElement('div');
      el.id = 'e2e-ticker';
      el.style.cssText = 'position: fixed; right: 0; bottom: 0; height: 4px; background: #808080; animation: e2e-tick 50ms linear infinite;';
      window.__frames = [];
      el.addEventListener('animationiteration', () => window.__frames.push(performance.now()));
      document.body.appendChild(el);
      window.__busy = false;
      window.__busyLog = [];
      window.__busyWatch = new MutationObserver(() => {
        const busy = !!document.querySelector('.discovering-overlay');
        if (busy !== window.__busy) {
          window.__busy = busy;
          window.__busyLog.push(performance.now());
        }
      });
      window.__busyWatch.observe(document.body, { childList: true, subtree: true });
      return null;`);
    try {
      await sleep(300);
      await click('.discover-button');
      await waitFor('the discovery to end', () => app.exec('return window.__busyLog.length >= 2;'));
      const { duration, frames, gap } = await app.exec(`
        const [from, to] = window.__busyLog;
        const during = window.__frames.filter((t) => t > from && t < to);
        const points = [from, ...during, to];
        let gap = 0;
        for (let i = 1; i < points.length; i++) gap = Math.max(gap, points[i] - points[i - 1]);
        return { duration: to - from, frames: during.length, gap };`);
      // Discovery waits about 1.1 s for answers; a window held for that long draws nothing. The
      // pause is measured against the discovery's own length, not a fixed time: a loaded machine
      // may pause a window that is not held for a second too.
      assert.ok(duration >= 1000, `discovery took ${duration} ms`);
      assert.ok(frames >= 2 && gap < duration, `${frames} frames in ${duration} ms, longest pause ${gap} ms`);
    } finally {
      await app.exec("window.__busyWatch.disconnect(); document.getElementById('e2e-ticker').remove(); return null;");
    }
  });

  it('Cancel during a discovery hides the overlay at once, and its late answer changes nothing', async () => {
    await click('.clear-list');
    assert.deepEqual((await look()).names, []);
    await click('.discover-button');
    await until('the overlay', (v) => v.busy, 5000);
    const hidden = await app.exec(`
      document.querySelector('.discovery-cancel').click();
      return !document.querySelector('.discovering-overlay');`);
    assert.equal(hidden, true);
    // The discovery's answer comes after about 1.1 s; it must not fill the list nor complain.
    await sleep(2500);
    const s = await look();
    assert.deepEqual(s.names, []);
    assert.equal(s.message, null);
    assert.equal(s.busy, false);

    await click('.discover-button');
    const back = await until('the servers again', (v) => v.names.length === 2 && !v.busy);
    assert.equal(back.selected, fake.base);
  });

  it('signs in: one sign-in page, the pending box, then Logout, with the token in the keyring', async () => {
    // The account service holds the PIN unconfirmed until the screenshots are taken.
    await fake.script({ method: 'GET', path: '/api/v2/pins/*', status: 200, body: '{"id":4242,"code":"E2E1","authToken":null}', times: 100000 });
    await click('.login-button');
    const pending = await until('the pending box', (v) => v.pending !== null);
    assert.equal(pending.pending, PENDING);
    assert.equal(pending.auth, 'Login');
    await waitFor('the sign-in page', () => signInUrls().length === 1);
    assert.ok(signInUrls()[0].startsWith(`${fake.base}/auth#?clientID=`));

    assert.ok((await stableScreenshot(x.display, mainWindow(), 'home-dark-signin-pending.png')) > 16);
    await click('.theme-button');
    await waitFor('the light theme', () => app.exec('return document.documentElement.className === "light";'));
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'home-light-signin-pending.png', { changedFrom: 'home-dark-signin-pending.png' })) > 16);
    await click('.theme-button');

    await fake.clearScript();
    const done = await until('the sign-in', (v) => v.auth === 'Logout', 30000);
    assert.equal(done.pending, null);
    assert.deepEqual(done.marks, ['Plex account connected', 'Plex account connected']);
    assert.equal(signInUrls().length, 1);
    await waitFor('the token in the keyring', () => keyring.token() === 'e2e-token');
    assert.equal(readSettings(home).auth?.plexToken ?? null, null);
  });

  it('adds a server by hand and selects the typed host, not a longer address that contains it', async () => {
    await type('.manual-input', '127.0.0.50');
    await click('.manual-add');
    let s = await until('the first manual add', (v) => v.addresses.includes('http://127.0.0.50:32400') && !v.busy);
    assert.equal(s.selected, 'http://127.0.0.50:32400');
    await type('.manual-input', '127.0.0.5');
    await click('.manual-add');
    s = await until('the second manual add', (v) => v.addresses.includes('http://127.0.0.5:32400') && !v.busy);
    assert.deepEqual(s.addresses, [fake.base, 'http://localhost:32400', 'http://127.0.0.50:32400', 'http://127.0.0.5:32400']);
    assert.deepEqual(s.names.slice(2), ['Plex (127.0.0.50)', 'Plex (127.0.0.5)']);
    assert.equal(s.selected, 'http://127.0.0.5:32400');
    assert.equal(s.message, null);
    const saved = await waitFor('the saved selection', () => {
      const d = readSettings(home).discovery;
      return d?.lastSelectedAddress === 'http://127.0.0.5:32400' && d;
    });
    assert.equal(saved.servers.length, 4);
  });

  it('Advanced Scan shows the three statuses live and the found server joins the list', async () => {
    await click('.scan-button');
    await type('.scan-port', ' 32400 ');
    await type('.scan-hosts', '127.0.0.2, 127.0.0.3  127.0.0.4 127.0.0.6');
    // Every change of the table, and whether the scan was still running then.
    await app.exec(`
      window.__scanLog = [];
      new MutationObserver(() => {
        const rows = [...document.querySelectorAll('.scan-row')].map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent));
        window.__scanLog.push({ running: !!document.querySelector('.scan-running'), rows });
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      return null;`);
    await click('.scan-ok');
    await waitFor('the scan to end', () => app.exec("return !!document.querySelector('.scan-results') && !document.querySelector('.scan-running');"));
    const log = await app.exec('return window.__scanLog;');
    const live = log.filter((e) => e.running && e.rows.length > 0);
    assert.ok(live.length > 0, `rows shown while the scan ran: ${JSON.stringify(log)}`);
    const rows = log.at(-1).rows;
    assert.deepEqual(rows.map(([ip, status]) => [ip, status]), [
      ['127.0.0.2', 'Plex found'],
      ['127.0.0.3', 'Reached, not Plex'],
      ['127.0.0.4', 'No response'],
      ['127.0.0.6', 'Reached, not Plex'],
    ]);
    assert.equal(rows[0][2], 'Scan Plex');
    assert.notEqual(rows[1][2], '');
    // The web server's port under https fails the handshake: a reached host, and said so.
    assert.equal(rows[3][2], 'The secure connection could not be set up (certificate or TLS failure).');
    for (const [, status, details] of rows) {
      if (status === 'Reached, not Plex') assert.doesNotMatch(details, /nothing accepted/i);
    }
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'home-advanced-scan.png')) > 16);

    await click('.results-close');
    const s = await look();
    assert.deepEqual(s.names.at(-1), 'Scan Plex');
    assert.equal(s.addresses.at(-1), 'http://127.0.0.2:32400');
    assert.equal(s.selected, 'http://127.0.0.5:32400');
  });

  it('a restart restores list, selection and token, and Continue goes straight on', async () => {
    const before = (await look()).addresses;
    await restart();
    // Read before the new discovery (350 ms after showing, then about 1.1 s) replaces the list,
    // and Continue pressed in the same turn, so the entry read is the one it opens.
    const s = await until('the restored list', (v) => v.names.length === before.length && v.auth === 'Logout', 1200);
    assert.deepEqual(s.addresses, before);
    const pressed = await app.exec(`
      const selected = document.querySelector('.server-selected .server-address').textContent;
      document.querySelector('.continue-button').click();
      return selected;`);
    assert.equal(pressed, 'http://127.0.0.5:32400');
    await waitFor('the Libraries screen', () => mainWindow()?.title === TITLE('Libraries'));
    assert.deepEqual(await app.exec('return window.__mq_frame.state().server;'), {
      name: 'Plex (127.0.0.5)', address: 'http://127.0.0.5:32400', machineIdentifier: null, owned: null,
    });
    assert.equal(signInUrls().length, 1);
    await app.exec('window.__goto_home(); return null;');
    await waitFor('Home', () => mainWindow()?.title === TITLE('Home'));
  });

  it('keeps the typed https address of a host discovery lists over http, also after a restart; an address nothing answers keeps nothing', async () => {
    const typedHttps = 'https://127.0.0.1:32400';
    const typedKept = () => (readSettings(home).discovery?.typedServers ?? []).map((s) => s.address);
    await until('discovery', (v) => v.addresses.includes(fake.base) && !v.busy);
    await type('.manual-input', typedHttps);
    await click('.manual-add');
    let s = await until('the typed server', (v) => v.addresses.includes(typedHttps) && !v.busy);
    assert.equal(s.selected, typedHttps);
    assert.equal(s.message, null);
    assert.equal(s.names[s.addresses.indexOf(typedHttps)], 'Plex (127.0.0.1)');
    await waitFor('the kept typed server', () => typedKept().includes(typedHttps));
    assert.ok(!typedKept().includes(fake.base), `${typedKept()} holds the discovered ${fake.base}`);

    const before = typedKept();
    await type('.manual-input', '127.0.0.9');
    await click('.manual-add');
    s = await until('the refusal', (v) => v.message !== null && !v.busy);
    assert.equal(s.message, 'Could not reach the provided server. Check address and try again.');
    assert.equal(s.selected, typedHttps);
    // Quick commands run in order: once this one answers, a save the add made has landed.
    await app.invoke('get_settings');
    assert.deepEqual(typedKept(), before);

    await restart();
    // Through the restore and the discovery that follows it.
    await until('the discovery', (v) => v.busy, 10000);
    s = await until('the list after discovery', (v) => !v.busy && v.addresses.includes(typedHttps));
    assert.equal(s.selected, typedHttps);
    assert.ok(s.addresses.includes(fake.base));
    await click('.continue-button');
    await waitFor('the Libraries screen', () => mainWindow()?.title === TITLE('Libraries'));
    assert.equal((await app.exec('return window.__mq_frame.state().server;')).address, typedHttps);
    await app.exec('window.__goto_home(); return null;');
    await waitFor('Home', () => mainWindow()?.title === TITLE('Home'));
  });

  it('keeps the token in settings.json with the choice "file", and restores it from there', async () => {
    await click('.logout-button');
    await until('Login', (v) => v.auth === 'Login');
    assert.equal(keyring.token(), null);
    await restart((doc) => {
      doc.ui ??= {};
      doc.ui.general ??= {};
      doc.ui.general.authPersistence = 'file';
    });
    assert.equal((await until('Home', (v) => v.home)).auth, 'Login');
    await signIn();
    await waitFor('the token in settings.json', () => readSettings(home).auth?.plexToken === 'e2e-token');
    assert.equal(keyring.token(), null);
    await restart();
    await until('the restored token', (v) => v.auth === 'Logout');
  });

  it('keeps the token nowhere with "none"; Logout still clears the keyring entry and auth.plexToken', async () => {
    await restart((doc) => {
      doc.ui.general.authPersistence = 'none';
      doc.auth = { plexToken: 'left-by-file' };
    });
    // A copy in the document is not taken up with this choice.
    assert.equal((await until('Home', (v) => v.home)).auth, 'Login');
    await sleep(500);
    assert.equal((await look()).auth, 'Login');
    await signIn();
    await sleep(500);
    assert.equal(keyring.token(), null);
    assert.equal(readSettings(home).auth.plexToken, 'left-by-file');

    keyring.store('stale');
    await click('.logout-button');
    await until('Login', (v) => v.auth === 'Login');
    await waitFor('auth.plexToken cleared', () => readSettings(home).auth?.plexToken === null);
    assert.equal(keyring.token(), null);

    // Signed in again, then restarted: nothing brings the token back.
    await signIn();
    await restart();
    await until('Home', (v) => v.home && v.names.length > 0);
    await sleep(500);
    assert.equal((await look()).auth, 'Login');
  });

  it('shows the expired box when the account service no longer knows the PIN', async () => {
    await fake.script({ method: 'GET', path: '/api/v2/pins/*', status: 404, body: 'Not Found', times: 100000 });
    try {
      await click('.login-button');
      const s = await until('the expired box', (v) => v.expired !== null, 30000);
      assert.equal(s.expired, EXPIRED);
      assert.equal(s.pending, null);
      assert.equal(s.auth, 'Login');
    } finally {
      await fake.clearScript();
    }
  });
});
