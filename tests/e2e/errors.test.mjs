// Failures of the library listing in the real window: a server answering 503 with an HTML page, a
// connection dropped without an answer, and a token the server refuses. Each shows one readable
// line (the whole text under "Details" and in the event log), in both themes; the refused token
// leads to a new sign-in from the Libraries screen itself.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex, mediaLibrary } from './fake.mjs';
import { Keyring } from './keyring.mjs';
import { App, appEnv, makeHome, stableScreenshot, startXvfb, waitFor, windows } from './lib.mjs';

const TOKEN = 'e2e-token';
const title = (screen) => `Marquill \u2014 ${screen}`;
const PAGE_500 = '<html><head><title>500</title></head><body><h1>Internal Server Error</h1><pre>Traceback (most recent call last): ...</pre></body></html>';
const PAGE_503 =
  '<html><head><title>503 Service Unavailable</title></head><body><h1>Service Unavailable</h1>' +
  '<p>The server is temporarily unable to service your request due to maintenance downtime.</p><hr><address>proxy</address></body></html>';

describe('failures of the library listing', () => {
  let x, home, keyring, fake, app, mainWindow, openerLog;
  const $ = (css, prop = 'textContent') =>
    app.exec(`const el = document.querySelector(arguments[0]); return el ? el[arguments[1]] : null;`, [css, prop]);
  const click = (css) => app.exec('document.querySelector(arguments[0]).click(); return null;', [css]);
  const windowTitle = (expected) => waitFor(`the title ${expected}`, () => mainWindow()?.title === expected, 10000);
  const errorLine = () => waitFor('the error line', () => $('.load-error .error-line'), 30000);
  const eventLog = () => {
    const file = path.join(home.XDG_DATA_HOME, 'logs', 'error.log');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  };

  // Libraries shown afresh for the fake server, with `token` as the account token.
  async function openLibraries(token) {
    if (mainWindow()?.title !== title('Home')) {
      await click('.back-button');
      await windowTitle(title('Home'));
    }
    await app.exec('window.__mq_frame.setToken(arguments[0]); window.__mq_frame.selectServer(arguments[1]); return null;', [
      token, { name: 'Fake Plex', address: fake.base, machineIdentifier: 'fake-machine-1', owned: true },
    ]);
    await windowTitle(title('Libraries'));
  }

  // The screen in the dark theme, then in the light one (with Details open), then dark again.
  async function bothThemes(name, details = '.load-error .error-details') {
    await app.exec('document.activeElement?.blur(); return null;');
    assert.ok((await stableScreenshot(x.display, mainWindow(), `errors-${name}-dark.png`)) > 16);
    await click('.theme-button');
    await waitFor('the light theme', () => app.exec('return document.documentElement.className === "light";'));
    await app.exec('const d = document.querySelector(arguments[0]); if (d) d.open = true; return null;', [details]);
    assert.ok(
      (await stableScreenshot(x.display, mainWindow(), `errors-${name}-light.png`, { changedFrom: `errors-${name}-dark.png` })) > 16,
    );
    await app.exec('const d = document.querySelector(arguments[0]); if (d) d.open = false; return null;', [details]);
    await click('.theme-button');
    await waitFor('the dark theme', () => app.exec('return document.documentElement.className === "dark";'));
  }

  before(async () => {
    x = await startXvfb();
    home = makeHome('errors');
    keyring = await Keyring.start(home);
    fake = await FakePlex.start(mediaLibrary(path.join(home.root, 'media')), path.join(home.root, 'fake'));
    openerLog = path.join(home.root, 'opener.log');
    const env = appEnv(x.display, home, {
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
      MARQUILL_ACCOUNT_ORIGIN: fake.base,
      MARQUILL_SIGNIN_ORIGIN: fake.base,
      MARQUILL_EXTRA_CA_FILE: fake.caFile,
      MARQUILL_OPENER_LOG: openerLog,
    });
    app = await App.start(env, { name: 'errors' });
    mainWindow = () => windows(x.display).find((w) => w.mapped && w.width > 100);
    await windowTitle(title('Home'));
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    keyring?.stop();
    x?.stop();
  });

  it('a PIN request answered 500 with an HTML page shows its status line on Home, not the page', async () => {
    await fake.script({ method: 'POST', path: '/api/v2/pins', status: 500, body: PAGE_500, contentType: 'text/html', times: 1 });
    // A discovery starting afterwards would clear the message: the one Home starts on showing
    // (which finds nothing here) ends first.
    await waitFor('the first discovery', async () => (await $('.home-message'))?.startsWith('No Plex servers found.'), 15000);
    await click('.login-button');
    const message = await waitFor('the message', () => $('.home-message'), 15000);
    assert.equal(message, 'HTTP 500 Internal Server Error \u2014 the Plex account service ran into an error of its own.');
    assert.match(await $('.home-message-details .error-full'), /^create pin http 500 Internal Server Error: <html>/);
    await bothThemes('home-pin', '.home-message-details');
    await fake.clearScript();
  });

  it('a 503 with an HTML page reads as its status line and a reason; the page is under Details', async () => {
    await fake.script({ method: 'GET', path: '/library/sections*', status: 503, body: PAGE_503, contentType: 'text/html', times: 100000 });
    await openLibraries(TOKEN);
    assert.equal(
      await errorLine(),
      'Error: HTTP 503 Service Unavailable \u2014 the server is not available right now; try again shortly.',
    );
    assert.equal(await $('.sign-in-again-button'), null);
    assert.match(await $('.load-error .error-full'), /^HTTP 503 Service Unavailable: <html>/);
    assert.equal(await $('.load-error .error-details', 'open'), false);
    assert.match(eventLog(), /HTTP 503 Service Unavailable: <html>/);
    await bothThemes('503');
    await fake.clearScript();
  });

  it('a connection dropped without an answer says the server could not be reached, without the request dump', async () => {
    await fake.script({ method: 'GET', path: '/library/sections*', closeSilently: true, times: 100000 });
    await openLibraries(TOKEN);
    const line = await errorLine();
    assert.match(line, /^Error: Could not reach the server: [a-z]/);
    assert.doesNotMatch(line, /Failure \{|X-Plex-Token|https?:\/\//);
    assert.match(await $('.load-error .error-full'), /Failure \{ kind: /);
    assert.match(eventLog(), /libraries request error: Failure \{ kind: /);
    await bothThemes('dropped');
    await fake.clearScript();
  });

  it('a failed "Sign in again" says once that the account service failed, each Details toggle saying whose it is', async () => {
    await openLibraries('revoked-token');
    await errorLine();
    await fake.script({ method: 'POST', path: '/api/v2/pins', status: 500, body: PAGE_500, contentType: 'text/html', times: 1 });
    try {
      await click('.sign-in-again-button');
      const line = await waitFor('the sign-in failure', () => $('.sign-in-again-note.error-line'), 15000);
      assert.equal(line, 'Sign-in failed: HTTP 500 Internal Server Error \u2014 the Plex account service ran into an error of its own.');
      assert.deepEqual(
        await app.exec("return [...document.querySelectorAll('.load-error details > summary')].map((s) => s.textContent);"),
        ['Details', 'Sign-in details'],
      );
      assert.match(await $('.sign-in-again-details .error-full'), /^create pin http 500 Internal Server Error: <html>/);
      await bothThemes('sign-in-failed', '.sign-in-again-details');
    } finally {
      await fake.clearScript();
    }
  });

  it('a refused token says sign-in is needed, and "Sign in again" signs in and lists the libraries', async () => {
    await fake.clearRequests();
    await openLibraries('revoked-token');
    assert.equal(
      await errorLine(),
      'Error: HTTP 401 Unauthorized \u2014 sign-in is needed: the server did not accept the account token.',
    );
    assert.equal(await $('.sign-in-again-button'), 'Sign in again');
    await bothThemes('revoked');

    await click('.sign-in-again-button');
    await waitFor('the sign-in page', () => fs.existsSync(openerLog) && fs.readFileSync(openerLog, 'utf8').includes('/auth#?clientID='), 15000);
    await waitFor('the libraries', async () => (await app.exec("return document.querySelectorAll('.library-tile').length;")) === 3, 30000);
    assert.equal(await $('.load-error'), null);
    const sections = (await fake.requests()).filter((r) => r.path.startsWith('/library/sections'));
    assert.ok(sections.some((r) => r.headers.some(([k, v]) => k === 'X-Plex-Token' && v === TOKEN)));
    await waitFor('the new token in the keyring', () => keyring.token() === TOKEN);
    assert.ok((await stableScreenshot(x.display, mainWindow(), 'errors-revoked-signed-in.png', { changedFrom: 'errors-revoked-dark.png' })) > 16);
  });
});
