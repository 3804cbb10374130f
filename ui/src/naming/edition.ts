// Movie editions: an edition token written in the path ("{edition-Final Cut}") wins; otherwise
// the enabled parsers look for edition words in the file name. The result is the token the
// media server reads ("{edition-extended,remastered}") and a readable title.
//
// The two-letter codes ("dc", "se", "de", ...) are ordinary words in many languages («La Noche de
// San Juan»), so one counts only as a release tag: in capitals («Blade.Runner.1982.DC») or
// before an edition word («SE Edition»), and never when the title itself holds the word. The
// other words stay loose: the metal editions also fire on ordinary titles ("Silver.Linings"
// reads as a Silver Edition); the parser switches are how a user turns such rows off.
import type { EditionParser } from './defaults';
import { afterLastSeparator } from './paths';
import { hasNonAscii } from './text';

export interface EditionDetection {
  /** "{edition-...}"; absent when the labels found map to no edition part. */
  token?: string;
  /** The labels found, joined by single spaces. */
  title?: string;
}

const TOKEN_PREFIX = '{edition-';

const PATH_TOKENS: readonly RegExp[] = [/\{edition-([^}]+)\}/i, /\(edition-([^)+]+)\)/i, /\[edition-([^\]]+)\]/i];
// What every token pattern holds: a path without it (most paths) needs no further look.
const ANY_PATH_TOKEN = /edition-/i;
const TOKEN_WORD_SEPARATORS = /[,\s]+/;
const NAME_EXTENSION = /\.[^/.]+$/;

// A word of an edition pattern stands between two characters that are not part of a word, as
// "\b" would say if it knew every script: «Señor» holds no «Se», and a decomposed «é» keeps its
// accent in the word. Underscores stay part of a word, as they are for "\b". In a name of ASCII
// characters alone the two agree, and "\b" is the faster.
const WORD_CHAR = '[\\p{L}\\p{M}\\p{N}_]';

interface PatternRow {
  id: string;
  /** For any name. */
  pattern: RegExp;
  /** The same words for a name of ASCII characters. */
  ascii: RegExp;
  /** The same two, global, for looking past a two-letter code that does not count. */
  patternAll: RegExp;
  asciiAll: RegExp;
}

function row(id: string, alternatives: RegExp): PatternRow {
  const any = `(?<!${WORD_CHAR})${alternatives.source}(?!${WORD_CHAR})`;
  const ascii = `\\b${alternatives.source}\\b`;
  return {
    id,
    pattern: new RegExp(any, 'iu'),
    ascii: new RegExp(ascii, 'i'),
    patternAll: new RegExp(any, 'giu'),
    asciiAll: new RegExp(ascii, 'gi'),
  };
}

const CONTENT_ROWS: readonly PatternRow[] = [
  row('directors-cut', /(directors?.?cut|dc)/),
  row('extended', /(extended|uncut|unrated)/),
  row('theatrical', /(theatrical.?cut|theatrical)/),
  row('remastered', /(remastered|restored)/),
  row('special', /(special.?edition|se)/),
  row('collectors', /(collectors?.?edition|ce)/),
  row('deluxe', /(deluxe.?edition|de)/),
  row('anniversary', /(anniversary.?edition|ae)/),
  row('ultimate', /(ultimate.?edition|ue)/),
  row('diamond', /(diamond.?edition|diamond)/),
  row('platinum', /(platinum.?edition|platinum)/),
  row('gold', /(gold.?edition|gold)/),
  row('silver', /(silver.?edition|silver)/),
  row('steelbook', /(steelbook|steel.?book)/),
  row('criterion', /(criterion|cc)/),
];

const TECHNICAL_ROWS: readonly PatternRow[] = [
  row('imax', /(imax|imax.?enhanced)/),
  row('4k', /(4k|uhd)/),
  row('hdr', /(hdr|hdr10|dolby.?vision)/),
  row('atmos', /(dolby.?atmos|atmos)/),
  row('bluray', /(bluray|blu.?ray|bd)/),
  row('dvd', /(dvd|dvd.?r|dvd.?rw)/),
  row('web', /(web.?dl|webrip|web)/),
  row('hdtv', /(hdtv|hd.?tv)/),
];

// Matched text (lower-cased) → label; the first pattern that matches wins.
const MATCH_LABELS: readonly (readonly [RegExp, string])[] = [
  [/\b(directors?.?cut|dc)\b/, "Director's Cut"],
  [/\b(extended|uncut)\b/, 'Extended Edition'],
  [/\bunrated\b/, 'Unrated'],
  [/\b(imax|imax.?enhanced)\b/, 'IMAX Edition'],
  [/\b(theatrical.?cut|theatrical)\b/, 'Theatrical Cut'],
  [/\b(remastered|restored)\b/, 'Remastered'],
  [/\b(special.?edition|se)\b/, 'Special Edition'],
  [/\b(collectors?.?edition|ce)\b/, "Collector's Edition"],
  [/\b(deluxe.?edition|de)\b/, 'Deluxe Edition'],
  [/\b(anniversary.?edition|ae)\b/, 'Anniversary Edition'],
  [/\b(ultimate.?edition|ue)\b/, 'Ultimate Edition'],
  [/\b(diamond.?edition|diamond)\b/, 'Diamond Edition'],
  [/\b(platinum.?edition|platinum)\b/, 'Platinum Edition'],
  [/\b(gold.?edition|gold)\b/, 'Gold Edition'],
  [/\b(silver.?edition|silver)\b/, 'Silver Edition'],
  [/\b(steelbook|steel.?book)\b/, 'Steelbook Edition'],
  [/\b(criterion|cc)\b/, 'Criterion Collection'],
  [/\b(4k|uhd)\b/, '4K Edition'],
  [/\b(hdr|hdr10|dolby.?vision)\b/, 'HDR Edition'],
  [/\b(dolby.?atmos|atmos)\b/, 'Dolby Atmos'],
  [/\b(dts.?x|dtsx)\b/, 'DTS:X'],
  [/\b(blu.?ray|br)\b/, 'Blu-ray Edition'],
  [/\b(dvd.?rip|dvd)\b/, 'DVD Edition'],
  [/\b(web.?dl|web.?rip|web)\b/, 'Web Edition'],
  [/\b(hdtv|hd)\b/, 'HD Edition'],
  [/\b(sd|standard.?definition)\b/, 'Standard Definition'],
];

// Label (lower-cased) → edition part; the first row whose test holds wins.
const PART_TESTS: readonly (readonly [string, (label: string) => boolean])[] = [
  ['directors-cut', (l) => l.includes('director')],
  ['extended', (l) => l.includes('extended')],
  ['unrated', (l) => l.includes('unrated')],
  ['imax', (l) => l.includes('imax')],
  ['theatrical', (l) => l.includes('theatrical')],
  ['remastered', (l) => l.includes('remaster')],
  ['special', (l) => l.includes('special')],
  ['collectors', (l) => l.includes('collector')],
  ['deluxe', (l) => l.includes('deluxe')],
  ['anniversary', (l) => l.includes('anniversary')],
  ['ultimate', (l) => l.includes('ultimate')],
  ['diamond', (l) => l.includes('diamond')],
  ['platinum', (l) => l.includes('platinum')],
  ['gold', (l) => l.includes('gold')],
  ['silver', (l) => l.includes('silver')],
  ['steelbook', (l) => l.includes('steelbook')],
  ['criterion', (l) => l.includes('criterion')],
  ['4k', (l) => l.includes('4k')],
  ['uhd', (l) => l.includes('uhd')],
  ['hdr', (l) => l.includes('hdr')],
  ['atmos', (l) => l.includes('atmos')],
  ['dts', (l) => l.includes('dts')],
  ['bluray', (l) => l.includes('blu')],
  ['dvd', (l) => l.includes('dvd')],
  ['web', (l) => l.includes('web')],
  ['hd', (l) => l.includes('hdtv') || l === 'hd edition' || l === 'hd'],
  ['sd', (l) => l.includes('standard')],
];

function table<V>(rows: readonly (readonly [readonly string[], V])[]): ReadonlyMap<string, V> {
  return new Map(rows.flatMap(([words, value]) => words.map((w) => [w, value] as const)));
}

// Words of a token found in a path → label.
const WORD_LABELS = table<string>([
  [['extended', 'uncut'], 'Extended Edition'],
  [['unrated'], 'Unrated'],
  [['remastered', 'restored'], 'Remastered'],
  [['theatrical'], 'Theatrical Cut'],
  [['imax'], 'IMAX Edition'],
  [['directors', 'dc'], "Director's Cut"],
  [['special', 'se'], 'Special Edition'],
  [['collectors', 'ce'], "Collector's Edition"],
  [['deluxe', 'de'], 'Deluxe Edition'],
  [['anniversary', 'ae'], 'Anniversary Edition'],
  [['ultimate', 'ue'], 'Ultimate Edition'],
  [['diamond'], 'Diamond Edition'],
  [['platinum'], 'Platinum Edition'],
  [['gold'], 'Gold Edition'],
  [['silver'], 'Silver Edition'],
  [['steelbook'], 'Steelbook Edition'],
  [['criterion', 'cc'], 'Criterion Collection'],
  [['4k', 'uhd'], '4K Edition'],
  [['hdr', 'hdr10', 'dolby'], 'HDR Edition'],
  [['atmos'], 'Dolby Atmos Edition'],
  [['bluray', 'blu', 'bd'], 'Blu-ray Edition'],
  [['dvd'], 'DVD Edition'],
  [['web'], 'Web Edition'],
  [['hdtv'], 'HDTV Edition'],
]);

// Which part of a multi-part token is the best one; parts not listed rank 0.
const PRIORITIES = table<number>([
  [['directors', 'dc'], 100],
  [['extended', 'uncut', 'unrated'], 95],
  [['theatrical'], 90],
  [['remastered', 'restored'], 85],
  [['special', 'se'], 80],
  [['collectors', 'ce'], 75],
  [['deluxe', 'de'], 70],
  [['anniversary', 'ae'], 65],
  [['ultimate', 'ue'], 60],
  [['diamond'], 55],
  [['platinum'], 50],
  [['gold'], 45],
  [['silver'], 40],
  [['steelbook'], 35],
  [['criterion', 'cc'], 30],
  [['imax'], 25],
  [['4k', 'uhd'], 20],
  [['hdr', 'hdr10', 'dolby', 'atmos'], 15],
  [['bluray', 'blu', 'bd'], 10],
  [['dvd'], 5],
  [['web', 'hdtv'], 1],
]);

/** The readable label of one word of a token; a word not in the table comes back as it is. */
export function editionLabel(word: string): string {
  return WORD_LABELS.get(word.toLowerCase()) ?? word;
}

function matchLabel(matched: string): string {
  const lower = matched.toLowerCase();
  for (const [pattern, label] of MATCH_LABELS) {
    if (pattern.test(lower)) return label;
  }
  return matched;
}

function editionPart(label: string): string | undefined {
  const lower = label.toLowerCase();
  return PART_TESTS.find(([, holds]) => holds(lower))?.[0];
}

function fromPathToken(path: string): EditionDetection | null {
  if (!ANY_PATH_TOKEN.test(path)) return null;
  for (const pattern of PATH_TOKENS) {
    const m = pattern.exec(path);
    if (m === null) continue;
    const title = m[1]
      .split(TOKEN_WORD_SEPARATORS)
      .filter((word) => word !== '')
      .map(editionLabel)
      .join(' ');
    const found: EditionDetection = { token: TOKEN_PREFIX + m[1] + '}' };
    if (title !== '') found.title = title;
    return found;
  }
  return null;
}

// Whether the parser of this id is enabled (every one when there is no list). Asked only for a
// pattern that matched, which most file names give none.
function takesPart(parsers: readonly EditionParser[] | null | undefined): (id: string) => boolean {
  if (!Array.isArray(parsers)) return () => true;
  return (id) => parsers.some((p) => p !== null && typeof p === 'object' && p.enabled === true && p.id === id);
}

// Any word of any row: a name without one (most names) skips the rows one by one.
const ANY_ROW = new RegExp([...CONTENT_ROWS, ...TECHNICAL_ROWS].map((row) => row.ascii.source).join('|'), 'i');

// The two-letter alternatives of the content rows.
const TWO_LETTER_CODES: ReadonlySet<string> = new Set(['dc', 'se', 'ce', 'de', 'ae', 'ue', 'cc']);
const EDITION_WORD_AFTER = /^[\s._-]+(?:edition|cut)(?![\p{L}\p{M}\p{N}_])/iu;
const NOT_WORD = /[^\p{L}\p{M}\p{N}]+/u;

// Whether a two-letter code found in the name is a release tag rather than a word of the name or
// of the item's title.
function codeCounts(name: string, m: RegExpExecArray, title: string | null | undefined): boolean {
  const code = m[0];
  if (title && title.length >= 2 && title.toLowerCase().split(NOT_WORD).includes(code.toLowerCase())) return false;
  if (code === code.toUpperCase()) return true;
  return code !== code.toLowerCase() && EDITION_WORD_AFTER.test(name.slice(m.index + code.length));
}

function isCode(matched: string): boolean {
  return matched.length === 2 && TWO_LETTER_CODES.has(matched.toLowerCase());
}

// The row's next match in the name that counts, after one that does not: a two-letter code that
// is no release tag is passed over.
function laterMatch(row: PatternRow, name: string, ascii: boolean, title: string | null | undefined, from: number) {
  const all = ascii ? row.asciiAll : row.patternAll;
  all.lastIndex = from;
  for (let next = all.exec(name); next !== null; next = all.exec(name)) {
    if (!isCode(next[0]) || codeCounts(name, next, title)) return next;
  }
  return null;
}

function labelsFound(
  name: string,
  ascii: boolean,
  rows: readonly PatternRow[],
  selected: (id: string) => boolean,
  title: string | null | undefined,
) {
  const labels: string[] = [];
  for (const row of rows) {
    let m = (ascii ? row.ascii : row.pattern).exec(name);
    if (m !== null && isCode(m[0]) && !codeCounts(name, m, title)) {
      m = laterMatch(row, name, ascii, title, m.index + m[0].length);
    }
    if (m === null || !selected(row.id)) continue;
    const label = matchLabel(m[0]);
    if (!labels.includes(label)) labels.push(label);
  }
  return labels;
}

/**
 * The edition of a movie from its server path: a token in the path, or else the words of the
 * file name that the enabled parsers find (every parser when `parsers` is absent). A two-letter
 * code that `itemTitle` holds as a word is never an edition. Null when nothing is found.
 */
export function detectEdition(
  path: string,
  parsers?: readonly EditionParser[] | null,
  itemTitle?: string | null,
): EditionDetection | null {
  const token = fromPathToken(path);
  if (token !== null) return token;

  const fileName = afterLastSeparator(path);
  const extension = NAME_EXTENSION.exec(fileName);
  const name = extension === null ? fileName : fileName.slice(0, extension.index);
  if (!ANY_ROW.test(name)) return null;
  const selected = takesPart(parsers);
  const ascii = !hasNonAscii(name);
  const labels = [
    ...labelsFound(name, ascii, CONTENT_ROWS, selected, itemTitle),
    ...labelsFound(name, ascii, TECHNICAL_ROWS, selected, itemTitle),
  ];
  if (labels.length === 0) return null;

  const parts = labels.map(editionPart).filter((part) => part !== undefined);
  const title = labels.join(' ');
  return parts.length === 0 ? { title } : { token: TOKEN_PREFIX + parts.join(',') + '}', title };
}

// The parts of a multi-part token, best first (stable for equal priorities); null when the text
// is not a token or has a single part.
function rankedParts(token: string): string[] | null {
  if (!token.startsWith(TOKEN_PREFIX)) return null;
  let inner = token.slice(TOKEN_PREFIX.length);
  const close = inner.indexOf('}');
  if (close >= 0) inner = inner.slice(0, close) + inner.slice(close + 1);
  const parts = inner.split(',');
  if (parts.length <= 1) return null;
  const rank = (part: string) => PRIORITIES.get(part.toLowerCase()) ?? 0;
  return parts.sort((a, b) => rank(b) - rank(a));
}

/** The token with its parts ordered best first; anything else unchanged. */
export function orderedEditionParts(token: string): string {
  const parts = rankedParts(token);
  return parts === null ? token : TOKEN_PREFIX + parts.join(',') + '}';
}

/** The token reduced to its best part; anything else unchanged. */
export function bestEditionPart(token: string): string {
  const parts = rankedParts(token);
  return parts === null ? token : TOKEN_PREFIX + parts[0] + '}';
}
