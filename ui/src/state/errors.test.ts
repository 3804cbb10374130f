import { describe, expect, it } from 'vitest';
import { plainLine, readableError, readableSignInError, shortProbeDetails, SUMMARY_MAX } from './errors';

const PAGE_503 =
  '<html><head><title>503 Service Unavailable</title><style>body{color:red}</style></head>' +
  '<body><h1>Service Unavailable</h1><p>The server is temporarily unable to service your request.</p></body></html>';
const DROPPED =
  'libraries request error: Failure { kind: Request, url: "https://localhost:32400/library/sections/?X-Plex-Token=<redacted>", ' +
  'detail: "Empty reply from server" } @ https://localhost:32400/library/sections/?X-Plex-Token=<redacted> | blocking fallback also failed';

describe('readableError', () => {
  it.each([
    [
      `HTTP 503 Service Unavailable: ${PAGE_503}`,
      'HTTP 503 Service Unavailable \u2014 the server is not available right now; try again shortly.',
      false,
    ],
    [
      `create pin http 500 Internal Server Error: ${PAGE_503}`,
      'HTTP 500 Internal Server Error \u2014 the server ran into an error of its own.',
      false,
    ],
    [
      'HTTP 401 Unauthorized: <html><body>401</body></html>',
      'HTTP 401 Unauthorized \u2014 sign-in is needed: the server did not accept the account token.',
      true,
    ],
    [
      'blocking libraries request error: HTTP status client error (401 Unauthorized) for url (https://h/library/sections) \u2014 server https://h',
      'HTTP 401 Unauthorized \u2014 sign-in is needed: the server did not accept the account token.',
      true,
    ],
    [
      'HTTP 404 Not Found @ https://h/library/sections/2/all',
      'HTTP 404 Not Found \u2014 the server does not know this address.',
      false,
    ],
    ['HTTP 418', 'HTTP 418 \u2014 the server refused the request.', false],
    ['HTTP 599 Odd: x', 'HTTP 599 Odd \u2014 the server failed to answer the request.', false],
    [DROPPED, 'Could not reach the server: the server closed the connection without answering.', false],
    [
      'Failure { kind: Connect, url: "http://127.0.0.9:1/", detail: "Couldn\'t connect to server" }',
      'Could not reach the server: nothing accepted the connection at that address.',
      false,
    ],
    [
      'Failure { kind: Request, detail: "OpenSSL/3.0.11: error:0A000086:SSL routines::certificate verify failed" }',
      'Could not reach the server: the secure connection could not be set up (certificate or TLS failure).',
      false,
    ],
    [
      'Failure { kind: Timeout, url: "http://h/", detail: "" }',
      'Could not reach the server: the server did not answer in time.',
      false,
    ],
    [
      'Failure { kind: Build, detail: "odd \\"quoted\\" words" }',
      'Could not reach the server: odd "quoted" words.',
      false,
    ],
    // Texts the page made itself or the backend words plainly are shown as they are.
    ['Failed to open browser: no handler', 'Failed to open browser: no handler', false],
    ['', 'Unknown error', false],
  ])('%j reads %j', (text, summary, signIn) => {
    const got = readableError(text);
    expect(got.summary).toBe(summary);
    expect(got.signInNeeded).toBe(signIn);
    expect(got.full).toBe(text);
  });

  it('never shows markup, and cuts a long line', () => {
    const got = readableError(`something broke: ${PAGE_503}${'x'.repeat(500)}`);
    expect(got.summary).not.toMatch(/[<>]/);
    expect(got.summary).not.toContain('color:red');
    expect(got.summary.length).toBeLessThanOrEqual(SUMMARY_MAX);
    expect(got.summary.endsWith('\u2026')).toBe(true);
    expect(plainLine(' a\n\n b ')).toBe('a b');
  });
});

describe('system errors', () => {
  it.each([
    ['File exists (os error 17)', 'Something already stands where a file or folder was to be made (File exists).'],
    [
      'Failed to rename /a to /b: Permission denied (os error 13)',
      'Failed to rename /a to /b: permission was refused (Permission denied).',
    ],
    ['No space left on device (os error 28)', 'The disk is full (No space left on device).'],
    // A number without a reason of its own is shown as the system said it.
    ['Broken pipe (os error 32)', 'Broken pipe (os error 32)'],
  ])('%j reads %j', (text, summary) => {
    expect(readableError(text).summary).toBe(summary);
  });
});

describe('readableSignInError', () => {
  it.each([
    [
      'create pin http 500 Internal Server Error: <html><body>oops</body></html>',
      'HTTP 500 Internal Server Error \u2014 the Plex account service ran into an error of its own.',
    ],
    [
      'poll pin http 503 Service Unavailable: busy',
      'HTTP 503 Service Unavailable \u2014 the Plex account service is not available right now; try again shortly.',
    ],
    [
      'create pin error: could not connect (http://127.0.0.1:9/api/v2/pins?strong=true): Failed to connect to 127.0.0.1 port 9: Connection refused',
      'Could not reach the Plex account service: nothing accepted the connection at that address.',
    ],
    [
      'create pin parse error: expected value at line 1 column 1',
      'The Plex account service failed: create pin parse error: expected value at line 1 column 1',
    ],
    // Not the account service's: as any other failure.
    ['Failed to open browser: no handler', 'Failed to open browser: no handler'],
  ])('%j reads %j', (text, summary) => {
    const got = readableSignInError(text);
    expect(got.summary).toBe(summary);
    expect(got.full).toBe(text);
    expect(got.signInNeeded).toBe(false);
  });
});

describe('shortProbeDetails', () => {
  const TLS = 'The secure connection could not be set up (certificate or TLS failure).';
  // The probe's details, whether the host took the connection, and what the row shows.
  it.each([
    ['HTTP 404', false, 'HTTP 404'],
    ['Request failed: could not connect', false, 'Request failed: could not connect'],
    [
      'Request failed: request failed (https://127.0.0.1:32400/identity): error:0A00010B:SSL routines::wrong version number',
      true,
      TLS,
    ],
    // A plain web server's port under https: the handshake's failure is reported as a failed
    // connection, yet the port took it.
    [
      'Request failed: could not connect (https://127.0.0.3:32400/identity): OpenSSL/3.0.17: error:0A00010B:SSL routines::wrong version number',
      true,
      TLS,
    ],
    ['Request failed: could not connect (https://127.0.0.3:32400/identity): SSL connect error', true, TLS],
    // Words in the address are not the failure's.
    [
      'Request failed: could not connect (https://ssl-box.lan:32400/identity): Failed to connect to ssl-box.lan port 32400: Connection refused',
      false,
      'Nothing accepted the connection at that address.',
    ],
    // A reached host never reads as one that accepted nothing.
    [
      "Request failed: could not connect (http://127.0.0.3:32400/identity): Failed to connect to 127.0.0.3 port 32400 after 0 ms: Couldn't connect to server",
      true,
      'The port took the probe, then refused the identity request.',
    ],
    ['Request failed: could not connect', true, 'The port took the probe, then refused the identity request.'],
    [
      'Request failed: request timed out (http://127.0.0.3:32400/identity): Operation timed out after 300 milliseconds with 0 bytes received',
      true,
      'The server did not answer in time.',
    ],
    [`HTTP 502 Bad Gateway: ${PAGE_503}`, true, 'HTTP 502 Bad Gateway'],
  ])('%j (reached: %j) is shown as %j', (details, reachable, shown) => {
    expect(shortProbeDetails(details, reachable)).toBe(shown);
  });
});
