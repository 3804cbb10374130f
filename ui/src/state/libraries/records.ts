// A server's libraries and their path mappings as the page keeps them: the server id under which
// everything of a server is stored, which libraries are mapped, and the `pathMappings` list that a
// save of the mapping dialog writes.
import type { MappingTestResult, PathMapping, PlexLibraryDto, PlexServerDto } from '../../ipc';
import { isPlainObject } from '../settings';

export type Library = PlexLibraryDto;

/**
 * The key of everything kept per server. The machine identifier when there is one; else the host
 * of the address as a URL parser reads it (lower-case, IPv6 in brackets), or the whole address when
 * it parses without a host ("nas:32400" has the scheme "nas"); an address that does not parse
 * ("10.0.0.5:32400": a scheme cannot begin with a digit) is cut before its first ':'.
 */
export function serverId(server: Pick<PlexServerDto, 'address' | 'machineIdentifier'>): string {
  const machine = typeof server.machineIdentifier === 'string' ? server.machineIdentifier.trim() : '';
  if (machine !== '') return machine;
  const address = typeof server.address === 'string' ? server.address : '';
  if (address === '') return '';
  let parsed: URL | null = null;
  try {
    parsed = new URL(address);
  } catch {
    parsed = null;
  }
  if (parsed !== null) return parsed.hostname === '' ? address : parsed.hostname;
  let rest = address;
  if (rest.startsWith('http://')) rest = rest.slice('http://'.length);
  else if (rest.startsWith('https://')) rest = rest.slice('https://'.length);
  const colon = rest.indexOf(':');
  const cut = colon < 0 ? rest : rest.slice(0, colon);
  return cut === '' ? address : cut;
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === undefined || value === null) return '';
  return String(value);
}

/** One entry of the library listing as the page keeps it; roots that are not a list count as none. */
export function toLibrary(entry: unknown): Library {
  const record = isPlainObject(entry) ? entry : {};
  const roots = Array.isArray(record.roots)
    ? record.roots.filter((root): root is string => typeof root === 'string')
    : [];
  return { key: asText(record.key), type: asText(record.type), title: asText(record.title), roots };
}

/** The library listing's answer as libraries; an absent answer is an empty list. */
export function toLibraries(answer: unknown): Library[] {
  return Array.isArray(answer) ? answer.map(toLibrary) : [];
}

// An entry of another origin may be anything; only its own text members are read.
function member(entry: unknown, key: 'server_id' | 'plex_root' | 'local_root'): string | undefined {
  if (!isPlainObject(entry)) return undefined;
  const value = entry[key];
  return typeof value === 'string' ? value : undefined;
}

/** The stored mappings of exactly this server id (same characters, same case). */
export function mappingsForServer(mappings: readonly unknown[], id: string): PathMapping[] {
  const out: PathMapping[] = [];
  for (const entry of mappings) {
    if (member(entry, 'server_id') !== id) continue;
    const plexRoot = member(entry, 'plex_root');
    if (plexRoot === undefined) continue;
    out.push({ server_id: id, plex_root: plexRoot, local_root: member(entry, 'local_root') ?? '' });
  }
  return out;
}

/**
 * Which libraries are mapped: a library is when one of its roots equals a stored root of this
 * server exactly; a trailing slash or another letter case is another folder.
 */
export function mappedStatus(
  libraries: readonly Library[],
  mappings: readonly unknown[],
  id: string,
): Record<string, boolean> {
  const stored = new Set(mappingsForServer(mappings, id).map((m) => m.plex_root));
  const status: Record<string, boolean> = {};
  for (const library of libraries) {
    status[library.key] = library.roots.some((root) => stored.has(root));
  }
  return status;
}

/**
 * The stored local folders of each mapped library: for every root of the library that has a
 * mapping of this server, the folder of its first entry, each folder once.
 */
export function mappedFolders(
  libraries: readonly Library[],
  mappings: readonly unknown[],
  id: string,
): Record<string, string[]> {
  const own = mappingsForServer(mappings, id);
  const out: Record<string, string[]> = {};
  for (const library of libraries) {
    const folders: string[] = [];
    for (const root of library.roots) {
      const entry = own.find((m) => m.plex_root === root);
      if (entry && entry.local_root.trim() !== '' && !folders.includes(entry.local_root))
        folders.push(entry.local_root);
    }
    if (folders.length > 0) out[library.key] = folders;
  }
  return out;
}

/** The dialog's roots: those of every library in order, a root listed twice kept once. */
export function dialogRoots(libraries: readonly Library[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const library of libraries) {
    for (const root of library.roots) {
      if (seen.has(root)) continue;
      seen.add(root);
      out.push(root);
    }
  }
  return out;
}

/** Each root's stored local folder for this server (the first matching entry), or empty. */
export function storedLocalRoots(
  roots: readonly string[],
  mappings: readonly unknown[],
  id: string,
): Record<string, string> {
  const own = mappingsForServer(mappings, id);
  const out: Record<string, string> = {};
  for (const root of roots) out[root] = own.find((m) => m.plex_root === root)?.local_root ?? '';
  return out;
}

/**
 * The `pathMappings` list a save writes: every entry of other servers and other roots kept as it
 * was, in its place; this server's entries for the dialog's roots replaced by one per root whose
 * local folder holds more than white space, stored exactly as typed.
 */
export function mappingsToSave(
  stored: readonly unknown[],
  id: string,
  roots: readonly string[],
  localRoots: Readonly<Record<string, string>>,
): unknown[] {
  const dialogRootSet = new Set(roots);
  const kept = stored.filter((entry) => {
    const plexRoot = member(entry, 'plex_root');
    return !(member(entry, 'server_id') === id && plexRoot !== undefined && dialogRootSet.has(plexRoot));
  });
  const added: PathMapping[] = [];
  for (const root of roots) {
    const local = localRoots[root] ?? '';
    if (local.trim() === '') continue;
    added.push({ server_id: id, plex_root: root, local_root: local });
  }
  return [...kept, ...added];
}

export type TestMark = 'OK' | 'Missing' | 'Read-only' | 'Not answering';

/**
 * The mark a mapping test earns: OK; Not answering when the folder's file system did not answer
 * in time; Missing when the folder is not there or what is there cannot serve as one (a file, a
 * relative path, "." or ".." segments: the details say which); else Read-only.
 */
export function testMark(result: MappingTestResult): TestMark | null {
  if (result.answering === false) return 'Not answering';
  if (result.ok) return 'OK';
  if (!result.exists) return 'Missing';
  if (typeof result.details === 'string' && result.details !== '') return 'Missing';
  if (!result.writable) return 'Read-only';
  return null;
}

/**
 * The local folder a row stands for. Typed text loses the white space around it (a stray space
 * names another folder, one that is not there); a folder picked in the chooser, or stored
 * before, is taken exactly, so a name that really begins or ends with a space can still be had.
 */
export function rowLocalRoot(value: string, exact: boolean): string {
  return exact ? value : value.trim();
}

/** Whether a path has a "." or ".." segment, which the engine refuses in a local root. */
export function hasDotSegment(path: string): boolean {
  return path.split(/[/\\]/).some((segment) => segment === '.' || segment === '..');
}

export const DOT_SEGMENT_DETAILS = 'A local folder may not contain "." or ".." segments.';

/**
 * The question a Save asks before it stores local folders that a test calls missing, or that did
 * not answer in time.
 */
export function missingFoldersQuestion(folders: readonly string[], silent: readonly string[] = []): string {
  const lines = [
    ...folders.map((folder) => `${folder} does not exist or is not a folder.`),
    ...silent.map((folder) => `${folder} did not answer in time (a network share that stopped answering?).`),
  ];
  return `${lines.join('\n')}${lines.length > 1 ? '\n' : ' '}Save anyway?`;
}
