// What the parts of the Preview's store (rows, batch) are given of the store they belong to.
import type { PlexLibraryDto, PlexServerDto } from '../../ipc';
import type { ProposalBackend } from '../../proposals';
import type { ShowRecord } from '../flow';
import type { UiSettings } from '../settings';
import type { PreviewView } from './derived';
import type { Mapping } from './mappings';
import type { PreviewState } from './state';

/** The settings as the Preview reads them: the current object, its version and its changes. */
export interface SettingsSource {
  readonly settings: UiSettings;
  readonly version: number;
  subscribe(listener: () => void): () => void;
  update(next: UiSettings): void;
}

export interface PreviewDeps {
  server: PlexServerDto;
  serverId: string;
  library: PlexLibraryDto;
  /** The show handed over by the Shows screen, for a show library. */
  show?: ShowRecord | null;
  /** Called once the handed-over show has been loaded, so the hand-over slot can be cleared. */
  showTaken?: () => void;
  settings: SettingsSource;
  /** The account token as it is now. */
  token: () => string | null;
  backend?: ProposalBackend;
  alert?: (message: string) => void;
  /** How long template keystrokes wait before the rows are computed again. */
  debounceMs?: number;
  /** How long the search box waits after the last keystroke before it filters. */
  filterDelayMs?: number;
}

export interface PreviewHost {
  readonly deps: PreviewDeps;
  readonly state: PreviewState;
  readonly view: PreviewView;
  /** The path mappings of the visit's server, as last read. */
  readonly mappings: readonly Mapping[];
  /** Whether the visit has ended. */
  readonly disposed: boolean;
  set(patch: Partial<PreviewState>): void;
  /** A signal that the next call of the same lane aborts (see `Store.latest`). */
  latest(lane: string): AbortSignal;
  cancel(lane: string): void;
  onDispose(ending: () => void): void;
  /** Loads, Load more, a batch and an undo each hold the loading flag while they run. */
  begin(): void;
  end(): void;
  alert(message: string): void;
}
