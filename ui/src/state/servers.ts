// The server list Home builds: merging without duplicate addresses, choosing the entry to select,
// and keeping list and selection in the page's session storage and the settings document.
import { invoke, type PlexServerDto, type ScanResult, type SettingsDocument } from '../ipc';

export const SESSION_SERVERS_KEY = 'discoveredServers';
export const SESSION_SELECTED_KEY = 'selectedServerAddress';
export const SESSION_TYPED_KEY = 'typedServers';

export const DEFAULT_SCAN_PORT = 32400;

export type SessionLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// The document's `discovery` member as Home keeps it: the list, the selection and the typed servers.
type Discovery = NonNullable<SettingsDocument['discovery']> & { typedServers?: unknown };

// The web view's session storage, or nothing when the page may not use it.
export function safeSessionStorage(): SessionLike | null {
  try {
    return window.sessionStorage ?? null;
  } catch {
    return null;
  }
}

function lower(address: unknown): string | null {
  return typeof address === 'string' ? address.toLowerCase() : null;
}

export function sameAddress(a: unknown, b: unknown): boolean {
  const x = lower(a);
  return x !== null && x === lower(b);
}

/**
 * A server entry the screen can list: an object with a name and an address. Anything else in a
 * stored or answered list (a null, a number, an entry without an address) is skipped.
 */
export function isServerRecord(value: unknown): value is PlexServerDto {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const { name, address } = value as Record<string, unknown>;
  return typeof name === 'string' && typeof address === 'string' && address !== '';
}

/** The server records of a list, in order; an empty list when it is no list. */
export function serverRecords(value: unknown): PlexServerDto[] {
  return Array.isArray(value) ? value.filter(isServerRecord) : [];
}

// The lists one after the other, each address (compared case-insensitively) kept at its first
// place only; entries that are not server records are dropped.
export function mergeServers(...lists: readonly unknown[][]): PlexServerDto[] {
  const seen = new Set<string>();
  const out: PlexServerDto[] = [];
  for (const list of lists) {
    for (const server of list) {
      if (!isServerRecord(server)) continue;
      const key = lower(server.address) ?? '';
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(server);
    }
  }
  return out;
}

export function indexOfAddress(servers: readonly PlexServerDto[], address: string | null): number {
  if (address === null) return -1;
  return servers.findIndex((s) => sameAddress(s?.address, address));
}

// The address to select in `servers`: `wanted` while it is listed, else the first entry's.
export function keepOrFirst(servers: readonly PlexServerDto[], wanted: string | null): string | null {
  const at = indexOfAddress(servers, wanted);
  const server = servers[at >= 0 ? at : 0];
  return server ? addressOf(server) : null;
}

function addressOf(server: PlexServerDto): string | null {
  return typeof server?.address === 'string' ? server.address : null;
}

// The address discovery lists for a typed text: a text with its own http:// or https:// as it
// stands, anything else as http:// with the text's trailing slashes cut and, when it names no
// port, the server port.
export function hintAddress(typed: string): string {
  const text = typed.trim();
  if (text.startsWith('http://') || text.startsWith('https://')) return text;
  const bare = text.replace(/\/+$/, '');
  return `http://${bare}${text.includes(':') ? '' : `:${DEFAULT_SCAN_PORT}`}`;
}

/**
 * Scheme, host and port of an address as a URL parser reads them ("http://nas:80" and "HTTP://NAS"
 * are one), or null when it does not parse. Path, query and letter case play no part.
 */
export function endpointOf(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  try {
    const url = new URL(address);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    const port = url.port !== '' ? url.port : url.protocol === 'https:' ? '443' : '80';
    return `${url.protocol}//${url.hostname}:${port}`;
  } catch {
    return null;
  }
}

/**
 * The entry that stands for what the user typed: the first whose scheme, host and port are those
 * of the address discovery made of the text; null when none is. Another server of the same host
 * (another port or scheme) is not it.
 */
export function typedEntry(servers: readonly PlexServerDto[], typed: string): PlexServerDto | null {
  const wanted = endpointOf(hintAddress(typed));
  if (wanted === null) return null;
  return servers.find((s) => isServerRecord(s) && endpointOf(s.address) === wanted) ?? null;
}

// ---- Advanced Scan ------------------------------------------------------------------------------

// The port field: a decimal number read from the start of the trimmed text, 1 to 65535; anything
// else (nothing typed included) scans the default port.
export function scanPort(text: string): number {
  const trimmed = text.trim() || String(DEFAULT_SCAN_PORT);
  const port = Number.parseInt(trimmed, 10);
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : DEFAULT_SCAN_PORT;
}

// The hosts field, split at runs of white space and commas; null when nothing was typed.
export function scanHosts(text: string): string[] | null {
  if (text.trim() === '') return null;
  return text
    .split(/[\s,]+/)
    .map((h) => h.trim())
    .filter((h) => h !== '');
}

export function scanRunId(now: number = Date.now(), random: number = Math.random()): string {
  const hex = random.toString(16);
  const point = hex.indexOf('.');
  return `${now}-${point >= 0 ? hex.slice(point + 1) : ''}`;
}

// The progress row replaces the row of the same host, or joins the end.
export function upsertRow(rows: readonly ScanResult[], row: ScanResult): ScanResult[] {
  const at = rows.findIndex((r) => r.ip === row.ip);
  if (at < 0) return [...rows, row];
  const next = rows.slice();
  next[at] = row;
  return next;
}

// The rows that found a server, as list entries.
export function scannedServers(rows: readonly ScanResult[]): PlexServerDto[] {
  return rows
    .filter((r) => r?.reachable === true && r?.is_plex === true)
    .map((r) => ({ name: r.name ? r.name : `Plex (${r.ip})`, address: r.address }) as PlexServerDto);
}

// ---- Keeping the list ---------------------------------------------------------------------------

export interface ServerList {
  servers: PlexServerDto[];
  selected: string | null;
}

// The list kept in session storage, when there is a non-empty one; the selection is the stored
// address when it is listed, else the first entry.
export function readSessionList(session: SessionLike | null): ServerList | null {
  try {
    const text = session?.getItem(SESSION_SERVERS_KEY);
    if (!text) return null;
    const list = serverRecords(JSON.parse(text));
    if (list.length === 0) return null;
    return { servers: list, selected: keepOrFirst(list, session?.getItem(SESSION_SELECTED_KEY) ?? null) };
  } catch {
    return null;
  }
}

// The list kept in the settings document's `discovery` member, when there is a non-empty one.
export function documentList(doc: unknown): ServerList | null {
  if (typeof doc !== 'object' || doc === null) return null;
  const discovery = (doc as SettingsDocument).discovery;
  if (typeof discovery !== 'object' || discovery === null) return null;
  const servers = serverRecords(discovery.servers);
  if (servers.length === 0) return null;
  const last = typeof discovery.lastSelectedAddress === 'string' ? discovery.lastSelectedAddress : null;
  return { servers, selected: keepOrFirst(servers, last) };
}

/**
 * The servers the user typed ("Add server manually"), kept apart from the list so that a discovery,
 * whose answer replaces the list, cannot drop them. From session storage when it holds them, else
 * null (the settings document then decides).
 */
export function readSessionTyped(session: SessionLike | null): PlexServerDto[] | null {
  try {
    const text = session?.getItem(SESSION_TYPED_KEY);
    return text ? serverRecords(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

/** The typed servers kept in the settings document's `discovery` member; null when it has none. */
export function documentTyped(doc: unknown): PlexServerDto[] | null {
  if (typeof doc !== 'object' || doc === null) return null;
  const discovery = (doc as { discovery?: Discovery }).discovery;
  if (typeof discovery !== 'object' || discovery === null || !Array.isArray(discovery.typedServers)) return null;
  return serverRecords(discovery.typedServers);
}

function sessionWrite(session: SessionLike | null, write: (s: SessionLike) => void): void {
  try {
    if (session) write(session);
  } catch {
    // A refused or full storage: the screen goes on from its own state.
  }
}

function saveDiscovery(discovery: Discovery): void {
  invoke('save_settings', { settings: { discovery } }).catch(() => {});
}

export function keepServers(session: SessionLike | null, servers: PlexServerDto[]): void {
  sessionWrite(session, (s) => s.setItem(SESSION_SERVERS_KEY, JSON.stringify(servers)));
  saveDiscovery({ servers });
}

export function keepTyped(session: SessionLike | null, typed: PlexServerDto[]): void {
  sessionWrite(session, (s) => s.setItem(SESSION_TYPED_KEY, JSON.stringify(typed)));
  saveDiscovery({ typedServers: typed });
}

export function keepSelection(session: SessionLike | null, address: string): void {
  sessionWrite(session, (s) => s.setItem(SESSION_SELECTED_KEY, address));
  saveDiscovery({ lastSelectedAddress: address });
}

export function forgetServers(session: SessionLike | null): void {
  sessionWrite(session, (s) => {
    s.removeItem(SESSION_SERVERS_KEY);
    s.removeItem(SESSION_SELECTED_KEY);
    s.removeItem(SESSION_TYPED_KEY);
  });
  saveDiscovery({ servers: [], typedServers: [], lastSelectedAddress: null });
}
