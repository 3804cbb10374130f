// Steps that movie, episode and track proposals share.
import { rowIdOf, type MediaItem, type MediaKind } from '../naming/items';
import { afterLastSeparator, fileName, localPathJoin, withoutLastExtension } from '../naming/paths';
import { compileTemplate, type TemplateValue, type ValueSet } from '../naming/template';
import { hasNonAscii, replaceEvery, toNfc } from '../naming/text';
import {
  fileNameCheckOf,
  folderCheckWithoutBackend,
  proposalStatus,
  replaceLastSegment,
  replacementChoices,
  rethrowIfSuperseded,
  tidyFileName,
  tidyFolderName,
  withoutLeadingDots,
  type FileNameCheck,
} from './checks';
import { inDiskForm } from './onDisk';
import type { ManualFix } from '../types/settings';
import type { CharacterReplacement, ProposalBackend, ProposalContext, ProposalRow, ProposalSettings } from './types';

const GUID_IDS = {
  imdb: /imdb:\/\/(tt\d+)/i,
  tvdb: /tvdb:\/\/(\d+)/i,
  tmdb: /tmdb:\/\/(\d+)/i,
} as const;

const EXTRAS =
  /\b(?:extras?|deleted|scene|behind.the.scenes|interview|trailer|featurette|bloopers?|commentary|intro|outro|ending)\b/;
const ISO_SUFFIX = /\.iso$/i;
const SLASH = /[\\/]/;

export interface GuidIds {
  imdb?: string;
  tvdb?: string;
  tmdb?: string;
}

/** The ids the server's agent identifier carries. */
export function guidIds(guid: string | undefined): GuidIds {
  const ids: GuidIds = {};
  if (!guid) return ids;
  for (const kind of ['imdb', 'tvdb', 'tmdb'] as const) {
    const m = GUID_IDS[kind].exec(guid);
    if (m !== null) ids[kind] = m[1];
  }
  return ids;
}

const FILE_ID_TOKENS = [
  { kind: 'imdb', braced: /\{imdb-tt\d+\}/, bare: /imdb-tt\d+/ },
  { kind: 'tvdb', braced: /\{tvdb-\d+\}/, bare: /tvdb-\d+/ },
  { kind: 'tmdb', braced: /\{tmdb-\d+\}/, bare: /tmdb-\d+/ },
] as const;
const ID_KINDS = ['imdb', 'tvdb', 'tmdb'] as const;
type IdKind = (typeof ID_KINDS)[number];

/**
 * The id tokens a file name carries, by kind: for each kind its first braced token, else its
 * first bare one («{imdb-tt0100001}», «tvdb-700001»), as written.
 */
export function fileIdTokens(name: string): Partial<Record<IdKind, string>> {
  const tokens: Partial<Record<IdKind, string>> = {};
  // Every token holds "db-"; most names hold none.
  if (!name.includes('db-')) return tokens;
  for (const { kind, braced, bare } of FILE_ID_TOKENS) {
    const token = braced.exec(name)?.[0] ?? bare.exec(name)?.[0];
    if (token !== undefined) tokens[kind] = token;
  }
  return tokens;
}

/**
 * The ids of a file's new name as the server reads them: « {imdb-tt…} {tvdb-…} {tmdb-…}», each kind once.
 * "preserve" keeps the tokens the file name already has; "auto_append_all" writes the ids of
 * the server's guid and keeps the file's own tokens of the kinds the guid lacks; any other
 * setting gives none. Braced tokens come first, then bare ones, each group in kind order.
 */
export function idTokens(mode: unknown, ids: GuidIds, file: string): string {
  if (mode !== 'preserve' && mode !== 'auto_append_all') return '';
  if (mode === 'preserve' && !file.includes('db-')) return '';
  const inName = fileIdTokens(fileName(file));
  const braced: string[] = [];
  const bare: string[] = [];
  for (const kind of ID_KINDS) {
    const fromGuid = mode === 'auto_append_all' ? ids[kind] : undefined;
    const token = fromGuid !== undefined ? `{${kind}-${fromGuid}}` : inName[kind];
    if (token === undefined) continue;
    (token.startsWith('{') ? braced : bare).push(' ' + token);
  }
  return braced.join('') + bare.join('');
}

const WHITE_SPACE_AT_END = /\s+$/;
const WHITE_SPACE = /\s/;

// Whether the character at `at` is white space; ASCII answered without a pattern.
function whiteSpaceAt(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  return c < 128 ? c === 32 || (c >= 9 && c <= 13) : WHITE_SPACE.test(text[at]);
}

// `text` after `before`: where the name already ends with white space (an empty field such as
// «{title} {ids}{ext}» left it), the text's own leading space takes its place, so no two spaces
// meet.
function joined(before: string, text: string): string {
  return text !== '' && before !== '' && whiteSpaceAt(text, 0) && whiteSpaceAt(before, before.length - 1)
    ? before.replace(WHITE_SPACE_AT_END, '') + text
    : before + text;
}

/** The text inserted before the last occurrence of the extension, or appended without one. */
export function insertBeforeExtension(name: string, extension: string, text: string): string {
  if (text === '') return name;
  const at = name.lastIndexOf(extension);
  return at <= 0 ? joined(name, text) : joined(name.slice(0, at), text) + name.slice(at);
}

/**
 * The id tokens a name should carry and does not yet (a template with "{ids}" placed them
 * itself), put before the extension.
 */
export function withIdTokens(name: string, extension: string, tokens: string): string {
  if (tokens === '') return name;
  const lower = name.toLowerCase();
  const missing = tokens
    .split(' ')
    .filter((token) => token !== '' && !lower.includes(token.toLowerCase()))
    .map((token) => ' ' + token)
    .join('');
  return insertBeforeExtension(name, extension, missing);
}

// The name without the given tokens, each taken out with the white space before it.
function withoutTokens(name: string, tokens: readonly string[]): string {
  let out = name;
  for (const token of tokens) {
    const at = out.toLowerCase().indexOf(token.toLowerCase());
    if (at < 0) continue;
    let start = at;
    while (start > 0 && whiteSpaceAt(out, start - 1)) start--;
    out = out.slice(0, start) + out.slice(at + token.length);
  }
  return out.trim();
}

/**
 * The file's own name when it already holds every id token the proposal gives it and differs from
 * the proposal only by where they stand: the user's order of tokens is no reason for a rename.
 * For templates without "{ids}", which place the tokens themselves.
 */
export function withTokensWhereTheyStand(name: string, file: string, tokens: string): string {
  if (tokens === '') return name;
  const current = toNfc(fileName(file));
  if (current === name) return name;
  const list = tokens.split(' ').filter((token) => token !== '');
  const lower = current.toLowerCase();
  if (!list.every((token) => lower.includes(token.toLowerCase()))) return name;
  return withoutTokens(current, list) === withoutTokens(name, list) ? current : name;
}

// A stack part written at the end of a name: «- cd1», «.part2», « disc 1», «pt3», «dvd b».
const PART_MARKER = /[\s._-]+((?:cd|dvd|dis[ck]|part|pt)[\s._-]?(?:\d{1,3}|[a-d]))$/i;
// A version's own label: what follows the last " - " of the name («Heatwave (1995) - 2160p»), or
// what stands in square brackets at its end («Rain City (2011) [1080p]»), unless that is an
// edition or id token.
const VERSION_LABEL = / - ([^\s-](?:[^-]*[^\s-])?)\s*$/;
const BRACKETED_LABEL = /\[([^[\]]*[^[\]\s][^[\]]*)\]\s*$/;
const TOKEN_LABEL = /^\s*(?:edition|imdb|tmdb|tvdb)-/i;

/**
 * What tells one file of an item from the others: the part marker or version label at the end
 * of its current name, a bracketed label with its brackets; "" for an item of one file or a name
 * without either.
 */
export function fileMarker(item: MediaItem): string {
  if (item.part === undefined) return '';
  const name = withoutLastExtension(fileName(item.file));
  const marker = PART_MARKER.exec(name)?.[1] ?? VERSION_LABEL.exec(name)?.[1];
  if (marker !== undefined) return marker;
  const bracketed = BRACKETED_LABEL.exec(name);
  return bracketed === null || TOKEN_LABEL.test(bracketed[1]) ? '' : bracketed[0].trimEnd();
}

/**
 * The name with the file's marker before its extension, unless it already holds it: « - » and
 * the marker, or a space and a bracketed label as the file writes it.
 */
export function withFileMarker(name: string, extension: string, marker: string): string {
  if (marker === '' || name.toLowerCase().includes(marker.toLowerCase())) return name;
  return insertBeforeExtension(name, extension, (marker.startsWith('[') ? ' ' : ' - ') + marker);
}

function isSeparator(text: string, at: number): boolean {
  const c = text.charCodeAt(at);
  return c === 45 || c === 46 || c === 0x2013 || c === 0x2014;
}

/**
 * A title without the separators dangling at its ends: white space, and dashes or full stops
 * that white space parts from the words («- Static -» is «Static»), and without the full stops it
 * begins with (`withoutLeadingDots`). Other separators joined to a word («-ism», «Monsters, Inc.»,
 * «Wait...») are the title's own. A title of dashes and white space alone stays as it is.
 */
export function titleText(title: string): string {
  const n = title.length;
  if (n === 0) return title;
  if (!whiteSpaceAt(title, 0) && !isSeparator(title, 0) && !whiteSpaceAt(title, n - 1) && !isSeparator(title, n - 1)) {
    return title;
  }
  let start = 0;
  for (;;) {
    while (start < n && whiteSpaceAt(title, start)) start++;
    let end = start;
    while (end < n && isSeparator(title, end)) end++;
    if (end === start || end === n || !whiteSpaceAt(title, end)) break;
    start = end;
  }
  let stop = n;
  for (;;) {
    while (stop > start && whiteSpaceAt(title, stop - 1)) stop--;
    let begin = stop;
    while (begin > start && isSeparator(title, begin - 1)) begin--;
    if (begin === stop || begin === start || !whiteSpaceAt(title, begin - 1)) break;
    stop = begin;
  }
  return withoutLeadingDots(start >= stop ? title : title.slice(start, stop));
}

// One index per fixes list: a page of rows looks every item up in the same list.
const fixIndexes = new WeakMap<readonly ManualFix[], Map<string, ManualFix>>();

/** The first manual fix recorded for the item, when it is of the item's kind. */
export function manualFixFor(
  settings: ProposalSettings,
  ratingKey: string,
  kind: MediaKind,
): Record<string, unknown> | null {
  const fixes = settings.manualFixes;
  if (!Array.isArray(fixes) || fixes.length === 0) return null;
  let index = fixIndexes.get(fixes);
  if (index === undefined) {
    index = new Map();
    for (const fix of fixes) {
      if (fix !== null && typeof fix === 'object' && !index.has(fix.ratingKey)) index.set(fix.ratingKey, fix);
    }
    fixIndexes.set(fixes, index);
  }
  const fix = index.get(ratingKey);
  if (fix === undefined || fix.mediaType !== kind) return null;
  // Read member by member whatever it holds: an imported settings file may bring other types.
  return fix.overrides !== null && typeof fix.overrides === 'object'
    ? (fix.overrides as Record<string, unknown>)
    : null;
}

/** A text override that the user filled in. */
export function textOverride(overrides: Record<string, unknown> | null, key: string): string | undefined {
  const value = overrides?.[key];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A numeric override (0 included). */
export function numberOverride(overrides: Record<string, unknown> | null, key: string): number | undefined {
  const value = overrides?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function slashReplacement(settings: ProposalSettings): string {
  switch (settings.misc?.characterReplacement?.general) {
    case '_':
      return '_';
    case 'remove':
      return '';
    default:
      return '-';
  }
}

/**
 * Makes texts of server metadata safe to render into a path: every "/" and "\" is replaced as
 * the user's replacement choice for them says, so a title such as «AC/DC» names a file, not a
 * folder.
 */
export function folderSafe(settings: ProposalSettings): (text: string) => string {
  let safe = safeBySettings.get(settings);
  if (safe === undefined) {
    const replacement = slashReplacement(settings);
    safe = (text) => (SLASH.test(text) ? replaceEvery(text, SLASH, () => replacement) : text);
    safeBySettings.set(settings, safe);
  }
  return safe;
}

// One function per settings object: every row of a computation reads the same settings.
const safeBySettings = new WeakMap<ProposalSettings, (text: string) => string>();

/** The template rendered, or the kind's fallback name when it cannot be. */
export function renderOr(template: string, values: ValueSet, kind: string, fallback: () => string): string {
  try {
    return compileTemplate(template).render(values);
  } catch (err) {
    console.error(`Error rendering ${kind} template:`, err);
    return fallback();
  }
}

// Whether the item's own file name is one of an extra (trailer, interview, ...).
function isExtra(file: string): boolean {
  return EXTRAS.test(fileName(file).toLowerCase());
}

/**
 * The proposal of a video after its special cases: an extra moves to "Extras/" (its folders
 * dropped), a disc image is marked «Film [ISO].iso». Their flags are appended to `flags`.
 */
export function withSpecials(
  proposed: string,
  file: string,
  extension: string,
  specials: { moveExtras?: boolean; markISO?: boolean } | undefined,
  flags: string[],
): string {
  if (specials?.moveExtras === true && isExtra(file)) {
    proposed = 'Extras/' + afterLastSeparator(proposed);
    flags.push('moved-to-extras');
  }
  if (specials?.markISO === true && extension.toLowerCase() === '.iso') {
    const name = afterLastSeparator(proposed);
    // An empty field before the extension («{title} ({year}) {ids}{ext}») leaves a space there,
    // which the marker's own space takes the place of.
    proposed = replaceLastSegment(proposed, joined(name.replace(ISO_SUFFIX, ''), ' [ISO]') + '.iso');
    flags.push('marked-iso');
  }
  return proposed;
}

export interface Draft {
  kind: MediaKind;
  item: MediaItem;
  proposed: string;
  flags: string[];
  /** The extension tested against the video extensions; absent for music tracks. */
  videoExtension?: string;
  placementFailed?: boolean;
  /** Something in the proposal is a guess the user should look at: the row is at best yellow. */
  guessed?: boolean;
  /**
   * How many leading folders of the proposal are folders the file lies in now, kept as they are;
   * every later folder was made from the template or the item's values and is cleaned like a
   * file name. 0 when absent; a function is asked only when a folder may need cleaning.
   */
  keptFolders?: number | ((draft: Draft) => number);
  /** False when the proposal is known to hold ASCII characters only (so will its checked form). */
  nonAscii?: boolean;
  /** For a movie: the backend's placement and the rendered name it placed. */
  placement?: { placed: string; name: string };
}

// A character the sanitiser replaces or deletes, "\\" (a separator to the renaming engine), or any
// beyond ASCII, whose white space and dashes the tidying knows too.
const FOLDER_CHARACTER_TO_CLEAN = /[\u0000-\u001f\u007f:*?"<>|\\\u0080-\uffff]/;

// Whether a folder of the path could come out of the folder checks changed or refused: one that
// holds such a character, starts or ends with white space, a dash or a full stop, or could be a
// reserved device name. Most folders are none of these, and their checks are then
// skipped.
function foldersMayNeedCleaning(path: string): boolean {
  const end = path.lastIndexOf('/');
  if (end < 0) return path.includes('\\');
  // The file name is tested too: it seldom holds such a character, and no copy of the folders is
  // made.
  if (FOLDER_CHARACTER_TO_CLEAN.test(path)) return true;
  for (let start = 0; ;) {
    const stop = path.indexOf('/', start);
    const length = stop - start;
    if (edgeOrDot(path.charCodeAt(start)) || edgeOrDot(path.charCodeAt(stop - 1))) return true;
    // A device name has four characters at most, and the sanitiser reads it without full stops.
    if (length <= 4 || (length <= 9 && path.lastIndexOf('.', stop - 1) >= start)) return true;
    if (stop === end) return false;
    start = stop + 1;
  }
}

function edgeOrDot(c: number): boolean {
  return c === 32 || c === 45 || c === 46 || (c >= 9 && c <= 13);
}

function separatorCount(path: string): number {
  let count = 0;
  for (let i = 0; i < path.length; i++) {
    const c = path.charCodeAt(i);
    if (c === 47 || c === 92) count++;
  }
  return count;
}

interface CheckedPath {
  check: FileNameCheck;
  proposed: string;
}

// The folders and the file name of a path, each followed by the separator after it ("\\" counts
// as one, as it does for the renaming engine); the file name has none.
function pathPieces(path: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  for (let i = 0; i < path.length; i++) {
    const c = path.charCodeAt(i);
    if (c === 47 || c === 92) {
      pieces.push(path.slice(start, i + 1));
      start = i + 1;
    }
  }
  pieces.push(path.slice(start));
  return pieces;
}

// The path with the checked names put in, and the check that counts: the first problem, the file
// name's first.
function joinChecked(
  pieces: string[],
  first: number,
  fileCheck: FileNameCheck,
  checks: readonly FileNameCheck[],
): CheckedPath {
  const last = pieces.length - 1;
  checks.forEach((check, i) => {
    const piece = pieces[first + i];
    if (check.sanitised !== undefined) pieces[first + i] = check.sanitised + piece.slice(-1);
  });
  if (fileCheck.sanitised !== undefined) pieces[last] = fileCheck.sanitised;
  const failed = [fileCheck, ...checks].find((check) => !check.ok);
  return { check: failed ?? fileCheck, proposed: pieces.join('') };
}

function rowOf(draft: Draft, context: ProposalContext, checked: CheckedPath): ProposalRow {
  const { item, flags } = draft;
  const nonAscii = draft.nonAscii !== false && hasNonAscii(checked.proposed);
  const proposed = nonAscii
    ? inDiskForm(checked.proposed, item.file, context.libraryRoots, context.onDisk)
    : checked.proposed;
  const status = proposalStatus(
    {
      proposed,
      file: item.file,
      videoExtension: draft.videoExtension,
      check: checked.check,
      placementFailed: draft.placementFailed,
      guessed: draft.guessed,
      settings: context.settings,
      libraryRoots: context.libraryRoots,
      nonAscii,
    },
    flags,
  );
  return {
    id: rowIdOf(item),
    kind: draft.kind,
    filePath: localPathJoin(item.file, context.localFolder),
    plexPath: item.plexPath ?? item.file,
    proposed,
    status,
    flags,
    metadata: item,
  };
}

/**
 * The file-name checks, the names as they are on disk, the status and the row, each name that
 * needs the sanitiser asked on its own.
 */
export async function finishRow(
  draft: Draft,
  context: ProposalContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
  const plan = planRow(draft, context);
  const replacement = replacementChoices(context.settings);
  if (replacement === null) return plan.finish(() => undefined);
  const answers = await Promise.all(plan.names.map((name) => sanitisedAlone(name, replacement, backend)));
  const byName = new Map(plan.names.map((name, i) => [name, answers[i]]));
  return plan.finish((name) => byName.get(name));
}

/** The sanitiser's answer for one name asked alone; nothing when the call failed. */
export async function sanitisedAlone(
  name: string,
  replacement: CharacterReplacement,
  backend: ProposalBackend,
): Promise<string | undefined> {
  try {
    // A group that lacks a choice is refused by the command, and then handled as a failure.
    return await backend.sanitizeFilename(name, replacement);
  } catch (err) {
    rethrowIfSuperseded(err);
    console.warn('Failed to sanitize file name via backend', err);
    return undefined;
  }
}

/**
 * The sanitiser's answers of a whole group of rows: the answer for a name, or anything but a text
 * when the sanitiser could not be asked or failed.
 */
export type SanitisedNames = (name: string) => unknown;

/** A row waiting for the sanitiser: the names it needs answered, and the row made from them. */
export interface PlannedRow {
  /** Names for the sanitiser, each already tidied as the checks tidy it. */
  readonly names: readonly string[];
  finish(answers: SanitisedNames): ProposalRow;
}

/**
 * `finishRow` in two steps, so that the names of many rows go to the sanitiser together: the
 * same checks on the same names, the answers looked up instead of awaited one by one.
 */
export function planRow(draft: Draft, context: ProposalContext): PlannedRow {
  const { proposed } = draft;
  const { settings } = context;
  if (foldersMayNeedCleaning(proposed)) {
    const kept = typeof draft.keptFolders === 'function' ? draft.keptFolders(draft) : (draft.keptFolders ?? 0);
    if (kept < separatorCount(proposed)) {
      const pieces = pathPieces(proposed);
      const last = pieces.length - 1;
      const first = Math.min(kept, last);
      const names: string[] = [];
      const folders = pieces.slice(first, last).map((piece) => {
        const tidy = tidyFolderName(piece.slice(0, -1));
        const check = folderCheckWithoutBackend(tidy, settings);
        if (check !== null) return check;
        const name = tidyFolderName(tidy);
        names.push(name);
        return { original: tidy, name };
      });
      const fileName = tidyFileName(pieces[last]);
      names.push(fileName);
      return {
        names,
        finish: (answers) => {
          const checks = folders.map((folder) =>
            'name' in folder
              ? fileNameCheckOf(folder.original, folder.name, answers(folder.name), settings, tidyFolderName)
              : folder,
          );
          const fileCheck = fileNameCheckOf(pieces[last], fileName, answers(fileName), settings, tidyFileName);
          return rowOf(draft, context, joinChecked(pieces, first, fileCheck, checks));
        },
      };
    }
  }
  const original = afterLastSeparator(proposed);
  const name = tidyFileName(original);
  return {
    names: [name],
    finish: (answers) => {
      const check = fileNameCheckOf(original, name, answers(name), settings, tidyFileName);
      return rowOf(draft, context, {
        check,
        proposed: check.sanitised === undefined ? proposed : replaceLastSegment(proposed, check.sanitised),
      });
    },
  };
}

/**
 * The values a template reads from a kind's fields, each worked out only when the template names
 * it. A value that holds template text may bring in placeholders the template does not name, so
 * then every field is given, as the renderer always was given them.
 */
export function templateValues<I>(
  names: ReadonlySet<string>,
  fields: Readonly<Record<string, (input: I) => TemplateValue>>,
  input: I,
): ValueSet {
  const values: Record<string, TemplateValue> = {};
  let templateText = false;
  for (const name of names) {
    if (!Object.prototype.hasOwnProperty.call(fields, name)) continue;
    const value = fields[name](input);
    values[name] = value;
    if (typeof value === 'string' && TEMPLATE_TEXT.test(value)) templateText = true;
  }
  if (!templateText) return values;
  for (const name of Object.keys(fields)) values[name] = fields[name](input);
  return values;
}

const TEMPLATE_TEXT = /[[\]{}]/;
