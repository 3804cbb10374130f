// Every default of the settings object. Frozen: settings are never changed in place, and a
// caller that tries fails at once instead of changing the defaults for everyone. The edition
// parsers are the ones edition detection is built on.
import { DEFAULT_EDITION_PARSERS } from '../../naming/defaults';
import type { EditionParser, TemplateSettings, UiSettings } from '../../types/settings';

export { DEFAULT_EDITION_PARSERS };

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

export const DEFAULT_TEMPLATES: Readonly<TemplateSettings> = deepFreeze({
  movie: '{title}[ ({year})]{ext}',
  episode: '{showTitle} - S{season:02}E{episode:02} - {title}{ext}',
  music: '{artist}/{album}/{trackNumber:02} - {track}{ext}',
});

export const DEFAULT_SETTINGS: UiSettings = deepFreeze({
  general: {
    previewBeforeRename: true,
    saveRenameLog: { txt: false, csv: false, json: true },
    autoRollbackLog: true,
    authPersistence: 'secure',
    theme: 'dark',
    encoding: { mode: 'unicode', highlightNonLatin: true },
    conflictHandling: 'skip',
    safety: { pathLengthCheck: true, reservedNamesCheck: true, permissionsCheck: true },
    pagination: { defaultMovieLimit: 200, defaultShowLimit: 20, defaultMusicLimit: 200 },
    subtitles: {
      renameWithVideo: true,
      preserveLanguageCodes: true,
      languageCodeHandling: 'preserve',
      skipSubtitles: false,
      convertToUtf8: false,
      backupBeforeConversion: true,
      skipUncertainEncoding: true,
    },
  },
  movies: {
    collections: { enabled: true, mode: 'always', naming: 'original' },
    chronologicalPrefix: 'none',
    folderStructure: 'none',
    alphaArticleHandling: 'ignore',
    folderStructureBehavior: 'intelligent',
    ownFolderPerMovie: true,
    editions: {
      mode: 'preserve',
      createFromFilenames: true,
      createMultipleTags: true,
      parsers: DEFAULT_EDITION_PARSERS as EditionParser[],
    },
    ids: 'preserve',
    specials: { moveExtras: true, markISO: true },
    subtitles: { forcedSdhHandling: 'preserve', unknownSubtitleHandling: 'preserve' },
  },
  tv: {
    seasonFolders: true,
    treatMiniSeriesAsTv: true,
    detectCuts: true,
    detectOVAsSeason00: true,
    normalizeMultiEpisode: true,
    warnEpisodeCountMismatch: true,
    ids: 'preserve',
    specials: { moveExtras: true, markISO: true },
    subtitles: {
      flattenPerEpisodeSubfolders: true,
      handleNonMatchingNames: true,
      multiSubHandling: 'preserve',
    },
  },
  music: { formatAAT: true, discSubfolders: true, normalizeTrackNumbers: true },
  misc: {
    unmatchedHandling: 'leave',
    nonMediaHandling: 'skip',
    warnings: { pathLength: true, reservedNames: true, nonMediaDetection: true },
    characterReplacement: {
      separators: '-',
      quotes: "'",
      wildcards: '-',
      brackets: '()',
      general: '-',
    },
  },
  templates: DEFAULT_TEMPLATES as TemplateSettings,
  manualFixes: [],
});
