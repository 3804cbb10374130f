// Settings for the proposal engine's tests: the defaults of the keys the engine reads, with a
// deep override for the case at hand.
import { DEFAULT_EDITION_PARSERS } from '../naming/defaults';
import type { ProposalSettings } from '../proposals/types';

export const DEFAULT_TEMPLATES = {
  movie: '{title}[ ({year})]{ext}',
  episode: '{showTitle} - S{season:02}E{episode:02} - {title}{ext}',
  music: '{artist}/{album}/{trackNumber:02} - {track}{ext}',
} as const;

function defaults(): ProposalSettings {
  return {
    general: {
      encoding: { highlightNonLatin: true },
      safety: { pathLengthCheck: true, reservedNamesCheck: true },
    },
    movies: {
      ownFolderPerMovie: true,
      editions: {
        mode: 'preserve',
        createFromFilenames: true,
        createMultipleTags: true,
        parsers: DEFAULT_EDITION_PARSERS,
      },
      ids: 'preserve',
      specials: { moveExtras: true, markISO: true },
    },
    tv: {
      seasonFolders: true,
      detectCuts: true,
      detectOVAsSeason00: true,
      normalizeMultiEpisode: true,
      warnEpisodeCountMismatch: true,
      ids: 'preserve',
      specials: { moveExtras: true, markISO: true },
    },
    music: { formatAAT: true, discSubfolders: true, normalizeTrackNumbers: true },
    misc: {
      characterReplacement: { separators: '-', quotes: "'", wildcards: '-', brackets: '()', general: '-' },
    },
    manualFixes: [],
  };
}

type Patch = { [key: string]: unknown };

function merge(base: Patch, patch: Patch): Patch {
  for (const [key, value] of Object.entries(patch)) {
    const current = base[key];
    base[key] =
      value !== null && typeof value === 'object' && !Array.isArray(value) &&
      current !== null && typeof current === 'object' && !Array.isArray(current)
        ? merge({ ...(current as Patch) }, value as Patch)
        : value;
  }
  return base;
}

/** The defaults with `patch` merged in (objects key by key; lists and values replace). */
export function settingsWith(patch: Patch = {}): ProposalSettings {
  return merge(defaults() as Patch, patch) as ProposalSettings;
}
