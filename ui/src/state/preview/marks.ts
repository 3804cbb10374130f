// What a row tells beside its status: a row whose file already has its proposed name (with its
// subtitles), a row the server still lists under a name the file no longer has on disk because
// a batch renamed it before the server rescanned, and a row whose operation failed in the last
// batch, and every row of a library whose mapped local folder is missing (an unmounted share: the
// rows could only fail) or does not answer (a share whose server stopped: they would hang). All
// but a failed row have nothing to send and cannot be selected; a failed row can be sent again.
// Also which rows only their own switch may select.
import { UNKNOWN_NUMBERS, type ProposalRow } from '../../proposals';
import { nothingToSend, type BatchPlacement } from './batch';

export type RowMark =
  { kind: 'named' } | { kind: 'renamed' } | { kind: 'unreachable'; silent?: true } | { kind: 'failed'; error: string };

/** What stands between the rows and their library's local folder, if anything. */
export type FolderTrouble = 'missing' | 'silent' | null;

export const ALREADY_NAMED = 'already named';
export const RENAMED_ON_DISK = 'renamed on disk; the server has not rescanned yet';
export const FOLDER_MISSING = "the library's local folder is missing";
export const FOLDER_SILENT = "the library's local folder is not answering";

/** What is known of the rows' files on this machine. */
export interface DiskState {
  /** Row file paths (as the rows hold them) that lead to no file. */
  missing: ReadonlySet<string>;
  /** Local target paths found to hold a file. */
  present: ReadonlySet<string>;
}

export const NOTHING_KNOWN: DiskState = { missing: new Set(), present: new Set() };

export interface MarkPlacement extends BatchPlacement {
  /** The local path the row's video would be moved to; null when it is not known. */
  target(row: ProposalRow): string | null;
}

/** Whether the row's file was renamed on disk to its proposal while the server lists the old name. */
export function renamedOnDisk(row: ProposalRow, disk: DiskState, placement: MarkPlacement): boolean {
  if (!disk.missing.has(row.filePath)) return false;
  const target = placement.target(row);
  return target !== null && disk.present.has(target);
}

/** The mark of one row, if it has one; a failure outranks the rest. */
export function markOf(
  row: ProposalRow,
  placement: MarkPlacement,
  disk: DiskState,
  failed: ReadonlyMap<string, string>,
  folder: FolderTrouble = null,
): RowMark | undefined {
  const error = failed.get(row.id);
  if (error !== undefined) return { kind: 'failed', error };
  if (folder === 'missing') return { kind: 'unreachable' };
  if (folder === 'silent') return { kind: 'unreachable', silent: true };
  if (renamedOnDisk(row, disk, placement)) return { kind: 'renamed' };
  if (nothingToSend(row, placement)) return { kind: 'named' };
  return undefined;
}

/**
 * The rows' marks for one placement, disk state and set of failures, each worked out when first
 * asked: a big library's rows are asked only as far as the page, the selection and the filters
 * need them.
 */
export class RowMarks {
  private readonly known = new WeakMap<ProposalRow, RowMark | null>();

  constructor(
    private readonly placement: MarkPlacement,
    private readonly disk: DiskState,
    private readonly failed: ReadonlyMap<string, string>,
    private readonly folder: FolderTrouble = null,
  ) {}

  get(row: ProposalRow): RowMark | undefined {
    let mark = this.known.get(row);
    if (mark === undefined) {
      mark = markOf(row, this.placement, this.disk, this.failed, this.folder) ?? null;
      this.known.set(row, mark);
    }
    return mark ?? undefined;
  }

  has(row: ProposalRow): boolean {
    return this.get(row) !== undefined;
  }
}

/** What the table and the selection read of the marks. */
export type MarksOf = Pick<RowMarks, 'get' | 'has'>;

/** A row with nothing to send: it cannot be selected. */
export function inert(mark: RowMark | undefined): boolean {
  return mark !== undefined && mark.kind !== 'failed';
}

/** The tooltip of a row's mark. */
export function markTip(mark: RowMark, status: string, flags: readonly string[]): string {
  const issues = flags.length > 0 ? ` | Issues: ${flags.join(', ')}` : '';
  if (mark.kind === 'failed') return `Failed in the last batch: ${mark.error} | Status: ${status}${issues}`;
  const label =
    mark.kind === 'named'
      ? ALREADY_NAMED
      : mark.kind === 'renamed'
        ? RENAMED_ON_DISK
        : mark.silent
          ? FOLDER_SILENT
          : FOLDER_MISSING;
  return `Status: ${label}${status === 'good' ? '' : ` (${status})`}${issues}`;
}

/** Why a row is left to its own switch, in the row's own words. */
export const GUESSED_NUMBER =
  'Episode number unknown: neither the file name nor the server numbers this episode, so the number ' +
  'proposed is a guess. Only its own switch selects it.';

/**
 * A row whose season or episode number nothing gave: its proposal is a guess that would file the
 * episode under a number it may not have, so it is sent only when the user picked the row itself.
 * The page switch and "Skip Reds" pass it by, and nothing counts it unless its switch is on.
 */
export function leftToOwnSwitch(row: ProposalRow): boolean {
  return row.flags.includes(UNKNOWN_NUMBERS);
}
