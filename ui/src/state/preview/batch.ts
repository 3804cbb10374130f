// The batch that "Proceed" sends: the selected rows of the table page with their subtitles, in
// page order. Two operations never share a target and a file is never sent twice: a later
// operation that would is left out and marked, so the engine is never asked to move two files
// onto one name.
import type { RenameOperation } from '../../ipc';
import type { ProposalRow, SubtitleOperation } from '../../proposals';

/** Why an operation was left out of the batch. */
export type Conflict = 'target-collision' | 'duplicate-source';

export interface BatchPlan {
  operations: RenameOperation[];
  /** The rows whose video went into the batch. */
  sent: ProposalRow[];
  /** Rows left out, each with why; their subtitles are left out with them. */
  rowConflicts: Map<ProposalRow, Conflict>;
  /** Subtitle operations left out while their video went in, by the subtitle's path. */
  subtitleConflicts: Map<string, Conflict>;
  /** How many operations (videos and subtitles) were left out. */
  leftOut: number;
}

export interface BatchPlacement {
  /** Where the file is on this machine, so one file reached by two paths counts once. */
  source(row: ProposalRow): string;
  /** The folder the row's relative targets land in. */
  root(row: ProposalRow): string;
}

// Targets are compared as the engine joins them: "/" separators, no doubled or trailing ones.
function targetKey(root: string, relative: string): string {
  const clean = relative.replaceAll('\\', '/').split('/').filter((piece) => piece !== '').join('/');
  return `${root}\u0000${clean}`;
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

/** The batch of the selected page rows, in page order, with what had to be left out. */
export function planBatch(
  pageRows: readonly ProposalRow[],
  selected: (row: ProposalRow) => boolean,
  placement: BatchPlacement,
): BatchPlan {
  const plan: BatchPlan = {
    operations: [],
    sent: [],
    rowConflicts: new Map(),
    subtitleConflicts: new Map(),
    leftOut: 0,
  };
  const sources = new Set<string>();
  const targets = new Set<string>();
  for (const row of pageRows) {
    if (!selected(row)) continue;
    const subtitles = row.subtitleOperations ?? [];
    const source = placement.source(row);
    const root = placement.root(row);
    const target = targetKey(root, row.proposed);
    const conflict: Conflict | null = sources.has(source)
      ? 'duplicate-source'
      : targets.has(target)
        ? 'target-collision'
        : null;
    if (conflict !== null) {
      plan.rowConflicts.set(row, conflict);
      plan.leftOut += 1 + subtitles.length;
      continue;
    }
    sources.add(source);
    targets.add(target);
    plan.sent.push(row);
    plan.operations.push({
      operation_type: 'rename',
      original_path: row.filePath,
      new_path: row.proposed,
      backup_path: null,
      operation_id: `video_${row.id}`,
    });
    for (const sub of subtitles) {
      const subTarget = targetKey(root, sub.proposedPath);
      const subConflict: Conflict | null = sources.has(sub.originalPath)
        ? 'duplicate-source'
        : targets.has(subTarget)
          ? 'target-collision'
          : null;
      if (subConflict !== null) {
        plan.subtitleConflicts.set(sub.originalPath, subConflict);
        plan.leftOut += 1;
        continue;
      }
      sources.add(sub.originalPath);
      targets.add(subTarget);
      plan.operations.push(subtitleOperation(sub, row.id, plan.operations.length));
    }
  }
  return plan;
}

/** The files a clean-up starts from: the source of every rename of the batch, failed ones too. */
export function cleanupPaths(operations: readonly RenameOperation[]): string[] {
  return operations.filter((op) => op.operation_type === 'rename').map((op) => op.original_path);
}
