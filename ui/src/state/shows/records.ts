// The Shows screen's records: what a show of the server's listing becomes, what the show mapping
// cache keeps of it, the tiles' texts, the quick filter and the grid pages.
import type { PathMapping, PathMappingDto, ShowMappingData } from '../../ipc';
import { mediaFile } from '../../naming/items';
import { underLibraryRoot } from '../../naming/paths';
import { pageCount } from '../preview/view';
import { isPlainObject } from '../settings';

export const GRID_PAGE_SIZE = 20;

/** A show as the grid keeps it and hands it to the Preview. */
export interface ShowRecord {
  ratingKey: string;
  title: string;
  posterUrl?: string;
  cachedPosterUrl?: string;
  location: string;
  isMapped: boolean;
  mappingStatus: 'checked';
  year?: number;
  genre?: string;
  studio?: string;
  creators?: string[];
  yearsRunning?: string;
}

export type ShowSummary = Pick<
  ShowMappingData,
  'posterUrl' | 'year' | 'genre' | 'studio' | 'creators' | 'yearsRunning'
>;

type Entry = Record<string, unknown>;

function given(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** The show's key: its rating key, or its `key` when the rating key is absent; "" skips the show. */
export function showKey(show: unknown): string {
  if (!isPlainObject(show)) return '';
  const value = given(show.ratingKey) ? show.ratingKey : show.key;
  return given(value) ? String(value) : '';
}

/** The listing's shows: `MediaContainer.Directory`, or none when the answer has no such list. */
export function showsOf(answer: unknown): Entry[] {
  if (!isPlainObject(answer)) return [];
  const container = answer.MediaContainer;
  if (!isPlainObject(container) || !Array.isArray(container.Directory)) return [];
  return container.Directory.filter(isPlainObject);
}

/** The first episode's file of an episode listing; "" when there is none. */
export function firstEpisodeFile(answer: unknown): string {
  if (!isPlainObject(answer) || !isPlainObject(answer.MediaContainer)) return '';
  const container = answer.MediaContainer;
  const list = given(container.Metadata) ? container.Metadata : container.Video;
  return Array.isArray(list) ? mediaFile(list[0]) : '';
}

/** Whether a show whose first episode lies at `location` is under one of the library's roots. */
export function isUnderRoots(location: string, roots: readonly string[]): boolean {
  return location !== '' && underLibraryRoot(location, roots) !== null;
}

/** A whole number read in decimal ("2008", 2008); undefined when it does not read as one. */
export function wholeNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.trunc(value) : undefined;
  if (typeof value !== 'string') return undefined;
  const n = Number.parseInt(value, 10);
  return Number.isFinite(n) ? n : undefined;
}

// A tag element's text: its `tag`, or the element itself when it is a plain value.
function tagText(element: unknown): string | undefined {
  if (isPlainObject(element)) return given(element.tag) ? String(element.tag) : undefined;
  if (typeof element === 'string' || typeof element === 'number') return String(element);
  return undefined;
}

function tagList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  return given(value) ? [value] : [];
}

function genreOf(value: unknown): string | undefined {
  if (Array.isArray(value)) return value.length > 0 ? tagText(value[0]) : undefined;
  if (isPlainObject(value)) return given(value.tag) ? String(value.tag) : undefined;
  return typeof value === 'string' ? value : undefined;
}

/** Writers, directors and the first three actors, each once, in that order. */
export function creatorsOf(show: Entry): string[] {
  const names = [...tagList(show.Writer), ...tagList(show.Director), ...tagList(show.Role).slice(0, 3)].map(tagText);
  const out: string[] = [];
  for (const name of names) if (name !== undefined && !out.includes(name)) out.push(name);
  return out;
}

/** "2008-2011" for a show from 2008 with 5 seasons: one year for every two seasons, rounded up. */
export function yearsRunningOf(show: Entry): string | undefined {
  const year = wholeNumber(show.year);
  const seasons = Number(show.childCount);
  if (!given(show.year) || year === undefined || year === 0 || !Number.isFinite(seasons) || seasons === 0) {
    return undefined;
  }
  return `${String(show.year)}-${year + Math.ceil(seasons / 2)}`;
}

/** What the cache keeps of a show besides its mapping. */
export function showSummary(show: Entry, address: string): ShowSummary {
  const summary: ShowSummary = {};
  if (typeof show.thumb === 'string' && show.thumb !== '') summary.posterUrl = address + show.thumb;
  const year = given(show.year) ? wholeNumber(show.year) : undefined;
  if (year !== undefined) summary.year = year;
  const genre = genreOf(show.Genre);
  if (genre !== undefined) summary.genre = genre;
  if (given(show.studio)) summary.studio = String(show.studio);
  const creators = creatorsOf(show);
  if (creators.length > 0) summary.creators = creators;
  const years = yearsRunningOf(show);
  if (years !== undefined) summary.yearsRunning = years;
  return summary;
}

/** The grid's record of a show from its cache entry and the listing. */
export function showRecord(
  show: Entry,
  key: string,
  entry: ShowMappingData | undefined,
  poster: string | undefined,
  address: string,
): ShowRecord {
  const record: ShowRecord = {
    ratingKey: key,
    title: given(show.title) ? String(show.title) : '',
    location: entry?.location ?? '',
    isMapped: entry?.isMapped ?? false,
    mappingStatus: 'checked',
  };
  const thumb = typeof show.thumb === 'string' && show.thumb !== '' ? show.thumb : undefined;
  const posterUrl = entry?.posterUrl ?? (thumb !== undefined ? address + thumb : undefined);
  if (posterUrl) record.posterUrl = posterUrl;
  const cached = entry?.cachedPosterUrl ?? poster;
  if (cached) record.cachedPosterUrl = cached;
  const year = entry?.year ?? (given(show.year) ? wholeNumber(show.year) : undefined);
  if (year !== undefined && year !== null) record.year = year;
  const genre = entry?.genre ?? genreOf(show.Genre);
  if (genre !== undefined && genre !== null) record.genre = genre;
  const studio = entry?.studio ?? (given(show.studio) ? String(show.studio) : undefined);
  if (studio !== undefined && studio !== null) record.studio = studio;
  if (entry?.creators) record.creators = entry.creators;
  if (entry?.yearsRunning) record.yearsRunning = entry.yearsRunning;
  return record;
}

/** "Creators: W1, W2 +4 more": the first two, and how many beyond them. */
export function creatorsLine(creators: readonly string[]): string {
  const more = creators.length > 2 ? ` +${creators.length - 2} more` : '';
  return `Creators: ${creators.slice(0, 2).join(', ')}${more}`;
}

/** The stored mappings in the form the checksum command reads, in the document's order. */
export function checksumMappings(mappings: readonly unknown[]): PathMappingDto[] {
  return mappings.map((entry) => {
    const m = (isPlainObject(entry) ? entry : {}) as Partial<PathMapping>;
    return {
      serverId: m.server_id as string,
      plexRoot: m.plex_root as string,
      localRoot: m.local_root as string,
      platform: m.platform ?? null,
    };
  });
}

/** Whether a title contains the search text as typed, ignoring case. */
export function titleMatches(title: string, text: string): boolean {
  return title.toLowerCase().includes(text.toLowerCase());
}

/** The shows the grid shows: all of them, or those whose title holds the search text. */
export function filterShows<T extends { title: string }>(shows: readonly T[], text: string): T[] {
  return text.trim() === '' ? [...shows] : shows.filter((s) => titleMatches(s.title, text));
}

export function gridPageCount(shown: number): number {
  return pageCount(shown, GRID_PAGE_SIZE);
}

/**
 * What a settled search does: look the query up on the server and add it to the grid when
 * nothing loaded matches and more is there; otherwise load the first page for it afresh.
 */
export function searchDecision(
  text: string,
  shows: readonly { title: string }[],
  exhausted: boolean,
): 'append' | 'reload' {
  if (text.trim() === '' || shows.length === 0 || exhausted) return 'reload';
  return shows.some((s) => titleMatches(s.title, text)) ? 'reload' : 'append';
}

/** `items` through `fn` with at most `limit` calls under way; results in the items' order. */
export async function mapBounded<T, R>(
  items: readonly T[],
  limit: number,
  fn: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await fn(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}
