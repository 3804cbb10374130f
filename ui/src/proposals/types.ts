// What the proposal engine reads and answers. The engine is plain TypeScript: its two backend
// commands come in through `ProposalBackend`, so it runs unchanged in the page and under Node.
import type { EditionParser } from '../naming/defaults';
import type { MediaItem, MediaKind } from '../naming/items';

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

export interface CharacterReplacement {
  separators: string;
  quotes: string;
  wildcards: string;
  brackets: string;
  general: string;
}

export type IdsMode = 'none' | 'preserve' | 'auto_append_all';

export interface ManualFix {
  ratingKey: string;
  mediaType: string;
  /** Only the values the user gave; an imported file may bring values of other types. */
  overrides: Record<string, unknown>;
  createdAt?: number;
}

/**
 * The settings the engine reads. Every group may be missing (an imported settings file need not
 * bring them all); a missing switch counts as off unless the engine says otherwise.
 */
export interface ProposalSettings {
  general?: {
    encoding?: { highlightNonLatin?: boolean };
    safety?: { pathLengthCheck?: boolean; reservedNamesCheck?: boolean };
  };
  movies?: {
    ownFolderPerMovie?: boolean;
    editions?: {
      mode?: string;
      createFromFilenames?: boolean;
      createMultipleTags?: boolean;
      parsers?: readonly EditionParser[];
    };
    ids?: string;
    specials?: { moveExtras?: boolean; markISO?: boolean };
  };
  tv?: {
    seasonFolders?: boolean;
    detectOVAsSeason00?: boolean;
    normalizeMultiEpisode?: boolean;
    detectCuts?: boolean;
    warnEpisodeCountMismatch?: boolean;
    ids?: string;
    specials?: { moveExtras?: boolean; markISO?: boolean };
  };
  music?: { normalizeTrackNumbers?: boolean; discSubfolders?: boolean; formatAAT?: boolean };
  misc?: { characterReplacement?: CharacterReplacement };
  manualFixes?: readonly ManualFix[];
}

export interface MovieDestinationItem {
  rating_key: string;
  original_path: string;
  base_name: string;
  title: string;
  year: number | null;
}

export interface MovieDestinationRequest {
  /** Only what placement reads: `movies` must be present, `ownFolderPerMovie` is optional. */
  settings: { movies: { ownFolderPerMovie?: boolean } };
  library_roots: readonly string[];
  items: MovieDestinationItem[];
}

export interface MovieDestinationResponseItem {
  rating_key: string;
  proposed: string;
}

/** The two quick commands a proposal makes; a rejection carries the backend's error text. */
export interface ProposalBackend {
  sanitizeFilename(filename: string, settings: CharacterReplacement): Promise<string>;
  computeMovieDestinations(request: MovieDestinationRequest): Promise<MovieDestinationResponseItem[]>;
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
}

export interface MovieContext extends ProposalContext {
  /** The movie's collection, for the `collection` value. */
  collection?: string;
}

export interface EpisodeContext extends ProposalContext {
  /** Whether episodes go into "Season NN" folders below the show folder. */
  seasonFolders: boolean;
}
