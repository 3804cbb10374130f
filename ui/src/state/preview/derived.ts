// What the Preview's table shows, worked out from the visit's state: the filtered rows, the rows
// listed with the server's hits, the page, the batch "Proceed" would send and the switches that
// depend on them. Each step remembers its last inputs and answers again without work while they
// are the same objects, so a change reaches only the steps that read it.
import type { PlexLibraryDto } from '../../ipc';
import { underLibraryRoot } from '../../naming/paths';
import type { ProposalRow } from '../../proposals';
import { planBatch, type BatchPlan } from './batch';
import { localPathOf, localRootOf, localTargetOf, type Mapping } from './mappings';
import { inert, RowMarks, type DiskState, type FolderTrouble, type MarkPlacement, type MarksOf } from './marks';
import type { ProceedCounts } from './messages';
import type { RemoteState } from './remote';
import type { StatusFilter } from './snapshot';
import { displayedRows, filterRows, pageSwitchOn } from './tools';
import { clampPage, pageRowsOf, redCheck, type SeasonChoice } from './view';

export interface PreviewView {
  filtered: ProposalRow[];
  displayed: ProposalRow[];
  page: number;
  pageRows: ProposalRow[];
  plan: BatchPlan;
  redCheck: boolean;
  pageAllSelected: boolean;
  proceedDisabled: boolean;
  /** What Proceed would send and what it would not; null while nothing is selected. */
  proceedCounts: ProceedCounts | null;
  /** The marks beside the rows' status (already named, renamed on disk, failed). */
  marks: MarksOf;
}

/** The state the view is worked out from. */
export interface ViewInputs {
  rows: ProposalRow[];
  season: SeasonChoice;
  availableSeasons: number[];
  filterText: string;
  statusFilter: StatusFilter;
  remote: RemoteState;
  page: number;
  pageSize: number;
  selection: ReadonlySet<string>;
  sent: ReadonlySet<string>;
  failed: ReadonlyMap<string, string>;
  disk: DiskState;
  /** The library's mapped local folder is not there: no row can be sent. */
  localFolderMissing: boolean;
  localFolderSilent: boolean;
  checking: boolean;
  loading: boolean;
  computing: boolean;
  pending: boolean;
}

/** `fn` answering from its last call while every argument is the same value or object. */
export function memo<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  let last: { args: A; result: R } | null = null;
  return (...args: A) => {
    if (last !== null && last.args.length === args.length && args.every((arg, i) => Object.is(arg, last!.args[i]))) {
      return last.result;
    }
    const result = fn(...args);
    last = { args, result };
    return result;
  };
}

/**
 * `effect` run whenever it is called with other arguments than the last time. The arguments are
 * taken before it runs, so a call that the effect itself brings about runs nothing.
 */
export function onChange<A extends unknown[]>(effect: (...args: A) => void): (...args: A) => void {
  let last: A | null = null;
  return (...args: A) => {
    if (last !== null && last.length === args.length && args.every((arg, i) => Object.is(arg, last![i]))) return;
    last = args;
    effect(...args);
  };
}

/** The view of one visit's library; `mappings` gives the server's path mappings as they are now. */
export function previewView(library: PlexLibraryDto, mappings: () => readonly Mapping[]) {
  const roots = library.roots ?? [];
  const filtered = memo(
    (rows: ProposalRow[], text: string, status: StatusFilter, season: SeasonChoice, seasons: number[]) =>
      filterRows(rows, { text, status, libraryType: library.type, season, seasons, roots }),
  );
  const displayed = memo(displayedRows);
  const page = memo((shown: ProposalRow[], wanted: number, size: number) => {
    const number = clampPage(wanted, shown.length, size);
    return { number, rows: pageRowsOf(shown, number, size) };
  });
  const placement = memo((all: readonly Mapping[]): MarkPlacement => ({
    source: (row) => localPathOf(row.filePath, all),
    root: (row) => localRootOf(localPathOf(row.filePath, all), all) ?? underLibraryRoot(row.plexPath, roots) ?? '',
    target: (row) => localTargetOf(row.filePath, row.proposed, all),
  }));
  const marks = memo(
    (place: MarkPlacement, disk: DiskState, failed: ReadonlyMap<string, string>, folder: FolderTrouble) =>
      new RowMarks(place, disk, failed, folder),
  );
  const plan = memo(
    (
      pageRows: ProposalRow[],
      selection: ReadonlySet<string>,
      sent: ReadonlySet<string>,
      place: MarkPlacement,
      m: MarksOf,
    ) => planBatch(pageRows, (row) => !sent.has(row.id) && !inert(m.get(row)) && selection.has(row.id), place),
  );
  const red = memo(redCheck);
  const pageSwitch = memo(
    (pageRows: ProposalRow[], selection: ReadonlySet<string>, sent: ReadonlySet<string>, m: MarksOf) =>
      pageSwitchOn(
        pageRows.filter((row) => !sent.has(row.id) && !inert(m.get(row))),
        selection,
      ),
  );
  const counts = memo(proceedCounts);
  const view = memo(
    (
      f: ProposalRow[],
      d: ProposalRow[],
      p: { number: number; rows: ProposalRow[] },
      b: BatchPlan,
      r: boolean,
      all: boolean,
      busy: boolean,
      c: ProceedCounts | null,
      m: MarksOf,
    ): PreviewView => ({
      proceedCounts: c,
      filtered: f,
      displayed: d,
      page: p.number,
      pageRows: p.rows,
      plan: b,
      redCheck: r,
      pageAllSelected: all,
      // Never send proposals made from other settings than the ones shown, nor while rows change.
      proceedDisabled: r || busy,
      marks: m,
    }),
  );
  return (s: ViewInputs): PreviewView => {
    const place = placement(mappings());
    const m = marks(place, s.disk, s.failed, s.localFolderMissing ? 'missing' : s.localFolderSilent ? 'silent' : null);
    const f = filtered(s.rows, s.filterText, s.statusFilter, s.season, s.availableSeasons);
    const d = displayed(f, s.filterText, s.remote);
    const p = page(d, s.page, s.pageSize);
    const b = plan(p.rows, s.selection, s.sent, place, m);
    const r = red(d, s.selection, m);
    return view(
      f,
      d,
      p,
      b,
      r,
      pageSwitch(p.rows, s.selection, s.sent, m),
      s.loading || s.computing || s.pending || s.checking,
      counts(s.rows, d, p.rows, b, s.selection, s.sent, m),
      m,
    );
  };
}

function proceedCounts(
  rows: readonly ProposalRow[],
  displayed: readonly ProposalRow[],
  pageRows: readonly ProposalRow[],
  plan: BatchPlan,
  selection: ReadonlySet<string>,
  sent: ReadonlySet<string>,
  m: MarksOf,
): ProceedCounts | null {
  const waiting = (row: ProposalRow) => selection.has(row.id) && !sent.has(row.id) && !inert(m.get(row));
  if (!rows.some(waiting) && !displayed.some(waiting)) return null;
  const onPage = new Set(pageRows);
  const shown = new Set(displayed);
  return {
    videos: plan.videos,
    subtitles: plan.subtitles,
    alreadyRight: plan.unchanged.length,
    leftOut: plan.leftOut,
    otherPages: displayed.filter((row) => !onPage.has(row) && waiting(row)).length,
    hidden: rows.filter((row) => !shown.has(row) && waiting(row)).length,
  };
}
