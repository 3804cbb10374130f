// The messages the Preview shows in the web view's alert dialog after apply, undo and export.
import type { ApplyResult } from '../../ipc';

export const NOTHING_SELECTED = 'No items are selected to rename. Toggle at least one row on this page and try again.';

const SHOWN_ERRORS = 5;

/**
 * The message for a batch (verb "Applied") or an undo ("Undid") in which some operation failed:
 * the counts, the rollback log, the first five errors and how many more there were.
 */
export function partialFailureMessage(verb: 'Applied' | 'Undid', result: ApplyResult): string {
  const errors = Array.isArray(result.errors) ? result.errors : [];
  const lines = [
    `${verb} ${result.operations_applied} operations, but ${result.operations_failed} failed.`,
    '',
    ...(verb === 'Applied' && logNotWritten(result, errors)
      ? logNotWrittenLines(result.rollback_log_path)
      : [rollbackLogLine(result.rollback_log_path)]),
  ];
  // What becomes of the refused entries decides what the next undo does: said whatever the
  // number of errors before it.
  const fate = errors.filter(isUndoFate);
  const details = errors.filter((e) => !isUndoFate(e));
  if (fate.length > 0) lines.push('', ...fate);
  if (details.length > 0) {
    lines.push('', 'Error details:', ...details.slice(0, SHOWN_ERRORS));
    if (details.length > SHOWN_ERRORS) lines.push(`... and ${details.length - SHOWN_ERRORS} more errors`);
  }
  lines.push('', 'Check console (F12) for complete error details.');
  return lines.join('\n');
}

/** The lines with which the renaming engine ends an undo that refused entries: where they went. */
const UNDO_FATE_PREFIXES = ['Set aside the ', 'Kept the ', 'Failed to set aside the refused entries: '];

function isUndoFate(error: string): boolean {
  return UNDO_FATE_PREFIXES.some((prefix) => error.startsWith(prefix));
}

export function applyRejectedMessage(error: string): string {
  return `Failed to apply renames: ${error}`;
}

/** A batch that moved nothing keeps no rollback log: its path comes back empty. */
export const NO_ROLLBACK_LOG = 'No rollback log was kept: no file was moved.';

export function rollbackLogLine(path: string): string {
  return path ? `Rollback log saved to: ${path}` : NO_ROLLBACK_LOG;
}

/** How the renaming engine begins the error of a batch whose finished rollback log it could not write. */
const LOG_NOT_WRITTEN_ERROR = 'Failed to write rollback log: ';

/**
 * The finished log of a batch that changed something could not be written (a full disk): the
 * engine then adds its error after the one error of each failed operation. (An operation that the
 * log could not record beforehand fails with the same words, but as one of those.) The files
 * moved all the same, and the journal the engine keeps beside the log's name lets Undo reverse them.
 */
export function logNotWritten(result: ApplyResult, errors: readonly string[]): boolean {
  return (
    !!result.rollback_log_path &&
    errors.length > result.operations_failed &&
    errors[errors.length - 1].startsWith(LOG_NOT_WRITTEN_ERROR)
  );
}

/** Said wherever a batch's log is named but could not be written. */
export const LOG_STILL_UNDOABLE = 'This batch can still be undone with "↶ Undo".';

function logNotWrittenLines(path: string): string[] {
  return [`The rollback log could not be saved to: ${path}`, LOG_STILL_UNDOABLE];
}

export const NOTHING_UNDONE = 'Nothing was undone: no file of the newest batch needed moving back.';

export function undoneMessage(result: ApplyResult): string {
  if (result.operations_applied === 0) return NOTHING_UNDONE;
  return `Successfully undid ${result.operations_applied} operations.`;
}

export function undoRejectedMessage(error: string): string {
  return `Failed to undo renames: ${error}`;
}

/** The renaming engine's answer to an undo when no batch is kept. */
export const NO_ROLLBACK_LOGS = 'No rollback logs found';

/** What the user is told then: nothing failed, there is just nothing left. */
export const NOTHING_TO_UNDO = 'Nothing to undo: no batch is kept.';

/** A failed row's tooltip when the engine's errors cannot tell which is its own. */
export const UNKNOWN_FAILURE = 'the renaming engine did not say why (see the errors shown after the batch)';

export function snapshotSavedMessage(path: string): string {
  return `Preview snapshot saved.\n\nPath: ${path}`;
}

export function snapshotFailedMessage(error: string): string {
  return `Failed to export preview snapshot: ${error}`;
}

/** The line under the tool row when the engine could not be asked for the subtitles. */
export function subtitlesNotLookedUp(error: string): string {
  return `Subtitles were not looked up: ${error}`;
}

/** Told in the summary when operations had to stay out of the batch. */
export function leftOutLine(count: number): string {
  return `Left out (same file or same target as another selected operation): ${count}`;
}

/** Told in the summary when selected rows already had their proposed names. */
export function alreadyRightLine(count: number): string {
  return `Already named as proposed, not sent: ${count} ${count === 1 ? 'row' : 'rows'}`;
}

/** When every selected row of the page already has its proposed name. */
export const NOTHING_TO_RENAME =
  'Every selected row on this page already has its proposed name: there is nothing to rename.';

function count(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export interface ProceedCounts {
  videos: number;
  subtitles: number;
  alreadyRight: number;
  leftOut: number;
  otherPages: number;
  hidden: number;
}

/** The line beside the table telling what "Proceed" will send and what it will not. */
export function proceedLine(c: ProceedCounts): string {
  const total = c.videos + c.subtitles;
  const parts = [
    `Proceed sends ${count(total, 'operation', 'operations')} from this page ` +
      `(${count(c.videos, 'video', 'videos')}, ${count(c.subtitles, 'subtitle', 'subtitles')}).`,
  ];
  if (c.alreadyRight > 0)
    parts.push(`${count(c.alreadyRight, 'selected row is', 'selected rows are')} already named as proposed.`);
  if (c.leftOut > 0)
    parts.push(`${count(c.leftOut, 'operation is', 'operations are')} left out (same file or target).`);
  if (c.otherPages > 0)
    parts.push(
      `${count(c.otherPages, 'selected row', 'selected rows')} on other pages ${c.otherPages === 1 ? 'is' : 'are'} not sent.`,
    );
  if (c.hidden > 0)
    parts.push(
      `${count(c.hidden, 'selected row', 'selected rows')} hidden by the filters ${c.hidden === 1 ? 'is' : 'are'} not sent.`,
    );
  return parts.join(' ');
}
