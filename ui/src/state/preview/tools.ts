// The rules behind the Preview's table tools: which rows the text, status and season filters let
// through, which server search hits become extra rows, the table pages, the selection switches,
// "Skip Reds", and the widths of the two resizable columns. Plain functions of their inputs, so
// the screen and its store only hold state and call them.
import { buildRemoteItems, collectionName, mediaFile } from '../../naming/items';
import { rootRelativePath, underLibraryRoot } from '../../naming/paths';
import type { ProposalJob, ProposalRow } from '../../proposals';
import { leftToOwnSwitch } from './marks';
import type { StatusFilter } from './snapshot';
import { isRed, seasonOf, type SeasonChoice } from './view';

export { PAGE_SIZES, DEFAULT_PAGE_SIZE, clampPage, pageCount, pageRowsOf, redCheck } from './view';
export type { SeasonChoice, StatusFilter };

/** The flag a row built from a server search hit carries. */
export const REMOTE_FLAG = 'remote-search';

/** How long the search box waits after the last keystroke before it filters. */
export const FILTER_DELAY_MS = 500;

/** How many hits one server search asks for. */
export const SEARCH_LIMIT = 50;

// ---- filters ------------------------------------------------------------------------------------

export interface Filters {
  /** The filter text as typed (surrounding spaces included). */
  text: string;
  status: StatusFilter;
  libraryType: string;
  season: SeasonChoice;
  /** The known season numbers, ascending. */
  seasons: readonly number[];
  roots: readonly string[];
}

export function isBlank(text: string): boolean {
  return text.trim() === '';
}

/**
 * The season whose episodes the season filter shows, or "all". Without a choice it shows season 1,
 * or the smallest season there is when there is no season 1; with one known season or none there
 * is nothing to choose between, so every episode is shown, those without a season number too.
 */
export function seasonShown(season: SeasonChoice, seasons: readonly number[]): number | 'all' {
  if (seasons.length < 2 || season === 'all') return 'all';
  if (season !== null) return season;
  return seasons.includes(1) ? 1 : Math.min(...seasons);
}

function matchesText(row: ProposalRow, needle: string, roots: readonly string[]): boolean {
  return (
    rootRelativePath(row.filePath, roots).toLowerCase().includes(needle) ||
    row.proposed.toLowerCase().includes(needle) ||
    row.filePath.toLowerCase().includes(needle)
  );
}

/** The rows that pass the text, status and season filters, in row order. */
export function filterRows(rows: readonly ProposalRow[], filters: Filters): ProposalRow[] {
  const needle = isBlank(filters.text) ? null : filters.text.toLowerCase();
  const season = filters.libraryType === 'show' ? seasonShown(filters.season, filters.seasons) : 'all';
  return rows.filter(
    (row) =>
      (needle === null || matchesText(row, needle, filters.roots)) &&
      (filters.status === 'all' || row.status === filters.status) &&
      (season === 'all' || row.kind !== 'episode' || seasonOf(row) === season),
  );
}

export interface RemoteRows {
  rows: readonly ProposalRow[];
  /** The trimmed query they answer. */
  query: string;
}

/**
 * The rows the table lists: the filtered rows, then the search hits when they answer the filter
 * text as it is now. Hits are not subject to the status and season filters.
 */
export function displayedRows(filtered: readonly ProposalRow[], filterText: string, remote: RemoteRows): ProposalRow[] {
  if (isBlank(filterText) || remote.query !== filterText.trim()) return filtered.slice();
  return [...filtered, ...remote.rows];
}

// ---- pages ------------------------------------------------------------------------------------

/**
 * The pager is shown whenever rows are loaded (search hits not counted), not only while they
 * exceed one page: it holds the page-size choice, and a size larger than the list must still be
 * possible to take back.
 */
export function pagerShown(loadedRows: number): boolean {
  return loadedRows > 0;
}

// ---- selection --------------------------------------------------------------------------------

/** A row's switch: adds or removes its id. */
export function toggleId(selection: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selection);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/**
 * The page switch is on when the page has rows it takes and every one of them is selected. Rows
 * left to their own switch are not its business: they neither turn it on nor keep it off.
 */
export function pageSwitchOn(pageRows: readonly ProposalRow[], selection: ReadonlySet<string>): boolean {
  const taken = pageRows.filter((row) => !leftToOwnSwitch(row));
  return taken.length > 0 && taken.every((row) => selection.has(row.id));
}

/**
 * The page switch: deselects the page when all of it is selected, else selects all of it. It
 * never switches a row left to its own switch on, but turning the page off turns such a row off
 * too: nothing stays selected that the user just cleared.
 */
export function togglePage(pageRows: readonly ProposalRow[], selection: ReadonlySet<string>): Set<string> {
  const deselect = pageSwitchOn(pageRows, selection);
  const next = new Set(selection);
  for (const row of pageRows) {
    if (deselect) next.delete(row.id);
    else if (!leftToOwnSwitch(row)) next.add(row.id);
  }
  return next;
}

/**
 * "Skip Reds": every filtered row that is not red, on every page, unmatched rows included. The
 * filtered rows never hold search hits, so those stay out. A row left to its own switch keeps
 * the state its switch gave it.
 */
export function skipRedsSelection(filtered: readonly ProposalRow[], selection: ReadonlySet<string>): Set<string> {
  const next = new Set<string>();
  for (const row of filtered) {
    if (leftToOwnSwitch(row) ? selection.has(row.id) : !isRed(row)) next.add(row.id);
  }
  return next;
}

// ---- server search ----------------------------------------------------------------------------

/** The library key as the search's section id: a number, or null when it does not read as one. */
export function searchSectionId(libraryKey: string): number | null {
  const n = libraryKey.trim() === '' ? NaN : Number(libraryKey);
  return Number.isFinite(n) ? n : null;
}

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function member(value: unknown, key: string): unknown {
  return value !== null && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;
}

// A number and its decimal text name the same section.
function sectionText(value: unknown): string | null {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null;
  if (typeof value === 'string') return value;
  return null;
}

function hubSection(hub: unknown): string | null {
  const own = member(hub, 'sectionId');
  return sectionText(own ?? member(hub, 'librarySectionID'));
}

/**
 * Whether a search hit's file may become a row: a real media file (not a server-internal
 * "/library/" path, no query part, an extension) lying under one of the library's roots.
 */
export function usableHitFile(file: string, roots: readonly string[]): boolean {
  if (file === '' || file.startsWith('/library/') || file.includes('?') || !file.includes('.')) return false;
  return roots.length === 0 || underLibraryRoot(file, roots) !== null;
}

/** The entries of a search answer that belong to the library and point at a usable file. */
export function searchHits(answer: unknown, sectionId: number | null, roots: readonly string[]): unknown[] {
  const wanted = sectionId === null ? null : String(sectionId);
  const hits: unknown[] = [];
  for (const hub of listOf(member(member(answer, 'MediaContainer'), 'Hub'))) {
    const section = hubSection(hub);
    if (section !== null && section !== wanted) continue;
    const directory = member(hub, 'Directory');
    const entries = Array.isArray(directory) ? directory : listOf(member(hub, 'Metadata'));
    for (const entry of entries) {
      if (usableHitFile(mediaFile(entry), roots)) hits.push(entry);
    }
  }
  return hits;
}

/**
 * One proposal job per media file of each usable hit, as items of the library's kind (none for
 * other kinds).
 */
export function searchJobs(hits: readonly unknown[], libraryType: string): ProposalJob[] {
  const jobs: ProposalJob[] = [];
  for (const hit of hits) {
    for (const item of buildRemoteItems(libraryType, hit)) {
      jobs.push(item.type === 'movie' ? { item, collection: collectionName(hit) } : ({ item } as ProposalJob));
    }
  }
  return jobs;
}

/** A computed hit row: flagged as coming from the server search. */
export function asRemoteRow(row: ProposalRow): ProposalRow {
  return { ...row, flags: [...row.flags, REMOTE_FLAG] };
}

// ---- column widths ------------------------------------------------------------------------------

export interface ColumnWidths {
  current: number;
  proposed: number;
}

/** The switch, edit and closing columns, and the gaps between the columns. */
export const FIXED_COLUMNS_PX = 204;
export const ENTRY_MIN_PX = 240;
export const COLUMN_MIN_PX = 160;
export const INITIAL_WIDTHS: ColumnWidths = { current: 480, proposed: 480 };

/** The room the two resizable columns share in a table of the given width. */
export function columnSpace(tableWidth: number): number {
  return Math.max(0, tableWidth - FIXED_COLUMNS_PX);
}

/** On entry: half of the room each, at least 240 px. */
export function entryWidths(tableWidth: number): ColumnWidths {
  const half = Math.max(ENTRY_MIN_PX, Math.floor(columnSpace(tableWidth) / 2));
  return { current: half, proposed: half };
}

/** After a window resize: both scaled so that together they fill the new room. */
export function resizedWidths(widths: ColumnWidths, tableWidth: number): ColumnWidths {
  const space = columnSpace(tableWidth);
  const sum = widths.current + widths.proposed;
  if (space === 0 || sum === 0) return widths;
  const current = Math.max(COLUMN_MIN_PX, Math.floor((widths.current * space) / sum));
  return { current, proposed: Math.max(COLUMN_MIN_PX, space - current) };
}

/** A handle dragged by `dx` from a start width, within the room taken when the drag began. */
export function draggedWidth(startWidth: number, dx: number, spaceAtStart: number): number {
  return Math.max(COLUMN_MIN_PX, Math.min(startWidth + dx, spaceAtStart - COLUMN_MIN_PX));
}

/** The table's grid columns: switch, Current, Proposed, edit and an empty closing column. */
export function gridColumns(widths: ColumnWidths): string {
  return `60px ${widths.current}px ${widths.proposed}px 120px 0px`;
}
