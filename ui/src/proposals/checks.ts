// The checks a proposal goes through before the user sees it: the file name as the backend
// sanitises it, the shape of the relative path, and the row's status with its flags.
import { afterLastSeparator, pathLength, underLibraryRoot, withoutLastExtension } from '../naming/paths';
import { hasNonAscii } from '../naming/text';
import type { CharacterReplacement, ProposalBackend, ProposalSettings, ProposalStatus } from './types';

const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(['.mkv', '.mp4', '.avi', '.mov', '.iso', '.m4v']);
const AUDIO_EXTENSIONS: ReadonlySet<string> = new Set(['.mp3', '.flac', '.wav', '.m4a', '.aac', '.ogg', '.wma']);
/** Device names no file name may take, upper-case. */
export const RESERVED_NAMES: ReadonlySet<string> = new Set([
  'CON',
  'PRN',
  'AUX',
  'NUL',
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].flatMap((n) => [`COM${n}`, `LPT${n}`]),
]);

// An empty, "." or ".." segment, which takes in a leading or trailing separator and the empty path.
const NO_NAME_SEGMENT = /(?:^|[\\/])\.{0,2}(?:[\\/]|$)/;

/** The characters no file name may hold. */
export const FORBIDDEN_CHARACTER = /[\\/:*?"<>|]/;

export function isVideoExtension(extension: string): boolean {
  return VIDEO_EXTENSIONS.has(extension) || VIDEO_EXTENSIONS.has(extension.toLowerCase());
}

export function isAudioExtension(extension: string): boolean {
  return AUDIO_EXTENSIONS.has(extension.toLowerCase());
}

export type FileNameProblem = 'invalid-chars' | 'reserved-name';

export interface FileNameCheck {
  ok: boolean;
  reason?: FileNameProblem;
  /** The backend's cleaned name; absent when the backend could not be asked. */
  sanitised?: string;
}

// The length of `withoutLastExtension(name)`, worked out without making it.
function stemLength(name: string): number {
  const dot = name.lastIndexOf('.');
  return dot >= 0 && dot < name.length - 1 ? dot : name.length;
}

function problemOf(name: string, reservedNamesCheck: boolean): FileNameProblem | undefined {
  if (FORBIDDEN_CHARACTER.test(name)) return 'invalid-chars';
  // A device name has four characters at most, and upper-casing never shortens a text.
  if (reservedNamesCheck && stemLength(name) <= 4 && RESERVED_NAMES.has(withoutLastExtension(name).toUpperCase())) {
    return 'reserved-name';
  }
  return undefined;
}

// A dash standing alone at either end of a name, where an empty value left its separator
// («Loose Tracks/ - Untitled Demo.ogg», «Artist - .mp3»), with the white space around it.
const DANGLING_START = /^\s*(?:[-\u2013\u2014]+\s+)*/;
const DANGLING_END = /(?:\s+[-\u2013\u2014]+)*\s*$/;
const DANGLING_EDGE = /[\s\-\u2013\u2014]/;
const DOTS_AND_SPACES_AT_END = /[. ]+$/;
const DOTS_AT_START = /^\.+/;
// Full stops at the start of a text and what they leave behind them when they go: more full
// stops, dashes, underscores, white space, and the slashes a title holds until they are replaced.
const LEADING_DOTS = /^\.[.\-\u2013\u2014_/\\\s]*/;
// What the backend's sanitiser may change in a name; a folder name without any of it is asked
// nothing.
const SANITISED_CHARACTER = /[\\/:*?"<>|\u0000-\u001f\u007f]|[. ]$/;

// Whether a name may start or end with a dangling separator here: white space or a dash. Most
// names neither start nor end with one, and need no pattern run over them.
function edgeAt(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  return (
    c === 45 || c === 32 || c === 0x2013 || c === 0x2014 || (c < 128 ? c >= 9 && c <= 13 : DANGLING_EDGE.test(text[at]))
  );
}

function mayDangle(text: string): boolean {
  return text !== '' && (edgeAt(text, 0) || edgeAt(text, text.length - 1));
}

function withoutDanglingSeparators(text: string): string {
  return mayDangle(text) ? text.replace(DANGLING_START, '').replace(DANGLING_END, '') : text;
}

/**
 * The text without the full stops it begins with and the separators they leave («...And
 * Counting» is «And Counting», «../../.config/x» is «config/x»): a name that begins with a full
 * stop is hidden from file managers and skipped by media scanners, so the item would vanish from
 * the user's library. A text of nothing else is empty; one that begins otherwise is as it is.
 */
export function withoutLeadingDots(text: string): string {
  return text.charCodeAt(0) === 46 ? text.slice(LEADING_DOTS.exec(text)![0].length) : text;
}

/**
 * A file name without white space and dangling dashes around its stem, nor full stops at its
 * start (and the separators they leave); the name as it is when nothing of its stem would be
 * left, except that a name beginning with a full stop is then empty, which no row may propose.
 */
export function tidyFileName(name: string): string {
  const dot = name.lastIndexOf('.');
  if (
    name === '' ||
    !(edgeAt(name, 0) || name.charCodeAt(0) === 46 || edgeAt(name, dot > 0 ? dot - 1 : name.length - 1))
  ) {
    return name;
  }
  const stem = withoutLastExtension(name);
  const tidy = withoutDanglingSeparators(stem);
  if (tidy.charCodeAt(0) === 46 || (tidy === '' && name.charCodeAt(0) === 46)) {
    const shown = withoutDanglingSeparators(withoutLeadingDots(tidy));
    return shown === '' ? '' : shown + name.slice(stem.length);
  }
  return tidy === stem || tidy === '' ? name : tidy + name.slice(stem.length);
}

/**
 * A folder name without white space and dangling dashes at either end, nor full stops and spaces
 * at its end (which a network share refuses or mangles), nor full stops at its start (which hide
 * the folder from file managers and many scanners).
 */
export function tidyFolderName(name: string): string {
  let tidy = name;
  for (;;) {
    const next = withoutDanglingSeparators(tidy).replace(DOTS_AND_SPACES_AT_END, '').replace(DOTS_AT_START, '');
    if (next === tidy) return tidy;
    tidy = next;
  }
}

/**
 * A folder name of a proposal, cleaned and tested as a file name is: tidied, then sanitised by the
 * backend when it holds anything the sanitiser changes (the answer is then a promise).
 */
export function checkFolderName(
  name: string,
  settings: ProposalSettings,
  backend: ProposalBackend,
): FileNameCheck | Promise<FileNameCheck> {
  const tidy = tidyFolderName(name);
  return folderCheckWithoutBackend(tidy, settings) ?? checkFileName(tidy, settings, backend, tidyFolderName);
}

/** Whether the backend's sanitiser could answer anything but the name itself. */
export function sanitiserMayChange(name: string): boolean {
  return SANITISED_CHARACTER.test(name) || mayBeReserved(name);
}

// Whether the name without its full stops is a device name, as the sanitiser reads it. Upper-casing
// never shortens a text, so a name of more than four other characters is none.
function mayBeReserved(name: string): boolean {
  // The full stops a name needs to be four characters without them.
  let needed = name.length - 4;
  for (let at = -1; needed > 0; needed--) {
    at = name.indexOf('.', at + 1);
    if (at < 0) return false;
  }
  return RESERVED_NAMES.has(name.replaceAll('.', '').toUpperCase());
}

/** The check of a tidied folder name that needs no backend answer; null when it needs one. */
export function folderCheckWithoutBackend(tidy: string, settings: ProposalSettings): FileNameCheck | null {
  if (sanitiserMayChange(tidy)) return null;
  const reason = problemOf(tidy, settings.general?.safety?.reservedNamesCheck !== false);
  return reason === undefined ? { ok: true, sanitised: tidy } : { ok: false, reason, sanitised: tidy };
}

/** The replacement choices the sanitiser is asked with; null when there are none to ask with. */
export function replacementChoices(settings: ProposalSettings): CharacterReplacement | null {
  const replacement = settings.misc?.characterReplacement;
  return replacement !== null && typeof replacement === 'object' ? (replacement as CharacterReplacement) : null;
}

/**
 * The file name as the backend cleans it with the user's character replacements, and whether
 * the result is still unusable. Without an answer (no replacement choices, or a failed call)
 * the name itself is tested and nothing but `tidy` is done to it. `tidy` runs before the backend
 * is asked and again on its answer, whose replacements may leave a separator dangling.
 */
export async function checkFileName(
  original: string,
  settings: ProposalSettings,
  backend: ProposalBackend,
  tidy: (name: string) => string = tidyFileName,
): Promise<FileNameCheck> {
  const name = tidy(original);
  const replacement = replacementChoices(settings);
  let sanitised: string | undefined;
  if (replacement !== null) {
    try {
      // A group that lacks a choice is refused by the command, and then handled as a failure.
      sanitised = await backend.sanitizeFilename(name, replacement);
    } catch (err) {
      rethrowIfSuperseded(err);
      console.warn('Failed to sanitize file name via backend', err);
    }
  }
  return fileNameCheckOf(original, name, sanitised, settings, tidy);
}

/**
 * The check of a name from the backend's answer: `name` is `original` tidied, `sanitised` what
 * the backend made of it (not a text when it could not be asked or failed).
 */
export function fileNameCheckOf(
  original: string,
  name: string,
  sanitised: unknown,
  settings: ProposalSettings,
  tidy: (name: string) => string,
): FileNameCheck {
  const reservedNamesCheck = settings.general?.safety?.reservedNamesCheck !== false;
  if (typeof sanitised !== 'string') {
    const reason = problemOf(name, reservedNamesCheck);
    if (reason !== undefined) return name === original ? { ok: false, reason } : { ok: false, reason, sanitised: name };
    return { ok: true, sanitised: name };
  }
  // Only a replacement can have left a separator dangling.
  const answer = sanitised === name ? name : tidy(sanitised);
  const reason = problemOf(answer, reservedNamesCheck);
  return reason === undefined ? { ok: true, sanitised: answer } : { ok: false, reason, sanitised: answer };
}

/** The path with its last segment (after the last "/" or "\") replaced. */
export function replaceLastSegment(path: string, segment: string): string {
  return path.slice(0, path.length - afterLastSeparator(path).length) + segment;
}

/**
 * Whether the relative path could land somewhere other than a file below its library root: a
 * leading separator, or an empty, "." or ".." segment. "\" counts as a separator because the
 * renaming engine reads it as one.
 */
export function escapesLibrary(path: string): boolean {
  return NO_NAME_SEGMENT.test(path);
}

/** Thrown by a guarded backend once a newer computation has taken over. */
export class Superseded extends Error {
  override name = 'Superseded';
}

/** Backend failures are answered locally; a superseded computation must stop instead. */
export function rethrowIfSuperseded(err: unknown): void {
  if (err instanceof Superseded) throw err;
}

export interface StatusInput {
  proposed: string;
  /** The file as the server reports it, for the library-root test. */
  file: string;
  /** The extension to test against the video extensions; absent for music tracks. */
  videoExtension?: string;
  check: FileNameCheck;
  /** The backend gave the movie no folder. */
  placementFailed?: boolean;
  /** The proposal rests on a guess (its flag is raised already): "warning" unless worse. */
  guessed?: boolean;
  settings: ProposalSettings;
  libraryRoots: readonly string[];
  /** Whether the proposal holds a character beyond ASCII, when the caller knows already. */
  nonAscii?: boolean;
}

/** The row's status, from scratch, with the flags it raises appended to `flags`. */
export function proposalStatus(input: StatusInput, flags: string[]): ProposalStatus {
  const { proposed, settings } = input;
  const raise = (flag: string) => {
    if (!flags.includes(flag)) flags.push(flag);
  };
  let status: ProposalStatus = 'good';
  if (input.videoExtension !== undefined && !isVideoExtension(input.videoExtension)) {
    status = 'warning';
    raise('non-media-ext');
  }
  if (input.guessed) status = 'warning';
  if (!input.check.ok) {
    status = 'error';
    if (input.check.reason !== undefined) raise(input.check.reason);
  }
  if (input.placementFailed) status = 'error';
  // Applying such a row could write outside the library or into a folder nobody named; it stays
  // red even for a file outside the library roots, because unmatched rows can be applied.
  const escapes = escapesLibrary(proposed);
  if (escapes) {
    status = 'error';
    raise('invalid-chars');
  }
  if (
    settings.general?.encoding?.highlightNonLatin === true &&
    status !== 'error' &&
    (input.nonAscii ?? hasNonAscii(proposed))
  ) {
    status = 'warning';
    raise('non-latin');
  }
  if (settings.general?.safety?.pathLengthCheck !== false) {
    // Normalisation leaves ASCII as it is.
    const length = input.nonAscii === false ? proposed.length : pathLength(proposed);
    if (length > 255) {
      status = 'error';
      raise('>255 path');
    } else if (length > 200 && status !== 'error') {
      status = 'warning';
      raise('>200 path');
    }
  }
  if (underLibraryRoot(input.file, input.libraryRoots) === null) {
    raise('unmapped');
    if (!escapes) status = 'unmatched';
  }
  return status;
}
