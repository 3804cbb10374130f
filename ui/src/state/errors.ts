// A backend failure as a person reads it. The backend's texts carry whatever the server or the
// network library said: whole HTML pages, debug dumps of a failed request, OpenSSL's codes. A
// screen shows one line (the HTTP status line, or what went wrong on the way, with a short
// reason); the whole text stays available behind a "Details" toggle and in the event log.

export interface ReadableError {
  // The one line to show.
  summary: string;
  // The text as the backend gave it.
  full: string;
  // The server refused the account token: only a new sign-in helps.
  signInNeeded: boolean;
}

// Longer texts are cut: a line is read at a glance, the rest is in the details.
export const SUMMARY_MAX = 160;

export const SIGN_IN_NEEDED = 'Sign-in is needed: the server did not accept the account token.';

const STATUS_REASONS: Record<number, string> = {
  400: 'the server did not understand the request.',
  401: 'sign-in is needed: the server did not accept the account token.',
  403: 'the server refused access to this account.',
  404: 'the server does not know this address.',
  408: 'the server gave up waiting for the request.',
  429: 'the server is asking for fewer requests; try again shortly.',
  500: 'the server ran into an error of its own.',
  502: 'a gateway in front of the server got no usable answer from it.',
  503: 'the server is not available right now; try again shortly.',
  504: 'a gateway in front of the server waited for it in vain.',
};

function statusReason(code: number): string | null {
  const own = STATUS_REASONS[code];
  if (own) return own;
  if (code >= 500) return 'the server failed to answer the request.';
  if (code >= 400) return 'the server refused the request.';
  return null;
}

// "HTTP 503 Service Unavailable: …", "create pin http 500 Internal Server Error: …",
// "HTTP status client error (401 Unauthorized) for url (…)", "HTTP 404 Not Found @ https://…".
const STATUS_PATTERNS = [
  /\bhttp status [a-z ]*\((\d{3})(?: ([A-Za-z][A-Za-z '-]*))?\)/i,
  /\bhttp (\d{3})\b(?: ([A-Za-z][A-Za-z '-]*?))?(?=\s*(?:[:@(|\u2014]|$))/i,
];

// The transport's own failure dump: Failure { kind: Request, url: "…", detail: "…" }.
const FAILURE_PATTERN = /Failure \{ kind: (\w+)(?:, url: "(?:[^"\\]|\\.)*")?, detail: "((?:[^"\\]|\\.)*)" \}/;

export const REFUSED_REASON = 'nothing accepted the connection at that address.';

// What a failure on the way to the server means, from the words the network library uses. The
// TLS words come before "could not connect": a handshake that fails is reported as a failed
// connection too ("could not connect (https://…): … wrong version number"), yet something did
// accept it.
const TRANSPORT_REASONS: [RegExp, string][] = [
  [/empty reply/i, 'the server closed the connection without answering.'],
  [
    /certificate|openssl|handshake|wrong version number|ssl_error|(?<![\w.-])(?:ssl|tls)(?![\w.-])/i,
    'the secure connection could not be set up (certificate or TLS failure).',
  ],
  [/connection refused|couldn't connect|could not connect|failed to connect/i, REFUSED_REASON],
  [/timed? ?out|timeout/i, 'the server did not answer in time.'],
  [/resolve|name or service not known|no address/i, 'the server\u2019s name could not be found.'],
  [/reset by peer|recv failure|send failure|connection was reset|closed/i, 'the connection broke off.'],
  [/redirect/i, 'the server sent the request around in circles.'],
];

// Addresses are left out, and a word inside a host name ("ssl-box") is not that word: a host's
// name says nothing of the failure.
function transportReason(text: string): string | null {
  const words = text.replace(/\b[a-z][a-z0-9+.-]*:\/\/[^\s"'()]*/gi, ' ');
  for (const [pattern, reason] of TRANSPORT_REASONS) if (pattern.test(words)) return reason;
  return null;
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// Markup out, white space folded, cut to one readable line.
export function plainLine(text: string, max = SUMMARY_MAX): string {
  const plain = text
    .replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return plain.length > max ? `${plain.slice(0, max - 1).trimEnd()}\u2026` : plain;
}

// The HTTP status a text reports, as "HTTP 503 Service Unavailable".
function statusOf(text: string): { code: number; line: string } | null {
  for (const pattern of STATUS_PATTERNS) {
    const m = pattern.exec(text);
    if (!m) continue;
    const code = Number(m[1]);
    const phrase = (m[2] ?? '').trim();
    return { code, line: `HTTP ${code}${phrase ? ` ${phrase}` : ''}` };
  }
  return null;
}

// "File exists (os error 17)": what the system said, by its number.
const OS_ERROR_PATTERN = /^([\s\S]*?)\s*\(os error (\d+)\)/;
const OS_REASONS: Record<number, string> = {
  1: 'the system did not permit it',
  2: 'a file or folder on the way does not exist',
  5: 'the disk reported a read or write error',
  13: 'permission was refused',
  17: 'something already stands where a file or folder was to be made',
  20: 'a part of the path is a file, not a folder',
  21: 'a folder stands where a file was expected',
  28: 'the disk is full',
  30: 'the file system is read-only',
  122: 'the disk quota is used up',
};

// The reason for a system error, with the system's own words after it.
function osErrorLine(text: string): string | null {
  const m = OS_ERROR_PATTERN.exec(text);
  if (!m) return null;
  const reason = OS_REASONS[Number(m[2])];
  if (!reason) return null;
  const said = plainLine(m[1], 120);
  // "Failed to rename A to B: File exists": the context before the system's words stays.
  const colon = said.lastIndexOf(': ');
  const context = colon >= 0 ? said.slice(0, colon) : '';
  const words = colon >= 0 ? said.slice(colon + 2) : said;
  const line = `${context === '' ? capitalised(reason) : `${context}: ${reason}`}${words ? ` (${words})` : ''}.`;
  return plainLine(line);
}

/** The account service's failures carry these words (PIN creation and polling). */
export const ACCOUNT_SERVICE = 'the Plex account service';

/**
 * `who` is what the failure's reasons name: the media server unless a caller knows another
 * service failed.
 */
export function readableError(text: string, who = 'the server'): ReadableError {
  const full = text;
  const status = statusOf(text);
  if (status) {
    const reason = statusReason(status.code)?.replaceAll('the server', who);
    return {
      summary: reason ? `${status.line} \u2014 ${reason}` : status.line,
      full,
      signInNeeded: status.code === 401,
    };
  }
  const failure = FAILURE_PATTERN.exec(text);
  if (failure) {
    const detail = failure[2].replace(/\\(.)/g, '$1');
    const reason = (transportReason(detail) ?? transportReason(failure[1]))?.replaceAll('the server', who);
    const said = plainLine(detail, 80);
    return {
      summary: `Could not reach ${who}: ${reason ?? `${said || 'the request failed'}.`}`,
      full,
      signInNeeded: false,
    };
  }
  const os = osErrorLine(text);
  if (os !== null) return { summary: os, full, signInNeeded: false };
  const line = plainLine(text);
  return { summary: line === '' ? 'Unknown error' : line, full, signInNeeded: false };
}

/**
 * A failed sign-in: one line that names the account service when it was the account service
 * that failed (creating or polling the PIN), rather than reading as the media server's failure.
 */
export function readableSignInError(text: string): ReadableError {
  if (!/^\s*(?:create|poll) pin\b/i.test(text)) return readableError(text);
  const readable = readableError(text, ACCOUNT_SERVICE);
  let summary = readable.summary;
  if (!summary.includes(ACCOUNT_SERVICE)) {
    const reason = transportReason(text)?.replaceAll('the server', ACCOUNT_SERVICE);
    summary = plainLine(
      reason ? `Could not reach ${ACCOUNT_SERVICE}: ${reason}` : `${capitalised(ACCOUNT_SERVICE)} failed: ${summary}`,
    );
  }
  return {
    summary,
    full: text,
    // The account service refusing is no reason to sign in again.
    signInNeeded: false,
  };
}

// A scan row's details: what the probe met, without the library's error codes.
export const PROBE_DETAILS_MAX = 60;

// A host the probe reached did accept a connection: a later request that was refused is told
// as such, never as nothing having answered.
const REACHED_BUT_REFUSED = 'The port took the probe, then refused the identity request.';

export function shortProbeDetails(details: string, reachable = false): string {
  const reason = transportReason(details);
  if (reachable && reason === REFUSED_REASON) return REACHED_BUT_REFUSED;
  const plain = plainLine(details, Number.MAX_SAFE_INTEGER);
  if (plain.length <= PROBE_DETAILS_MAX) return plain;
  const status = statusOf(details);
  if (status) return status.line;
  if (reason) return capitalised(reason);
  return plainLine(details, PROBE_DETAILS_MAX);
}
