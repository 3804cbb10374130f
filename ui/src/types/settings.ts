// The user interface's settings object and the manual fixes it carries: types only, at the bottom
// of the page's imports (the command map and the proposal engine read them too). Stored as JSON in
// local storage and as the settings document's member `ui`; also sent whole inside preview,
// placement and apply requests.
import type { EditionParser } from '../naming/defaults';

export type { EditionParser };

export type ThemeSetting = 'dark' | 'light' | 'system';
export type AuthPersistence = 'none' | 'secure' | 'file';
export type SubtitleCodeHandling = 'preserve' | 'normalize' | 'strip';
export type IdsMode = 'none' | 'preserve' | 'auto_append_all';

export interface GeneralSettings {
  previewBeforeRename: boolean;
  saveRenameLog: { txt: boolean; csv: boolean; json: boolean };
  autoRollbackLog: boolean;
  authPersistence: AuthPersistence;
  theme: ThemeSetting;
  encoding: { mode: 'unicode' | 'transliterate' | 'ascii'; highlightNonLatin: boolean };
  conflictHandling: 'skip' | 'overwrite' | 'suffix2';
  safety: { pathLengthCheck: boolean; reservedNamesCheck: boolean; permissionsCheck: boolean };
  pagination: { defaultMovieLimit: number; defaultShowLimit: number; defaultMusicLimit: number };
  subtitles: {
    renameWithVideo: boolean;
    preserveLanguageCodes: boolean;
    languageCodeHandling: SubtitleCodeHandling;
    skipSubtitles: boolean;
    convertToUtf8: boolean;
    backupBeforeConversion: boolean;
    skipUncertainEncoding: boolean;
  };
}

export interface MovieSettings {
  collections: {
    enabled: boolean;
    mode: 'always' | 'if2plus';
    naming: 'original' | 'prefix_' | 'prefix_collection' | 'suffix_collection';
  };
  chronologicalPrefix: 'none' | 'year' | 'collection_order';
  folderStructure: 'none' | 'alpha' | 'alpha_ranges' | 'genre' | 'year_decade';
  alphaArticleHandling: 'ignore' | 'include';
  folderStructureBehavior: 'intelligent' | 'reorganize_all' | 'preserve_existing';
  ownFolderPerMovie: boolean;
  editions: {
    mode: 'preserve' | 'expand' | 'both' | 'none';
    createFromFilenames: boolean;
    createMultipleTags: boolean;
    parsers: EditionParser[];
  };
  ids: IdsMode;
  specials: { moveExtras: boolean; markISO: boolean };
  subtitles: {
    forcedSdhHandling: SubtitleCodeHandling;
    unknownSubtitleHandling: 'preserve' | 'append_unk';
  };
}

export interface TvSettings {
  seasonFolders: boolean;
  treatMiniSeriesAsTv: boolean;
  detectCuts: boolean;
  detectOVAsSeason00: boolean;
  normalizeMultiEpisode: boolean;
  warnEpisodeCountMismatch: boolean;
  ids: IdsMode;
  specials: { moveExtras: boolean; markISO: boolean };
  subtitles: {
    flattenPerEpisodeSubfolders: boolean;
    handleNonMatchingNames: boolean;
    multiSubHandling: 'preserve' | 'number' | 'first_only';
  };
}

export interface MusicSettings {
  formatAAT: boolean;
  discSubfolders: boolean;
  normalizeTrackNumbers: boolean;
}

export interface MiscSettings {
  unmatchedHandling: 'leave' | 'move_unmatched' | 'move_extras' | 'delete';
  nonMediaHandling: 'skip' | 'move_extras' | 'delete';
  warnings: { pathLength: boolean; reservedNames: boolean; nonMediaDetection: boolean };
  characterReplacement: {
    separators: '-' | '_' | 'remove';
    quotes: "'" | '`' | 'remove';
    wildcards: '-' | 'remove';
    brackets: '()' | '[]' | 'remove';
    general: '-' | '_' | 'remove';
  };
}

export interface TemplateSettings {
  movie: string;
  episode: string;
  music: string;
}

export type ManualFixMediaType = 'movie' | 'episode' | 'music';

export interface ManualFixOverrides {
  // movie
  title?: string;
  year?: number;
  editionTitle?: string;
  edition?: string;
  // episode
  showTitle?: string;
  episodeTitle?: string;
  season?: number;
  episode?: number;
  // track
  track?: string;
}

export interface ManualFix {
  ratingKey: string;
  mediaType: ManualFixMediaType;
  overrides: ManualFixOverrides;
  createdAt: number;
}

export interface UiSettings {
  general: GeneralSettings;
  movies: MovieSettings;
  tv: TvSettings;
  music: MusicSettings;
  misc: MiscSettings;
  templates: TemplateSettings;
  manualFixes: ManualFix[];
}
