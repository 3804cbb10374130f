// The state of one Preview visit, as its screen reads it.
import type { RenameOperation } from '../../ipc';
import type { ProposalRow } from '../../proposals';
import type { ShowRecord } from '../flow';
import type { DiskState } from './marks';
import type { RemoteState } from './remote';
import type { StatusFilter } from './snapshot';
import type { SeasonChoice } from './view';

export interface ApplySummary {
  operationsApplied: number;
  operationsFailed: number;
  rollbackLogPath: string;
  /** The finished log at rollbackLogPath could not be written; the journal beside it still lets Undo work. */
  logNotSaved?: boolean;
  operations: RenameOperation[];
  /** Operations that stayed out of the batch (same file or same target as another). */
  leftOut: number;
  /** Selected rows of the page that already had their proposed names, so nothing was sent for them. */
  alreadyRight: number;
}

export interface CleanupResult {
  removed: string[];
  errors: string[];
}

export interface PreviewState {
  localFolder: string | null;
  /** The backend's test found the local folder missing, or no folder. */
  localFolderMissing: boolean;
  /** The backend's test of the local folder got no answer in time (a share that stopped answering). */
  localFolderSilent: boolean;
  rows: ProposalRow[];
  availableSeasons: number[];
  currentShow: ShowRecord | null;
  loading: boolean;
  computing: boolean;
  /** Settings changed and the rows are about to be computed again. */
  pending: boolean;
  error: string | null;
  /** One line about subtitles that could not be looked up. */
  notice: string | null;
  selection: ReadonlySet<string>;
  /** Rows a batch already took; they cannot be sent again until the rows are reloaded. */
  sent: ReadonlySet<string>;
  /** Rows whose operation failed in a batch, by id, with the engine's error; they can be sent again. */
  failed: ReadonlyMap<string, string>;
  /** What is known of the rows' files on this machine (files gone, targets there). */
  disk: DiskState;
  /** The targets of rows shown whose files are gone are being looked for. */
  checking: boolean;
  /** The search box as typed. */
  searchText: string;
  /** The search box's text, taken over once typing paused. */
  filterText: string;
  statusFilter: StatusFilter;
  /** Rows of items the server found for the filter text. */
  remote: RemoteState;
  season: SeasonChoice;
  page: number;
  pageSize: number;
  /** The number of operations of the running batch. */
  applying: number | null;
  summary: ApplySummary | null;
  cleanup: CleanupResult | null;
  cleaningUp: boolean;
  confirmingUndo: boolean;
}
