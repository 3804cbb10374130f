// What the Preview does with its rows: "Proceed" (the batch of the page's selected rows), the
// clean-up of the folders it emptied, undo of the newest batch, and the snapshot export.
import { errorText, invoke, type ApplyResult, type RenameOperation } from '../../ipc';
import type { ProposalRow } from '../../proposals';
import type { PreviewHost } from './host';
import { localPathOf, localTargetOf, type Mapping } from './mappings';
import {
  NOTHING_SELECTED,
  NOTHING_TO_RENAME,
  NOTHING_TO_UNDO,
  NO_ROLLBACK_LOGS,
  UNKNOWN_FAILURE,
  applyRejectedMessage,
  partialFailureMessage,
  snapshotFailedMessage,
  snapshotSavedMessage,
  undoRejectedMessage,
  undoneMessage,
  logNotWritten,
} from './messages';
import { cleanupPaths, type BatchPlan } from './batch';
import { previewSnapshot } from './snapshot';
import type { ApplySummary, CleanupResult } from './state';

/** The first error that names the operation's file (as the engine resolved it), or null. */
function errorNaming(op: RenameOperation, errors: readonly string[], mappings: readonly Mapping[]): string | null {
  const source = localPathOf(op.original_path, mappings);
  return errors.find((error) => error.includes(source)) ?? null;
}

export class PreviewBatch {
  constructor(
    private readonly host: PreviewHost,
    /** Loads the rows again, after an undo that reversed all of its batch. */
    private readonly reload: () => Promise<void>,
  ) {}

  /** "Proceed": the selected rows of this page, with their subtitles, as one batch. */
  async proceed(): Promise<void> {
    const { host } = this;
    const view = host.view;
    if (view.proceedDisabled || host.state.applying !== null) return;
    const plan = view.plan;
    if (plan.operations.length === 0) {
      host.alert(plan.unchanged.length > 0 ? NOTHING_TO_RENAME : NOTHING_SELECTED);
      return;
    }
    host.begin();
    host.set({ applying: plan.operations.length });
    let summary: ApplySummary | null = null;
    try {
      const result = await invoke('apply_video_renames', {
        request: { operations: plan.operations, server_id: host.deps.serverId, _settings: host.deps.settings.settings },
      });
      if (host.disposed) return;
      summary = {
        operationsApplied: result.operations_applied,
        operationsFailed: result.operations_failed,
        rollbackLogPath: result.rollback_log_path,
        logNotSaved: logNotWritten(result, Array.isArray(result.errors) ? result.errors : []),
        operations: plan.operations,
        leftOut: plan.leftOut,
        alreadyRight: plan.unchanged.length,
      };
      // The engine answered: rows whose every operation went through have been dealt with and
      // must not be sent again; a row with a failed operation stays selectable, with its error.
      const failures = await this.failures(plan, result);
      if (host.disposed) return;
      const sent = new Set(host.state.sent);
      const failed = new Map(host.state.failed);
      const selection = new Set(host.state.selection);
      for (const row of plan.sent) {
        const error = failures.get(row);
        if (error !== undefined) {
          failed.set(row.id, error);
        } else {
          failed.delete(row.id);
          sent.add(row.id);
          selection.delete(row.id);
        }
      }
      host.set({ sent, failed, selection });
      if (!result.success) {
        console.error('Some renames failed', result);
        host.alert(partialFailureMessage('Applied', result));
      }
    } catch (err) {
      if (host.disposed) return;
      host.alert(applyRejectedMessage(errorText(err)));
    }
    host.set({ applying: null, summary, cleanup: null });
    host.end();
  }

  /**
   * The rows of the batch with a failed operation, each with its error. The engine counts its
   * failures and lists their errors in batch order but does not say which operations they were:
   * when some went through and some did not, the files are looked at (a source gone and its
   * target there is a rename done), and the errors are given to the failed operations in order.
   */
  private async failures(plan: BatchPlan, result: ApplyResult): Promise<Map<ProposalRow, string>> {
    const errors = Array.isArray(result.errors) ? result.errors : [];
    const ops = plan.operations;
    const mappings = this.host.mappings;
    let failedAt: number[];
    if (result.operations_failed <= 0) {
      failedAt = [];
    } else if (result.operations_applied <= 0) {
      failedAt = ops.map((_, i) => i);
    } else {
      failedAt =
        (await this.notDone(plan)) ?? ops.flatMap((op, i) => (errorNaming(op, errors, mappings) !== null ? [i] : []));
    }
    const out = new Map<ProposalRow, string>();
    failedAt.forEach((at, k) => {
      const row = plan.owners[at];
      const error =
        failedAt.length === errors.length ? errors[k] : (errorNaming(ops[at], errors, mappings) ?? UNKNOWN_FAILURE);
      if (!out.has(row)) out.set(row, error);
    });
    return out;
  }

  /** The positions of the batch's operations whose file did not get where it was sent; null when unknown. */
  private async notDone(plan: BatchPlan): Promise<number[] | null> {
    const { host } = this;
    const mappings = host.mappings;
    const places = plan.operations.map((op, i) => ({
      source: op.original_path,
      target: localTargetOf(plan.owners[i].filePath, op.new_path, mappings),
    }));
    const scope = places.flatMap((p) => (p.target === null ? [p.source] : [p.source, p.target]));
    try {
      const answer = await invoke('preview_video_renames', {
        request: {
          library_id: host.deps.library.key,
          scope,
          settings: host.deps.settings.settings,
          server_id: host.deps.serverId,
        },
      });
      if (!Array.isArray(answer?.missing_paths)) return null;
      const gone = new Set(answer.missing_paths);
      return places.flatMap((p, i) => (gone.has(p.source) && (p.target === null || !gone.has(p.target)) ? [] : [i]));
    } catch (err) {
      console.warn('Could not look at the files of the batch', err);
      return null;
    }
  }

  /** "Remove empty folders": the folders the summary's batch moved files out of. */
  async removeEmptyFolders(): Promise<void> {
    const { host } = this;
    const summary = host.state.summary;
    // A batch that moved no file emptied no folder.
    if (summary === null || summary.operationsApplied <= 0 || host.state.cleaningUp) return;
    host.set({ cleaningUp: true, cleanup: null });
    let cleanup: CleanupResult;
    try {
      const answer = await invoke('cleanup_empty_folders', {
        request: { server_id: host.deps.serverId, original_paths: cleanupPaths(summary.operations) },
      });
      cleanup = {
        removed: Array.isArray(answer?.removed_directories) ? answer.removed_directories : [],
        errors: Array.isArray(answer?.errors) ? answer.errors : [],
      };
    } catch (err) {
      cleanup = { removed: [], errors: [errorText(err)] };
    }
    host.set({ cleaningUp: false, cleanup });
  }

  closeSummary(): void {
    this.host.set({ summary: null, cleanup: null });
  }

  askUndo(): void {
    this.host.set({ confirmingUndo: true });
  }

  cancelUndo(): void {
    this.host.set({ confirmingUndo: false });
  }

  /** "Undo Last Rename": the newest batch undone; the rows reload only when all of it was. */
  async undo(): Promise<void> {
    const { host } = this;
    host.set({ confirmingUndo: false });
    host.begin();
    let reload = false;
    try {
      const result: ApplyResult = await invoke('undo_last_rename');
      if (host.disposed) return;
      if (result.success) {
        host.alert(undoneMessage(result));
        reload = true;
      } else {
        console.error('Some operations were not undone', result);
        host.alert(partialFailureMessage('Undid', result));
      }
    } catch (err) {
      if (host.disposed) return;
      const text = errorText(err);
      host.alert(text === NO_ROLLBACK_LOGS ? NOTHING_TO_UNDO : undoRejectedMessage(text));
    }
    host.end();
    if (reload) void this.reload();
  }

  /** "Export snapshot": the screen as it is now, to the diagnostics writer. */
  async exportSnapshot(): Promise<void> {
    const { host } = this;
    const s = host.state;
    const view = host.view;
    const snapshot = previewSnapshot({
      server: host.deps.server,
      library: host.deps.library,
      currentShow: s.currentShow,
      page: view.page,
      pageSize: s.pageSize,
      statusFilter: s.statusFilter,
      searchQuery: s.searchText,
      selectedSeason: s.season,
      availableSeasons: s.availableSeasons,
      settings: host.deps.settings.settings,
      displayed: view.displayed,
    });
    try {
      const path = await invoke('export_preview_snapshot', { snapshot });
      if (host.disposed) return;
      host.alert(snapshotSavedMessage(path));
    } catch (err) {
      if (host.disposed) return;
      host.alert(snapshotFailedMessage(errorText(err)));
    }
  }
}
