// The seasons of a show's rows, the table pages and the red check that guards "Proceed"; the
// filters and the selection switches are in tools.ts.
import type { ProposalRow } from '../../proposals';
import { inert, type MarksOf } from './marks';

/**
 * One season, or every season ("all"); none while nothing was chosen. Season 1 is chosen for the
 * user when the episodes have one; which episodes show while nothing is chosen is `seasonShown`'s
 * business.
 */
export type SeasonChoice = number | 'all' | null;

export const PAGE_SIZES = [10, 25, 50, 100] as const;
export const DEFAULT_PAGE_SIZE = 25;

export function seasonOf(row: ProposalRow): number | undefined {
  const meta = row.metadata;
  return meta?.type === 'episode' ? meta.season : undefined;
}

/** The distinct season numbers of the episode rows, ascending. */
export function availableSeasons(rows: readonly ProposalRow[]): number[] {
  const seen = new Set<number>();
  for (const row of rows) {
    if (row.kind !== 'episode') continue;
    const season = seasonOf(row);
    if (typeof season === 'number') seen.add(season);
  }
  return [...seen].sort((a, b) => a - b);
}

export function pageCount(rowCount: number, pageSize: number): number {
  return Math.max(1, Math.ceil(rowCount / pageSize));
}

/** The page number kept within the pages there are. */
export function clampPage(page: number, rowCount: number, pageSize: number): number {
  return Math.min(Math.max(1, page), pageCount(rowCount, pageSize));
}

export function pageRowsOf(rows: readonly ProposalRow[], page: number, pageSize: number): ProposalRow[] {
  const start = (page - 1) * pageSize;
  return rows.slice(start, start + pageSize);
}

export function isRed(row: ProposalRow): boolean {
  return row.status === 'error';
}

/**
 * True when a shown row is red and selected: "Proceed" stays disabled. A row with nothing to send
 * (already named, or renamed on disk) is never sent, so it holds nothing back.
 */
export function redCheck(displayed: readonly ProposalRow[], selection: ReadonlySet<string>, marks?: MarksOf): boolean {
  return displayed.some((row) => isRed(row) && selection.has(row.id) && !inert(marks?.get(row)));
}
