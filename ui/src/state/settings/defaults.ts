// Every default of the settings object. Frozen: settings are never changed in place, and a
// caller that tries fails at once instead of changing the defaults for everyone.
import type { EditionParser, TemplateSettings, UiSettings } from './types';

function content(id: string, name: string): EditionParser {
  return { id, name, category: 'content', enabled: true };
}

function technical(id: string, name: string): EditionParser {
  return { id, name, category: 'technical', enabled: false };
}

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}

// In the order the parser settings show them and edition detection tries them.
export const DEFAULT_EDITION_PARSERS: readonly EditionParser[] = deepFreeze([
  content('directors-cut', "Director's Cut"),
  content('extended', 'Extended Edition'),
  content('unrated', 'Unrated'),
  content('theatrical', 'Theatrical Cut'),
  content('remastered', 'Remastered'),
  content('special', 'Special Edition'),
  content('collectors', "Collector's Edition"),
  content('deluxe', 'Deluxe Edition'),
  content('anniversary', 'Anniversary Edition'),
  content('ultimate', 'Ultimate Edition'),
  content('diamond', 'Diamond Edition'),
  content('platinum', 'Platinum Edition'),
  content('gold', 'Gold Edition'),
  content('silver', 'Silver Edition'),
  content('steelbook', 'Steelbook Edition'),
  content('criterion', 'Criterion Collection'),
  technical('imax', 'IMAX Edition'),
  technical('4k', '4K Edition'),
  technical('hdr', 'HDR Edition'),
  technical('atmos', 'Dolby Atmos Edition'),
  technical('bluray', 'Blu-ray Edition'),
  technical('dvd', 'DVD Edition'),
  technical('web', 'Web Edition'),
  technical('hdtv', 'HDTV Edition'),
]);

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
