// What the Preview does with its rows: "Proceed" (the batch of the page's selected rows), the
// clean-up of the folders it emptied, undo of the newest batch, and the snapshot export.
import { errorText, invoke, type ApplyResult } from '../../ipc';
import type { PreviewHost } from './host';
import {
  NOTHING_SELECTED,
  NOTHING_TO_RENAME,
  applyRejectedMessage,
  partialFailureMessage,
  snapshotFailedMessage,
  snapshotSavedMessage,
  undoRejectedMessage,
  undoneMessage,
} from './messages';
import { cleanupPaths } from './batch';
import { previewSnapshot } from './snapshot';
import type { ApplySummary, CleanupResult } from './state';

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
        operations: plan.operations,
        leftOut: plan.leftOut,
        alreadyRight: plan.unchanged.length,
      };
      // The engine answered: these rows have been dealt with and must not be sent again.
      const sent = new Set(host.state.sent);
      const selection = new Set(host.state.selection);
      for (const row of plan.sent) {
        sent.add(row.id);
        selection.delete(row.id);
      }
      host.set({ sent, selection });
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

  /** "Remove empty folders": the folders the summary's batch moved files out of. */
  async removeEmptyFolders(): Promise<void> {
    const { host } = this;
    const summary = host.state.summary;
    if (summary === null || host.state.cleaningUp) return;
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
      host.alert(undoRejectedMessage(errorText(err)));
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
