// The batch that "Proceed" sends: the selected rows of the table page with their subtitles, in
// page order. Two operations never share a target and a file is never sent twice: a later
// operation that would is left out and marked, so the engine is never asked to move two files
// onto one name. Nor is a file moved onto another selected file that is still in place when its
// turn comes (a swap, or a chain in the wrong order): the engine never replaces a file, so that
// rename could only fail. A file that already has its proposed name is not sent at all: the
// engine would count a rename onto itself as done, and the summary would claim renames that
// changed nothing.
import type { RenameOperation } from '../../ipc';
import { toNfc } from '../../naming/text';
import type { ProposalRow, SubtitleOperation } from '../../proposals';

/** Why an operation was left out of the batch. */
export type Conflict = 'target-collision' | 'target-in-use' | 'duplicate-source';

export interface BatchPlan {
  operations: RenameOperation[];
  /** The row each operation comes from, position for position. */
  owners: ProposalRow[];
  /** The rows whose video went into the batch. */
  sent: ProposalRow[];
  /** Rows left out, each with why; their subtitles are left out with them. */
  rowConflicts: Map<ProposalRow, Conflict>;
  /** Subtitle operations left out while their video went in, by the subtitle's path. */
  subtitleConflicts: Map<string, Conflict>;
  /** How many operations (videos and subtitles) were left out. */
  leftOut: number;
  /** Selected rows whose video already has its proposed name; their subtitles may still move. */
  unchanged: ProposalRow[];
  /** The video and subtitle operations of the batch. */
  videos: number;
  subtitles: number;
}

export interface BatchPlacement {
  /** Where the file is on this machine, so one file reached by two paths counts once. */
  source(row: ProposalRow): string;
  /** The folder the row's relative targets land in. */
  root(row: ProposalRow): string;
}

// Paths are compared as the engine joins them: "/" separators, no doubled or trailing ones; and
// in one normalisation form, since two names that differ only by it look the same to the user.
function pathKey(path: string): string {
  const clean = path
    .replaceAll('\\', '/')
    .split('/')
    .filter((piece) => piece !== '')
    .join('/');
  return toNfc(path.startsWith('/') || path.startsWith('\\') ? `/${clean}` : clean);
}

function targetKey(root: string, relative: string): string {
  return root === '' ? `\u0000${pathKey(relative)}` : pathKey(`${root}/${relative}`);
}

function subtitleOperation(sub: SubtitleOperation, rowId: string, position: number): RenameOperation {
  return {
    operation_type: sub.operationType as RenameOperation['operation_type'],
    original_path: sub.originalPath,
    new_path: sub.proposedPath,
    backup_path: sub.operationType === 'convert' ? `${sub.originalPath}.backup` : null,
    operation_id: `subtitle_${rowId}_${position}`,
  };
}

/** Whether the row's video already has its proposed name, compared as the engine joins paths. */
export function videoInPlace(row: ProposalRow, placement: BatchPlacement): boolean {
  return targetKey(placement.root(row), row.proposed) === pathKey(placement.source(row));
}

/** Whether the row has nothing to send: its video and every subtitle already named as proposed. */
export function nothingToSend(row: ProposalRow, placement: BatchPlacement): boolean {
  if (!videoInPlace(row, placement)) return false;
  const root = placement.root(row);
  return (row.subtitleOperations ?? []).every((sub) => targetKey(root, sub.proposedPath) === pathKey(sub.originalPath));
}

/** The batch of the selected page rows, in page order, with what had to be left out. */
export function planBatch(
  pageRows: readonly ProposalRow[],
  selected: (row: ProposalRow) => boolean,
  placement: BatchPlacement,
): BatchPlan {
  const plan: BatchPlan = {
    operations: [],
    owners: [],
    sent: [],
    rowConflicts: new Map(),
    subtitleConflicts: new Map(),
    leftOut: 0,
    unchanged: [],
    videos: 0,
    subtitles: 0,
  };
  const chosen = pageRows.filter(selected);
  // The selected files that are still where they are; each leaves the set when its rename is sent.
  const inPlace = new Set<string>();
  for (const row of chosen) {
    inPlace.add(pathKey(placement.source(row)));
    for (const sub of row.subtitleOperations ?? []) inPlace.add(pathKey(sub.originalPath));
  }
  const occupied = (target: string, source: string) => target !== pathKey(source) && inPlace.has(target);
  const sources = new Set<string>();
  const targets = new Set<string>();
  for (const row of chosen) {
    const subtitles = row.subtitleOperations ?? [];
    const source = placement.source(row);
    const root = placement.root(row);
    const target = targetKey(root, row.proposed);
    const alreadyRight = videoInPlace(row, placement);
    const conflict: Conflict | null = sources.has(source)
      ? 'duplicate-source'
      : targets.has(target)
        ? 'target-collision'
        : occupied(target, source)
          ? 'target-in-use'
          : null;
    if (conflict !== null) {
      plan.rowConflicts.set(row, conflict);
      plan.leftOut += 1 + subtitles.length;
      continue;
    }
    sources.add(source);
    targets.add(target);
    const before = plan.operations.length;
    if (alreadyRight) {
      plan.unchanged.push(row);
    } else {
      inPlace.delete(pathKey(source));
      plan.videos += 1;
      plan.owners.push(row);
      plan.operations.push({
        operation_type: 'rename',
        original_path: row.filePath,
        new_path: row.proposed,
        backup_path: null,
        operation_id: `video_${row.id}`,
      });
    }
    for (const sub of subtitles) {
      const subTarget = targetKey(root, sub.proposedPath);
      if (subTarget === pathKey(sub.originalPath)) continue;
      const subConflict: Conflict | null = sources.has(sub.originalPath)
        ? 'duplicate-source'
        : targets.has(subTarget)
          ? 'target-collision'
          : occupied(subTarget, sub.originalPath)
            ? 'target-in-use'
            : null;
      if (subConflict !== null) {
        plan.subtitleConflicts.set(sub.originalPath, subConflict);
        plan.leftOut += 1;
        continue;
      }
      sources.add(sub.originalPath);
      targets.add(subTarget);
      inPlace.delete(pathKey(sub.originalPath));
      plan.subtitles += 1;
      plan.owners.push(row);
      plan.operations.push(subtitleOperation(sub, row.id, plan.operations.length));
    }
    if (plan.operations.length > before) plan.sent.push(row);
  }
  return plan;
}

/** The files a clean-up starts from: the source of every rename of the batch, failed ones too. */
export function cleanupPaths(operations: readonly RenameOperation[]): string[] {
  return operations.filter((op) => op.operation_type === 'rename').map((op) => op.original_path);
}
