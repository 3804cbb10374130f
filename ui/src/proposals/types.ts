// What the proposal engine reads and answers. The engine is plain TypeScript: its two backend
// commands come in through `ProposalBackend`, so it runs unchanged in the page and under Node.
import type {
  CharacterReplacement,
  MovieDestinationItem,
  MovieDestinationRequest,
  MovieDestinationResponseItem,
} from '../ipc/commands';
import type { EpisodeItem, MediaItem, MediaKind } from '../naming/items';
import type { UiSettings } from '../types/settings';
import type { OnDiskFolders } from './onDisk';

export type { CharacterReplacement, MovieDestinationItem, MovieDestinationRequest, MovieDestinationResponseItem };

export type ProposalStatus = 'good' | 'warning' | 'error' | 'unmatched';

export interface SubtitleOperation {
  originalPath: string;
  proposedPath: string;
  operationType: string;
}

/** One row of the Preview: what a media file is called now and what it should be called. */
export interface ProposalRow {
  id: string;
  kind: MediaKind;
  /** The server path joined with the library's local folder (the server path when absolute). */
  filePath: string;
  plexPath: string;
  /** Relative to the library root, "/" as separator. */
  proposed: string;
  status: ProposalStatus;
  /** In the order they were raised. */
  flags: string[];
  /** The item the row was computed from, after its manual fix. */
  metadata?: MediaItem;
  subtitleOperations?: SubtitleOperation[];
}

/** Settings as the engine reads them: any group or key may be missing. */
export type ProposalSettings = DeepPartial<UiSettings>;

type DeepPartial<T> = T extends readonly (infer E)[]
  ? readonly E[]
  : T extends object
    ? { [K in keyof T]?: DeepPartial<T[K]> }
    : T;

/** The two quick commands a proposal makes; a rejection carries the backend's error text. */
export interface ProposalBackend {
  sanitizeFilename(filename: string, settings: CharacterReplacement): Promise<string>;
  computeMovieDestinations(request: MovieDestinationRequest): Promise<MovieDestinationResponseItem[]>;
  /**
   * The sanitiser over many names at once, one answer per name in order. A backend that has it
   * is asked once per group of rows, for the names and for the movies' placements alike, instead
   * of once per row.
   */
  sanitizeFilenames?(filenames: string[], settings: CharacterReplacement): Promise<string[]>;
}

/** What every proposal of one library needs besides the item. */
export interface ProposalContext {
  /** The naming template of the item's kind. */
  template: string;
  settings: ProposalSettings;
  /** The library's local folder, when a path mapping gives one. */
  localFolder?: string | null;
  /** The library's root folders as the server reports them. */
  libraryRoots: readonly string[];
  /** The folders the loaded files lie in, so a proposal writes an existing folder's name as it is. */
  onDisk?: OnDiskFolders;
}

export interface MovieContext extends ProposalContext {
  /** The movie's collection, for the `collection` value. */
  collection?: string;
}

export interface EpisodeContext extends ProposalContext {
  /** Whether episodes go into "Season NN" folders below the show folder. */
  seasonFolders: boolean;
  /** The episode items of each file that several of them share, by the file's server path. */
  sharedFiles?: ReadonlyMap<string, readonly EpisodeItem[]>;
}
