// Media items: the proposal engine's input, one per movie, episode or music track, built from one
// element of a server answer's `MediaContainer.Metadata` list (or a search hub's entries).
import { episodeNumbersFromFileName } from './paths';

export type MediaKind = 'movie' | 'episode' | 'music';

interface ItemBase {
  ratingKey: string;
  /** The server path of the first media part, as the server reports it. */
  file: string;
  plexPath: string;
  guid: string;
  year?: number;
  thumb: string;
  /**
   * Where this file stands among the media files of its server item (parts of a stack, or
   * versions); absent when the item has one file.
   */
  part?: { index: number; count: number };
}

export interface MovieItem extends ItemBase {
  type: 'movie';
  title: string;
  edition: string;
  /** Set only by a manual fix. */
  editionTitle?: string;
  genre: string;
  rating: string;
  studio: string;
  director: string;
  writer: string;
  country: string;
  tagline: string;
  summary: string;
}

export interface EpisodeItem extends ItemBase {
  type: 'episode';
  title: string;
  showTitle: string;
  season?: number;
  index?: number;
  /**
   * The server's own episode number where the file name gives another: a name's «S02E01-E02»
   * gives every episode of the file its first number, and only this tells them apart.
   */
  serverIndex?: number;
  grandparentTitle: string;
  parentTitle: string;
  parentIndex?: number;
}

export interface MusicItem extends ItemBase {
  type: 'music';
  artist: string;
  album: string;
  track: string;
  genre: string;
  trackNumber?: number;
  disc?: number;
}

export type MediaItem = MovieItem | EpisodeItem | MusicItem;

// Which values count as not given. Loaded pages keep an empty text as a value; search hits treat
// it as missing, so an empty title still gets its fallback there.
type Missing = (value: unknown) => boolean;
const NULLISH: Missing = (v) => v === undefined || v === null;
const NULLISH_OR_EMPTY: Missing = (v) => v === undefined || v === null || v === '';

function field(record: object, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(record, key) ? (record as Record<string, unknown>)[key] : undefined;
}

// A text field as text; a value of another kind (an object, a list) counts as missing.
function asText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return undefined;
}

// A numeric field as a finite number; anything that does not read as one counts as missing, so
// no "NaN" can reach a file name.
function asNumber(value: unknown): number | undefined {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : undefined;
}

function nonZero(n: number | undefined): number | undefined {
  return n === 0 ? undefined : n;
}

class Reader {
  constructor(
    private readonly record: object,
    private readonly missing: Missing,
  ) {}

  /** The first of the keys whose value is given, as text. */
  text(...keys: string[]): string | undefined {
    for (const key of keys) {
      const value = field(this.record, key);
      if (this.missing(value)) continue;
      const text = asText(value);
      if (text !== undefined) return text;
    }
    return undefined;
  }

  number(key: string): number | undefined {
    const value = field(this.record, key);
    return this.missing(value) ? undefined : asNumber(value);
  }
}

function firstOf(list: unknown): unknown {
  return Array.isArray(list) ? list[0] : undefined;
}

/** The server path of the record's first media part; "" when it has none. */
export function mediaFile(record: unknown): string {
  if (record === null || typeof record !== 'object') return '';
  const media = firstOf(field(record, 'Media'));
  if (media === null || typeof media !== 'object') return '';
  const part = firstOf(field(media, 'Part'));
  if (part === null || typeof part !== 'object') return '';
  const file = field(part, 'file');
  return typeof file === 'string' ? file : '';
}

/**
 * Every media file of the record, each once, in the server's order: the parts of a stack
 * («- cd1», «- cd2») and the versions of an item (one `Media` entry each). The first one is
 * `mediaFile`'s, so a record whose first part has no file has none.
 */
export function mediaFiles(record: unknown): string[] {
  const first = mediaFile(record);
  if (first === '') return [];
  const files = [first];
  const media = field(record as object, 'Media') as unknown[];
  for (const entry of media) {
    if (entry === null || typeof entry !== 'object') continue;
    const parts = field(entry, 'Part');
    if (!Array.isArray(parts)) continue;
    for (const part of parts) {
      const file = part !== null && typeof part === 'object' ? field(part, 'file') : undefined;
      if (typeof file === 'string' && file !== '' && !files.includes(file)) files.push(file);
    }
  }
  return files;
}

// One item per media file: the first as built, the others the same item on their own file.
function perFile<T extends MediaItem>(files: readonly string[], build: (file: string) => T): T[] {
  if (files.length <= 1) return files.map(build);
  return files.map((file, index) => ({ ...build(file), part: { index, count: files.length } }));
}

/**
 * The id of the row of the item's file: the rating key for the first (or only) file, the rating
 * key and the file's position for the others, so every file of an item is its own row.
 */
export function rowIdOf(item: MediaItem): string {
  return item.part === undefined || item.part.index === 0 ? item.ratingKey : `${item.ratingKey}#${item.part.index + 1}`;
}

function base(read: Reader, file: string) {
  return {
    ratingKey: read.text('ratingKey', 'key') ?? file,
    file,
    plexPath: file,
    guid: read.text('guid') ?? '',
    year: nonZero(read.number('year')),
    thumb: read.text('thumb') ?? '',
  };
}

function movie(read: Reader, file: string): MovieItem {
  return {
    type: 'movie',
    ...base(read, file),
    title: read.text('title') ?? 'Unknown',
    edition: read.text('edition', 'editionTitle') ?? '',
    genre: read.text('genre') ?? '',
    rating: read.text('contentRating') ?? '',
    studio: read.text('studio') ?? '',
    director: read.text('director') ?? '',
    writer: read.text('writer') ?? '',
    country: read.text('country') ?? '',
    tagline: read.text('tagline') ?? '',
    summary: read.text('summary') ?? '',
  };
}

function music(read: Reader, file: string): MusicItem {
  return {
    type: 'music',
    ...base(read, file),
    artist: read.text('grandparentTitle') ?? 'Unknown Artist',
    album: read.text('parentTitle') ?? 'Unknown Album',
    track: read.text('title') ?? 'Unknown Track',
    genre: read.text('genre') ?? '',
    trackNumber: nonZero(read.number('index')),
    disc: nonZero(read.number('parentIndex')),
  };
}

function withoutAbsent<T extends object>(item: T): T {
  for (const key of Object.keys(item) as (keyof T)[]) {
    if (item[key] === undefined) delete item[key];
  }
  return item;
}

function fileOf(record: unknown): string | null {
  const file = mediaFile(record);
  return file === '' ? null : file;
}

/** A movie item, or null when the record has no media file. */
export function buildMovieItem(record: unknown): MovieItem | null {
  const file = fileOf(record);
  return file === null ? null : withoutAbsent(movie(new Reader(record as object, NULLISH), file));
}

/** A music track item, or null when the record has no media file. */
export function buildMusicItem(record: unknown): MusicItem | null {
  const file = fileOf(record);
  return file === null ? null : withoutAbsent(music(new Reader(record as object, NULLISH), file));
}

// Season and episode: the file name's "SxxEyy" first; a name without one ("1x01", "Ep1",
// "01 - Title") takes the server's own numbers, 0 included. Absent when neither knows.
function episodeNumbers(
  read: Reader,
  file: string,
  title: string,
): { season?: number; index?: number; serverIndex?: number } {
  const fromName = episodeNumbersFromFileName(file, title);
  const server = read.number('index');
  if (fromName.season === undefined) return { season: read.number('parentIndex'), index: server };
  const { season, index } = fromName;
  return server === undefined || server === index ? { season, index } : { season, index, serverIndex: server };
}

function episodeOf(read: Reader, file: string, showTitle: string | null | undefined): EpisodeItem {
  const show = showTitle ?? 'Unknown Show';
  const title = read.text('title') ?? 'Episode';
  const { season, index, serverIndex } = episodeNumbers(read, file, title);
  return withoutAbsent<EpisodeItem>({
    type: 'episode',
    ...base(read, file),
    title,
    showTitle: show,
    season,
    index,
    serverIndex,
    grandparentTitle: read.text('grandparentTitle') ?? show,
    parentTitle: read.text('parentTitle') ?? '',
    parentIndex: nonZero(read.number('parentIndex')) ?? season,
  });
}

/**
 * An episode item of the show being previewed, or null when the record has no media file.
 * Season and episode come from the file name ("SxxEyy"), else from the server's numbers.
 */
export function buildEpisodeItem(record: unknown, showTitle?: string | null): EpisodeItem | null {
  const file = fileOf(record);
  return file === null ? null : episodeOf(new Reader(record as object, NULLISH), file, showTitle);
}

/** One movie item per media file of the record (none without a file). */
export function buildMovieItems(record: unknown): MovieItem[] {
  const read = new Reader(record as object, NULLISH);
  return perFile(mediaFiles(record), (file) => withoutAbsent(movie(read, file)));
}

/** One music item per media file of the record (none without a file). */
export function buildMusicItems(record: unknown): MusicItem[] {
  const read = new Reader(record as object, NULLISH);
  return perFile(mediaFiles(record), (file) => withoutAbsent(music(read, file)));
}

/** One episode item per media file of the record (none without a file). */
export function buildEpisodeItems(record: unknown, showTitle?: string | null): EpisodeItem[] {
  const read = new Reader(record as object, NULLISH);
  return perFile(mediaFiles(record), (file) => episodeOf(read, file, showTitle));
}

/** The kind of item a library of the given type holds; null for types without proposals. */
export function mediaKindOfLibrary(libraryType: string): MediaKind | null {
  switch (libraryType) {
    case 'movie':
      return 'movie';
    case 'show':
      return 'episode';
    case 'artist':
      return 'music';
    default:
      return null;
  }
}

function remoteItem(kind: MediaKind, read: Reader, file: string): MediaItem {
  if (kind === 'movie') return withoutAbsent(movie(read, file));
  if (kind === 'music') return withoutAbsent(music(read, file));
  const show = read.text('grandparentTitle', 'parentTitle', 'title') ?? 'Unknown Show';
  const title = read.text('title') ?? 'Episode';
  const { season, index, serverIndex } = episodeNumbers(read, file, title);
  return withoutAbsent<EpisodeItem>({
    type: 'episode',
    ...base(read, file),
    title,
    showTitle: show,
    season,
    index,
    serverIndex,
    grandparentTitle: show,
    parentTitle: read.text('parentTitle') ?? '',
    // The item's own season, so parentIndex and season agree (0 included).
    parentIndex: season,
  });
}

/**
 * An item built from a search hit of the server, in the kind of the opened library: empty texts
 * count as missing, and an episode takes its show from the hit itself and its numbers as a
 * loaded episode does (the file name's, else the hit's, season 0 included), so one file gets
 * one proposal whichever way it was found. Null for a library type without items or a hit
 * without a media file.
 */
export function buildRemoteItem(libraryType: string, record: unknown): MediaItem | null {
  const kind = mediaKindOfLibrary(libraryType);
  const file = fileOf(record);
  if (kind === null || file === null) return null;
  return remoteItem(kind, new Reader(record as object, NULLISH_OR_EMPTY), file);
}

/** One item per media file of a search hit, as `buildRemoteItem` builds it. */
export function buildRemoteItems(libraryType: string, record: unknown): MediaItem[] {
  const kind = mediaKindOfLibrary(libraryType);
  if (kind === null) return [];
  const read = new Reader(record as object, NULLISH_OR_EMPTY);
  return perFile(mediaFiles(record), (file) => remoteItem(kind, read, file));
}

/**
 * The collection a movie record belongs to, for the `collection` value of its template: the
 * first entry of `Collection` (or of `collection` when that key is absent), its `tag` when it is
 * an object, itself when it is a text; "" when there is none.
 */
export function collectionName(record: unknown): string {
  if (record === null || typeof record !== 'object') return '';
  const upper = field(record, 'Collection');
  const list = NULLISH(upper) ? field(record, 'collection') : upper;
  const first = Array.isArray(list) ? list[0] : list;
  if (typeof first === 'string') return first;
  if (first !== null && typeof first === 'object') return asText(field(first, 'tag')) ?? '';
  return '';
}
