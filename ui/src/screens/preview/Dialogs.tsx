// What covers the Preview while a batch runs and after it: the applying overlay, the rename
// summary with the clean-up of emptied folders, and the undo confirmation.
import { WarningIcon } from '../../components/icons';
import { alreadyRightLine, leftOutLine, LOG_STILL_UNDOABLE, NO_ROLLBACK_LOG } from '../../state/preview/messages';
import type { ApplySummary, CleanupResult } from '../../state/preview/store';

export function ApplyingOverlay({ count }: { count: number }) {
  return (
    <div class="overlay preview-modal applying-overlay" role="alertdialog" aria-modal="true" aria-busy="true">
      <div class="overlay-panel preview-dialog">
        <h2>Applying renames…</h2>
        <p>
          {count === 0
            ? 'Processing filesystem operations (videos and subtitles).'
            : `Processing ${count} filesystem operations (videos and subtitles).`}
        </p>
        <div class="applying-bar">
          <div class="applying-bar-fill" />
        </div>
        <p class="text-secondary">This may take a moment. Please keep Marquill open until it completes.</p>
      </div>
    </div>
  );
}

const SHOWN_CLEANUP_ERRORS = 3;

export interface SummaryDialogProps {
  summary: ApplySummary;
  cleanup: CleanupResult | null;
  cleaningUp: boolean;
  onCleanup: () => void;
  onClose: () => void;
}

export function SummaryDialog({ summary, cleanup, cleaningUp, onCleanup, onClose }: SummaryDialogProps) {
  return (
    <div class="overlay preview-modal summary-overlay">
      <div
        class="overlay-panel preview-dialog summary-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="summary-heading"
      >
        <h2 id="summary-heading">Rename summary</h2>
        <div class="summary-counts">
          <div class="summary-applied">Operations applied: {summary.operationsApplied}</div>
          <div class="summary-failed">Operations failed: {summary.operationsFailed}</div>
          {summary.alreadyRight > 0 && (
            <div class="summary-already-right">{alreadyRightLine(summary.alreadyRight)}</div>
          )}
          {summary.leftOut > 0 && <div class="summary-left-out">{leftOutLine(summary.leftOut)}</div>}
          <div class="summary-log">
            {summary.rollbackLogPath && summary.logNotSaved ? (
              <>
                The rollback log could not be saved to:{' '}
                <span class="mono summary-log-path">{summary.rollbackLogPath}</span>
                <br />
                {LOG_STILL_UNDOABLE}
              </>
            ) : summary.rollbackLogPath ? (
              <>
                Rollback log: <span class="mono summary-log-path">{summary.rollbackLogPath}</span>
              </>
            ) : (
              NO_ROLLBACK_LOG
            )}
          </div>
        </div>
        {/* Only a batch that moved a file can have emptied a folder. */}
        {summary.operationsApplied > 0 && (
          <>
            <hr />
            <h3>Remove empty folders?</h3>
            <p class="text-secondary">
              You can clean up folders that became completely empty as a result of this rename batch. Only truly empty
              directories under the affected library paths will be removed.
            </p>
            {cleanup !== null && (
              <div class="cleanup-result">
                <div class="cleanup-removed">Removed folders: {cleanup.removed.length}</div>
                {cleanup.errors.slice(0, SHOWN_CLEANUP_ERRORS).map((error, i) => (
                  <div class="cleanup-error" key={i}>
                    {`• ${error}`}
                  </div>
                ))}
                {cleanup.errors.length > SHOWN_CLEANUP_ERRORS && (
                  <div class="cleanup-error">• …and more errors (see logs)</div>
                )}
              </div>
            )}
          </>
        )}
        <div class="dialog-actions">
          {summary.operationsApplied > 0 && (
            <button type="button" class="btn btn-accent cleanup-button" disabled={cleaningUp} onClick={onCleanup}>
              {cleaningUp ? 'Removing empty folders…' : 'Remove empty folders'}
            </button>
          )}
          <button type="button" class="btn summary-close" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}

export function ConfirmUndoDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  return (
    <div class="overlay preview-modal undo-overlay">
      <div
        class="overlay-panel preview-dialog undo-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="undo-heading"
      >
        <div class="undo-head">
          <WarningIcon class="undo-warning" size={28} />
          <h2 id="undo-heading">Confirm Undo</h2>
        </div>
        <p>This will undo the last rename operation. This action cannot be undone. Continue?</p>
        <div class="dialog-actions">
          <button type="button" class="btn undo-cancel" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" class="btn btn-danger undo-confirm" onClick={onConfirm}>
            Undo Last Rename
          </button>
        </div>
      </div>
    </div>
  );
}
