// The path mappings as the Preview needs them: the library's local folder for the footer and the
// proposals, and where the renaming engine will find a row's video on this machine, so that the
// page can tell which subtitles lie beside it and which targets two operations share.
import type { PathMapping } from '../../ipc';
import { isPlainObject, pathMappingsOf } from '../settings';

export interface Mapping {
  server_id: string;
  plex_root: string;
  local_root: string;
  /** Comparisons for this mapping ignore ASCII letter case ("windows" platform). */
  caseless: boolean;
}

/** The readable entries of the settings document's `pathMappings`, in stored order. */
export function readMappings(document: unknown): Mapping[] {
  const out: Mapping[] = [];
  for (const entry of pathMappingsOf(document)) {
    if (!isPlainObject(entry)) continue;
    const { server_id, plex_root, local_root, platform } = entry as Partial<Record<keyof PathMapping, unknown>>;
    if (typeof server_id !== 'string' || typeof plex_root !== 'string' || typeof local_root !== 'string') continue;
    const caseless = typeof platform === 'string' && platform.toLowerCase() === 'windows';
    out.push({ server_id, plex_root, local_root, caseless });
  }
  return out;
}

// Backslashes as slashes, trailing slashes cut (all slashes read as one "/").
function prepared(path: string): string {
  const slashed = path.replaceAll('\\', '/');
  let end = slashed.length;
  while (end > 0 && slashed[end - 1] === '/') end--;
  if (end === 0 && slashed.length > 0) return '/';
  return slashed.slice(0, end);
}

function forCompare(path: string, caseless: boolean): string {
  const p = prepared(path);
  return caseless ? p.replace(/[A-Z]/g, (c) => c.toLowerCase()) : p;
}

function liesUnder(path: string, root: string, caseless: boolean): boolean {
  const p = forCompare(path, caseless);
  const r = forCompare(root, caseless);
  if (p === r) return true;
  return p.length > r.length && p.startsWith(r === '/' ? r : r + '/');
}

/**
 * The library's local folder: among this server's mappings (server id compared exactly) the one
 * whose server folder is one of the library's roots, the longest such folder first, the earlier
 * entry on a tie; null when none is.
 */
export function localFolderFor(mappings: readonly Mapping[], id: string, roots: readonly string[]): string | null {
  const norm = (path: string) => prepared(path ?? '').replace(/^\/$/, '');
  let best: Mapping | null = null;
  let bestLength = 0;
  for (const root of roots) {
    const wanted = norm(root);
    for (const m of mappings) {
      if (m.server_id !== id) continue;
      const plex = norm(m.plex_root);
      if (plex !== '' && plex === wanted && plex.length > bestLength) {
        best = m;
        bestLength = plex.length;
      }
    }
  }
  return best?.local_root ?? null;
}

// The renaming engine's host form of a server id for choosing a request's mappings: what follows
// "://", cut before the next ':'; an id without a scheme stays whole.
function selectionHost(id: string): string {
  const at = id.indexOf('://');
  if (at < 0) return id;
  const rest = id.slice(at + 3);
  const colon = rest.indexOf(':');
  return colon < 0 ? rest : rest.slice(0, colon);
}

/** The mappings the renaming engine uses for a request of this server, in stored order. */
export function mappingsOfServer(mappings: readonly Mapping[], id: string): Mapping[] {
  const host = selectionHost(id);
  return mappings.filter((m) => m.server_id === id || selectionHost(m.server_id) === host);
}

/**
 * Where the renaming engine finds the file: the path itself when it already lies under a local
 * folder of the mappings; else the server path moved from the longest matching server folder to
 * its local folder; else the path as given (the engine then cannot resolve it either).
 */
export function localPathOf(path: string, mappings: readonly Mapping[]): string {
  if (mappings.some((m) => liesUnder(path, m.local_root, m.caseless))) return path;
  const p = prepared(path);
  let best: Mapping | null = null;
  let bestLength = 0;
  for (const m of mappings) {
    const rootLength = prepared(m.plex_root).length;
    if (rootLength > bestLength && liesUnder(p, m.plex_root, m.caseless)) {
      best = m;
      bestLength = rootLength;
    }
  }
  if (best === null) return path;
  const pieces = p
    .slice(bestLength)
    .split('/')
    .filter((piece) => piece !== '');
  let out = best.local_root;
  for (const piece of pieces) out += out === '' || out.endsWith('/') ? piece : '/' + piece;
  return out;
}

/**
 * The local folder a relative target is placed under, as the renaming engine picks it: the
 * longest local folder that begins the file's local path; null when none does.
 */
export function localRootOf(localPath: string, mappings: readonly Mapping[]): string | null {
  let best: string | null = null;
  for (const m of mappings) {
    if (
      m.local_root !== '' &&
      localPath.startsWith(m.local_root) &&
      (best === null || m.local_root.length > best.length)
    ) {
      best = m.local_root;
    }
  }
  return best;
}

/** The folder part of a path ("" without one); "\" separates like "/". */
export function folderOf(path: string): string {
  const slashed = path.replaceAll('\\', '/');
  const at = slashed.lastIndexOf('/');
  return at < 0 ? '' : slashed.slice(0, at);
}

/**
 * Where the renaming engine puts a target given relative to the library: below the local folder
 * that the file's own local path begins with; null when no local folder does (nothing on this
 * machine to look at).
 */
export function localTargetOf(filePath: string, relative: string, mappings: readonly Mapping[]): string | null {
  const root = localRootOf(localPathOf(filePath, mappings), mappings);
  if (root === null) return null;
  if (relative.startsWith('/')) return relative;
  return root.endsWith('/') ? root + relative : `${root}/${relative}`;
}
