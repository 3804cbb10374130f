// The live previews of the Movies, TV Shows and Music tabs: fixed sample items and the lines the
// current working copy would give them. Worked out here from the settings alone; the proposal
// engine and the backend are not asked, so the previews follow every click at once.
import { zeroPad } from '../../naming/template';
import type { MovieSettings, MusicSettings, TvSettings, UiSettings } from '../../state/settings';

const pad2 = (n: number) => String(n).padStart(2, '0');

// ---------------------------------------------------------------------------------------------
// Movies: collections

interface CollectionSample {
  title: string;
  year: number;
  collection: string | null;
}

const COLLECTION_SAMPLES: readonly CollectionSample[] = [
  { title: 'Sky Regents: First Light', year: 1977, collection: 'Sky Regents Collection' },
  { title: 'Sky Regents: The Iron Tide', year: 1980, collection: 'Sky Regents Collection' },
  { title: 'The Mirrorfield', year: 1999, collection: null },
  { title: 'Brass Sentinel', year: 1982, collection: null },
];

export const COLLECTION_SAMPLE_LINES = COLLECTION_SAMPLES.map((s) => `${s.title} (${s.year})`);
export const COLLECTION_SAMPLE_GROUPS = COLLECTION_SAMPLES.map((s) => s.collection ?? '(No Collection)');

function collectionFolder(name: string, naming: unknown): string {
  switch (naming) {
    case 'prefix_':
      return `_${name}`;
    case 'prefix_collection':
      return `Collection - ${name}`;
    case 'suffix_collection':
      return `${name} (Collection)`;
    default:
      return name;
  }
}

export function collectionLines(movies: MovieSettings): string[] {
  const { enabled, mode, naming } = movies.collections;
  const members = (name: string) => COLLECTION_SAMPLES.filter((s) => s.collection === name).length;
  return COLLECTION_SAMPLES.map((s) => {
    const file = `${s.title} (${s.year}).mkv`;
    const grouped = enabled === true && s.collection !== null && (mode !== 'if2plus' || members(s.collection) >= 2);
    return grouped ? `${collectionFolder(s.collection!, naming)}/${file}` : file;
  });
}

// ---------------------------------------------------------------------------------------------
// Movies: folder structure

interface FolderSample {
  title: string;
  year: number;
  genre: string;
}

const FOLDER_SAMPLES: readonly FolderSample[] = [
  { title: 'The Mirrorfield', year: 1999, genre: 'Sci-Fi' },
  { title: 'Aurora: The Deep Current', year: 2022, genre: 'Adventure' },
  { title: 'Driftsand', year: 2021, genre: 'Sci-Fi' },
  { title: 'Brass Sentinel 2049', year: 2017, genre: 'Sci-Fi' },
  { title: 'An Idle Tempest', year: 2006, genre: 'Documentary' },
];

export const FOLDER_SAMPLE_LINES = FOLDER_SAMPLES.map((s) => `${s.title} (${s.year})`);

const LEADING_ARTICLE = /^(?:the|a|an)\s+/i;

const LETTER_RANGES: ReadonlyArray<[string, string]> = [
  ['ABCD', 'A-D'],
  ['EFGH', 'E-H'],
  ['IJKL', 'I-L'],
  ['MNOP', 'M-P'],
  ['QRST', 'Q-T'],
  ['UVWXYZ', 'U-Z'],
];

function structuredLine(s: FolderSample, movies: MovieSettings): string {
  const title = s.title;
  if (movies.folderStructureBehavior === 'preserve_existing') return title;
  const sortTitle = movies.alphaArticleHandling === 'ignore' ? title.replace(LEADING_ARTICLE, '') : title;
  const letter = sortTitle.charAt(0).toUpperCase();
  const isLetter = letter.length === 1 && letter >= 'A' && letter <= 'Z';
  switch (movies.folderStructure) {
    case 'none':
      return movies.ownFolderPerMovie === true ? `${title}/${title}` : title;
    case 'alpha':
      return `${isLetter ? letter : 'Other'}/${title}`;
    case 'alpha_ranges': {
      const range = isLetter ? LETTER_RANGES.find(([letters]) => letters.includes(letter))![1] : 'Other';
      return `${range}/${title}`;
    }
    case 'genre':
      return `${s.genre}/${title}`;
    case 'year_decade':
      return `${Math.floor(s.year / 10) * 10}s/${title}`;
    default:
      return '';
  }
}

export function folderStructureLines(movies: MovieSettings): string[] {
  return FOLDER_SAMPLES.map((s) => {
    const line = structuredLine(s, movies);
    if (movies.chronologicalPrefix === 'none') return line;
    const cut = line.lastIndexOf('/') + 1;
    return `${line.slice(0, cut)}${s.year} - ${line.slice(cut)}`;
  });
}

// ---------------------------------------------------------------------------------------------
// Movies: editions and ids

interface EditionSample {
  title: string;
  year: number;
  edition: string;
  ids: { imdb?: string; tvdb?: string; tmdb?: string };
  // Its file name already carries its imdb id.
  idInName: boolean;
}

const EDITION_SAMPLES: readonly EditionSample[] = [
  {
    title: 'The Mirrorfield',
    year: 1999,
    edition: 'extended',
    ids: { imdb: 'tt0100002', tmdb: '800002' },
    idInName: false,
  },
  {
    title: 'Brass Sentinel',
    year: 1982,
    edition: 'directors-cut',
    ids: { imdb: 'tt0100003', tvdb: '700002' },
    idInName: false,
  },
  {
    title: 'Nightwake',
    year: 1979,
    edition: 'theatrical',
    ids: { imdb: 'tt0100004', tmdb: '800003' },
    idInName: false,
  },
  { title: 'Driftsand', year: 2021, edition: 'extended', ids: { imdb: 'tt0100005', tmdb: '800004' }, idInName: true },
];

export const EDITION_SAMPLE_LINES = [
  'The Mirrorfield (1999) [Extended]',
  "Brass Sentinel (1982) [Director's Cut]",
  'Nightwake (1979) [Theatrical]',
  'Driftsand (2021) {imdb-tt0100005} [Extended]',
] as const;

const EDITION_LABELS: Readonly<Record<string, string>> = {
  extended: 'Extended Edition',
  'directors-cut': "Director's Cut",
  theatrical: 'Theatrical Cut',
};

function editionPart(s: EditionSample, mode: unknown): string {
  const token = ` {edition-${s.edition}}`;
  const label = ` - ${EDITION_LABELS[s.edition]}`;
  switch (mode) {
    case 'preserve':
      return token;
    case 'expand':
      return label;
    case 'both':
      return label + token;
    default:
      return '';
  }
}

function idsPart(s: EditionSample, ids: unknown): string {
  if (ids === 'auto_append_all') {
    const present = (['imdb', 'tvdb', 'tmdb'] as const).filter((k) => s.ids[k] !== undefined);
    return ' ' + present.map((k) => `{${k}-${s.ids[k]}}`).join(' ');
  }
  if (ids === 'preserve' && s.idInName) return ` {imdb-${s.ids.imdb}}`;
  return '';
}

export function editionLines(movies: MovieSettings): string[] {
  return EDITION_SAMPLES.map(
    (s) => `${s.title} (${s.year})${editionPart(s, movies.editions.mode)}${idsPart(s, movies.ids)}.mkv`,
  );
}

// ---------------------------------------------------------------------------------------------
// TV: structure

interface ShowSample {
  show: string;
  season: number;
  episode: number;
  title: string;
  miniSeries: boolean;
}

const STRUCTURE_SAMPLES: readonly ShowSample[] = [
  { show: 'Copperline', season: 1, episode: 1, title: 'Pilot', miniSeries: false },
  { show: 'Quiet Hollow', season: 3, episode: 8, title: 'The Siege of Marrow Hill', miniSeries: false },
  { show: 'The Annex', season: 2, episode: 1, title: 'The Plaques', miniSeries: true },
];

export const STRUCTURE_SAMPLE_LINES = [
  'Copperline S01E01 Pilot',
  'Quiet Hollow S03E08 The Siege of Marrow Hill',
  'The Annex S02E01 The Plaques',
] as const;
export const STRUCTURE_SAMPLE_TYPES = STRUCTURE_SAMPLES.map((s) => (s.miniSeries ? 'Mini-series' : 'Regular TV Show'));

export function tvStructureLines(tv: TvSettings): string[] {
  return STRUCTURE_SAMPLES.map((s) => {
    if (s.miniSeries && tv.treatMiniSeriesAsTv !== true) return `${s.show}/${s.title}.mkv`;
    const file = `${s.show} - S${pad2(s.season)}E${pad2(s.episode)} - ${s.title}.mkv`;
    return tv.seasonFolders === true ? `${s.show}/Season ${pad2(s.season)}/${file}` : file;
  });
}

// ---------------------------------------------------------------------------------------------
// TV: episode names from the episode template

interface EpisodeSample {
  show: string;
  season: number;
  episode: number;
  title: string;
  year: number;
  ova?: boolean;
  multiEpisode?: boolean;
  cut?: boolean;
}

const EPISODE_SAMPLES: readonly EpisodeSample[] = [
  { show: 'Copperline', season: 1, episode: 1, title: 'Pilot', year: 2008 },
  { show: 'Quiet Hollow', season: 3, episode: 8, title: 'The Siege of Marrow Hill', year: 2019 },
  { show: 'The Annex', season: 2, episode: 1, title: 'The Plaques', year: 2005 },
  { show: 'Wardens of the Wall', season: 1, episode: 1, title: 'OVA 1', year: 2013, ova: true },
  { show: 'Tempest Clock', season: 8, episode: 1, title: 'Deep Breath', year: 2014, multiEpisode: true },
  { show: 'Crown of Ashes', season: 8, episode: 6, title: 'The Last Coronation', year: 2019, cut: true },
];

export const EPISODE_SAMPLE_LINES = [
  'Copperline S01E01 Pilot',
  'Quiet Hollow S03E08 The Siege of Marrow Hill',
  'The Annex S02E01 The Plaques',
  'Wardens of the Wall S00 OVA 1',
  'Tempest Clock S08E01-02 Deep Breath',
  'Crown of Ashes S08E67 Extended Cut',
] as const;

const ID_PLACEHOLDERS = /\{imdb[^}]*\}|\{thetvdb[^}]*\}|\{tmdb[^}]*\}|\{ids\}/g;
// One pass, so a value that happens to hold a placeholder is not expanded again.
const EPISODE_PLACEHOLDERS = /\{showTitle\}|\{season(?::(\d+))?\}|\{episode(?::(\d+))?\}|\{title\}|\{year\}|\{ext\}/g;
const FOLDER_ID = ' {tvdb-700003}';
const APPENDED_IDS = ' {imdb-tt1234567} {tvdb-123456}';

// The padded number of "{season:N}" or "{episode:N}"; without a width two digits. A width beyond
// what the renderer honours leaves the digits as they are, as it does in the proposals.
const padded = (n: number, width: string | undefined) => zeroPad(n, width === undefined ? 2 : Number(width));

export function episodeTemplate(settings: UiSettings): string {
  const t = settings.templates.episode as unknown;
  return typeof t === 'string' ? t : '';
}

export function tvEpisodeLines(settings: UiSettings): string[] {
  const tv = settings.tv;
  let template = episodeTemplate(settings);
  if (tv.ids === 'none') template = template.replace(ID_PLACEHOLDERS, '');
  return EPISODE_SAMPLES.map((s) => {
    const season = s.ova && tv.detectOVAsSeason00 === true ? 0 : s.season;
    const normalised = s.multiEpisode === true && tv.normalizeMultiEpisode === true;
    const title = normalised ? `${s.title} (Episodes ${s.episode}-2)` : s.title;
    // A file of two episodes names both, as the Preview does: «E01E02» when normalised, else as
    // the sample's file writes it («E01-02»).
    const episode = (width?: string) =>
      padded(s.episode, width) + (s.multiEpisode === true ? (normalised ? 'E' : '-') + padded(2, width) : '');
    const name = template.replace(
      EPISODE_PLACEHOLDERS,
      (whole: string, seasonWidth?: string, episodeWidth?: string) => {
        if (whole === '{showTitle}') return s.show;
        if (whole === '{title}') return title;
        if (whole === '{year}') return String(s.year);
        if (whole === '{ext}') return '.mkv';
        return whole.startsWith('{season') ? padded(season, seasonWidth) : episode(episodeWidth);
      },
    );
    const seasonFolder = tv.seasonFolders === true ? `Season ${pad2(season)}/` : '';
    // The samples lie in show folders that carry an id; the Preview keeps an episode's show
    // folder whatever the ids setting says, which is about file names.
    let line = `${s.show}${FOLDER_ID}/${seasonFolder}${name}`;
    if (s.cut && tv.detectCuts === true) line += ' [CUT]';
    if (tv.ids === 'auto_append_all') line += APPENDED_IDS;
    return line;
  });
}

export function tvDetectionFeatures(tv: TvSettings): string[] {
  const features: Array<[unknown, string]> = [
    [tv.detectOVAsSeason00, '• OVAs/Specials → Season 00'],
    [tv.normalizeMultiEpisode, '• Multi-episode normalization'],
    [tv.detectCuts, '• Cut/edition detection'],
    [tv.warnEpisodeCountMismatch, '• Episode count validation'],
  ];
  return features.filter(([on]) => on === true).map(([, text]) => text);
}

const ID_FEATURES: Readonly<Record<string, string>> = {
  preserve: '• IDs in folder names',
  auto_append_all: '• IDs in filenames',
  none: '• No IDs',
};

export function tvStructureFeatures(tv: TvSettings): string[] {
  const features = [tv.seasonFolders === true ? '• Season folders' : '• No season folders (episodes in series folder)'];
  if (tv.treatMiniSeriesAsTv !== true) features.push('• Mini-series as movies');
  const ids = typeof tv.ids === 'string' && Object.hasOwn(ID_FEATURES, tv.ids) ? ID_FEATURES[tv.ids] : undefined;
  if (ids !== undefined) features.push(ids);
  return features;
}

// ---------------------------------------------------------------------------------------------
// Music

interface TrackSample {
  artist: string;
  album: string;
  track: number;
  title: string;
}

const TRACK_SAMPLES: readonly TrackSample[] = [
  { artist: 'Pellucid Arcade', album: 'Borrowed Circuits', track: 1, title: 'Hand the Night Back' },
  { artist: 'Rufus Caldwater', album: 'Shade of Indigo', track: 2, title: 'So What' },
  { artist: 'Glass Orchard', album: 'Plain Machine', track: 3, title: 'Let Down' },
];

export const TRACK_SAMPLE_LINES = [
  'Pellucid Arcade - Borrowed Circuits - 01 - Hand the Night Back.mp3',
  'Rufus Caldwater - Shade of Indigo - 02 - So What.mp3',
  'Glass Orchard - Plain Machine - 1-03 - Let Down.mp3',
] as const;

export function musicLines(music: MusicSettings): string[] {
  return TRACK_SAMPLES.map((s) => {
    const name = music.normalizeTrackNumbers === true ? `${pad2(s.track)} - ${s.title}` : s.title;
    return music.formatAAT === true ? `${s.artist}/${s.album}/${name}.mp3` : `${name}.mp3`;
  });
}
