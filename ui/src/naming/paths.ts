// Server paths as the page reads them. A server may run on Windows, so "\" separates folders
// as well as "/"; the path is never touched on disk here.
import { replaceEvery, toNfc } from './text';

const DRIVE_LETTER = /^[A-Za-z]:/;
const LEADING_SEPARATORS = /^[/\\]+/;
const LAST_EXTENSION = /\.[^.]+$/;
const EPISODE_CODE = /S(\d{1,2})E(\d{1,2})/i;
const DOTS_AND_UNDERSCORES = /[._]+/;
const WHITE_SPACE_RUN = /\s+/;

function forwardSlashes(path: string): string {
  return path.replaceAll('\\', '/');
}

/** The text after the last "/" or "\" ("" when the path ends with a separator). */
export function afterLastSeparator(path: string): string {
  // From the end: the name is short, the folders before it are not.
  for (let i = path.length - 1; i >= 0; i--) {
    const c = path.charCodeAt(i);
    if (c === 47 || c === 92) return path.slice(i + 1);
  }
  return path;
}

/** The last "." of the last segment and what follows it, case kept; "" when there is none. */
export function fileExtension(path: string): string {
  const dot = path.lastIndexOf('.');
  if (dot < 0 || dot === path.length - 1) return '';
  return path.includes('/', dot) || path.includes('\\', dot) ? '' : path.slice(dot);
}

/** The name without its last "." and the text after it; unchanged when it has no such ending. */
export function withoutLastExtension(name: string): string {
  const extension = LAST_EXTENSION.exec(name);
  return extension === null ? name : name.slice(0, extension.index);
}

/** The last segment of the path; the whole path when it ends with a separator. */
export function fileName(path: string): string {
  return afterLastSeparator(path) || path;
}

/**
 * The folder names of a path from the top, for the show-folder rule: "\" separates like "/",
 * empty pieces are dropped and the last piece (the file) is left out.
 */
export function folderNames(path: string): string[] {
  return forwardSlashes(path)
    .split('/')
    .filter((piece) => piece !== '')
    .slice(0, -1);
}

/**
 * Where the page expects a server path on this machine: a relative path is put under the
 * library's local folder; an absolute one (or any path without a local folder) is left for the
 * renaming engine to resolve through the path mappings.
 */
export function localPathJoin(path: string, localFolder?: string | null): string {
  if (!localFolder || path.startsWith('/') || DRIVE_LETTER.test(path)) return path;
  const relative = path.slice(LEADING_SEPARATORS.exec(path)?.[0].length ?? 0);
  return forwardSlashes(`${localFolder}/${relative}`);
}

interface RootMatch {
  root: string;
  /** The path with "/" separators, and the length of the root's prefix in it. */
  normalised: string;
  prefixLength: number;
}

// Each root with "/" separators and one "/" at its end, worked out once per list of roots: every
// row of a library is compared with the same list.
const rootPrefixes = new WeakMap<readonly string[], string[]>();

function prefixesOf(roots: readonly string[]): string[] {
  let prefixes = rootPrefixes.get(roots);
  if (prefixes === undefined) {
    prefixes = roots.map((root) => {
      const prefix = forwardSlashes(root);
      return (prefix.endsWith('/') ? prefix.slice(0, -1) : prefix) + '/';
    });
    rootPrefixes.set(roots, prefixes);
  }
  return prefixes;
}

function longestRoot(path: string, roots: readonly string[] | null | undefined): RootMatch | null {
  if (!roots || roots.length === 0) return null;
  const normalised = path.includes('\\') ? forwardSlashes(path) : path;
  const prefixes = prefixesOf(roots);
  let best: RootMatch | null = null;
  for (let i = 0; i < roots.length; i++) {
    const prefix = prefixes[i];
    if (normalised.startsWith(prefix) && (best === null || prefix.length > best.prefixLength)) {
      best = { root: roots[i], normalised, prefixLength: prefix.length };
    }
  }
  return best;
}

/** The longest library root the path lies under (as the library lists it), or null. */
export function underLibraryRoot(path: string, roots: readonly string[] | null | undefined): string | null {
  if (!roots || roots.length === 0) return null;
  // Asked for every row: the same comparison as longestRoot's, without building its answer.
  const normalised = path.includes('\\') ? forwardSlashes(path) : path;
  const prefixes = prefixesOf(roots);
  let best = -1;
  for (let i = 0; i < roots.length; i++) {
    if (normalised.startsWith(prefixes[i]) && (best < 0 || prefixes[i].length > prefixes[best].length)) best = i;
  }
  return best < 0 ? null : roots[best];
}

/** The path below its longest library root, "/" as separator; the path itself when under none. */
export function rootRelativePath(path: string, roots: readonly string[] | null | undefined): string {
  const match = longestRoot(path, roots);
  return match === null ? path : match.normalised.slice(match.prefixLength);
}

/**
 * The length that the proposal's path checks count: UTF-16 code units of the NFC form, so a
 * decomposed "é" counts once and a character outside the BMP twice.
 */
export function pathLength(path: string): number {
  return toNfc(path).length;
}

export interface EpisodeNumbers {
  showTitleGuess: string;
  season?: number;
  index?: number;
}

function tidyGuess(text: string): string {
  const spaced = replaceEvery(text, DOTS_AND_UNDERSCORES, () => ' ');
  return replaceEvery(spaced, WHITE_SPACE_RUN, () => ' ').trim();
}

/**
 * Season and episode from the first "SxxEyy" of the file name (one or two digits each, so
 * "S01E101" reads as episode 10), and a guess at the show's title from the text before it.
 */
export function episodeNumbersFromFileName(path: string, title?: string | null): EpisodeNumbers {
  const name = fileName(path);
  const base = withoutLastExtension(name);
  const code = EPISODE_CODE.exec(base);
  const numbers: EpisodeNumbers = { showTitleGuess: '' };
  if (code !== null) {
    numbers.season = Number(code[1]);
    numbers.index = Number(code[2]);
  }
  numbers.showTitleGuess =
    tidyGuess(code === null ? base : base.slice(0, code.index)) ||
    tidyGuess((title ?? '').split(' - ')[0]) ||
    'Unknown Show';
  return numbers;
}
