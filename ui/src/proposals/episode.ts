// The proposed path of one episode: show folder, season folder and the rendered name.
import type { EpisodeItem } from '../naming/items';
import { fileExtension, fileName, folderNames, rootRelativePath } from '../naming/paths';
import { compileTemplate, zeroPad, type TemplateValue } from '../naming/template';
import { replaceEvery, toNfc } from '../naming/text';
import { FORBIDDEN_CHARACTER } from './checks';
import {
  type Draft,
  fileMarker,
  finishRow,
  folderSafe,
  type GuidIds,
  guidIds,
  idTokens,
  manualFixFor,
  numberOverride,
  renderOr,
  templateValues,
  textOverride,
  titleText,
  withFileMarker,
  withIdTokens,
  withSpecials,
  withTokensWhereTheyStand,
} from './common';
import type { EpisodeContext, ProposalBackend, ProposalRow, ProposalSettings } from './types';

const OVA_WORDS = /\b(?:ovas?|specials?|extras?|prologue|epilogue)\b/;
const CUT_WORDS = /\b(?:extended|uncut|directors?\s*cut|theatrical|unrated|remastered)\b/;
// The flag of an episode whose season or episode number neither its file name nor the server gives.
export const UNKNOWN_NUMBERS = 'unknown-episode-number';
// Two episodes in one file: «S01E01-E02», «S01E01-02» and «S02E11E12».
const EPISODE_RANGE = /S(\d{1,2})E(\d{1,2})(-E?|E)(\d{1,2})/i;
const EPISODE_PLACEHOLDER = /\{(?:episode|index)(:\d+)?\}/;
const ID_PLACEHOLDERS = /\{(?:imdb[^}]*|thetvdb[^}]*|tmdb[^}]*|ids)\}/;
const NOT_KEY = /[^a-z0-9]+/;
const SEASON_FOLDER = /^(season[\s._-]*\d{1,2}|s\d{1,2})$/i;
// An id token in a folder name, in any of the brackets people write it in.
const FOLDER_ID_TOKEN = /[({[]((?:imdb-tt|tvdb-|tmdb-)\d+)[)}\]]/i;

/** The episode with the user's manual fix applied. */
function withManualFix(item: EpisodeItem, settings: ProposalSettings): EpisodeItem {
  const overrides = manualFixFor(settings, item.ratingKey, 'episode');
  if (overrides === null) return item;
  const fixed: EpisodeItem = { ...item };
  const title = textOverride(overrides, 'episodeTitle');
  if (title !== undefined) fixed.title = title;
  const showTitle = textOverride(overrides, 'showTitle');
  if (showTitle !== undefined) fixed.showTitle = showTitle;
  const season = numberOverride(overrides, 'season');
  if (season !== undefined) fixed.season = season;
  const episode = numberOverride(overrides, 'episode');
  if (episode !== undefined) {
    fixed.index = episode;
    delete fixed.serverIndex;
  }
  return fixed;
}

function withoutForbidden(text: string): string {
  return replaceEvery(text, FORBIDDEN_CHARACTER, () => '_');
}

// Compared in one normalisation form: a folder copied from another system may hold «è» as «e»
// and a combining accent.
function showKey(text: string): string {
  return replaceEvery(toNfc(text).toLowerCase(), NOT_KEY, () => '');
}

/**
 * The show's folder as the library already names it, exactly as it is written on disk: among the
 * folders below the library root (a folder above it says nothing about the show), the first
 * whose name and the show's title contain one another, else the folder holding the first season
 * folder. Null when the file lies directly in the root or no folder names the show.
 */
function existingShowFolder(folders: readonly string[], showTitle: string): string | null {
  const title = showKey(showTitle);
  let chosen =
    title === ''
      ? undefined
      : folders.find((folder) => {
          const key = showKey(folder);
          return key !== '' && (key.includes(title) || title.includes(key));
        });
  if (chosen === undefined) {
    const season = folders.findIndex((folder) => SEASON_FOLDER.test(folder));
    if (season > 0) chosen = folders[season - 1];
  }
  return chosen ?? null;
}

/**
 * The show folder with its id tokens in braces, the form the server reads («(tvdb-700001)» becomes
 * «{tvdb-700001}»), and everything else of it as it is, a year in parentheses included.
 */
function withBracedIds(folder: string): string {
  if (!FOLDER_ID_TOKEN.test(folder)) return folder;
  return replaceEvery(folder, FOLDER_ID_TOKEN, (m) => '{' + m[1] + '}');
}

/**
 * The template of a file holding two episodes: every "{episode}" and "{index}" names both, joined
 * the way the settings say («E01E02» when multi-episode files are normalised, else as the file
 * writes it), each padded alike.
 */
function rangeTemplate(template: string, joiner: string): string {
  return replaceEvery(
    template,
    EPISODE_PLACEHOLDER,
    (m) => `{episode${m[1] ?? ''}}${joiner}{lastEpisode${m[1] ?? ''}}`,
  );
}

/**
 * The episodes one file holds when the server lists it behind several items of one season,
 * whatever its name says («1x03-04», «S02E01-E02», «103-104», or nothing at all): the item of
 * the first episode, whose row names the file for all of them, and the number of the last. A
 * name's «SxxEyy» gives every item its number; the server's own numbers then tell which is the
 * first and how far the file goes. Null for a file of one episode.
 */
function sharedFileRange(
  item: EpisodeItem,
  original: EpisodeItem,
  shared: readonly EpisodeItem[] | undefined,
  settings: ProposalSettings,
): { lead: EpisodeItem; last: number } | null {
  if (shared === undefined || item.season === undefined) return null;
  let lead: EpisodeItem | undefined;
  let first = 0;
  let firstOnServer = 0;
  let last = 0;
  let count = 0;
  for (const other of shared) {
    const fixed = other === original ? item : withManualFix(other, settings);
    if (fixed.season !== item.season || fixed.index === undefined) continue;
    const onServer = fixed.serverIndex ?? fixed.index;
    count++;
    if (lead === undefined || fixed.index < first || (fixed.index === first && onServer < firstOnServer)) {
      lead = other;
      first = fixed.index;
      firstOnServer = onServer;
    }
    last = Math.max(last, fixed.index, onServer);
  }
  return lead === undefined || count < 2 ? null : { lead, last };
}

interface EpisodeInput {
  item: EpisodeItem;
  safe: (text: string) => string;
  title: string;
  season: number | undefined;
  extension: string;
  lastEpisode: number | undefined;
  ids: GuidIds;
  tokens: string;
}

// Every value an episode template may name.
const EPISODE_FIELDS: Readonly<Record<string, (e: EpisodeInput) => TemplateValue>> = {
  showTitle: (e) => e.safe(titleText(e.item.showTitle)),
  title: (e) => e.safe(e.title),
  season: (e) => e.season ?? 0,
  episode: (e) => e.item.index ?? 0,
  index: (e) => e.item.index ?? 0,
  ext: (e) => e.extension,
  year: (e) => e.item.year ?? '',
  grandparentTitle: (e) => e.safe(titleText(e.item.grandparentTitle ?? e.item.showTitle)),
  parentTitle: (e) => e.safe(e.item.parentTitle ?? ''),
  parentIndex: (e) => e.item.parentIndex ?? e.season ?? 0,
  lastEpisode: (e) => e.lastEpisode ?? '',
  imdb: (e) => e.ids.imdb ?? '',
  thetvdb: (e) => e.ids.tvdb ?? '',
  tmdb: (e) => e.ids.tmdb ?? '',
  ids: (e) => e.tokens,
};

/** The row of one episode. */
export async function proposeEpisode(
  original: EpisodeItem,
  context: EpisodeContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
  return finishRow(episodeDraft(original, context), context, backend);
}

/** The episode's proposal before its names are checked. */
export function episodeDraft(original: EpisodeItem, context: EpisodeContext): Draft {
  const { settings } = context;
  const tv = settings.tv;
  const extension = fileExtension(original.file) || '.mkv';
  const item = withManualFix(original, settings);
  const ids = guidIds(item.guid);
  const file = fileName(item.file);
  const lowerFile = file.toLowerCase();
  const flags: string[] = [];

  // Every row of a file the server lists as several episodes is drawn up as its first episode's:
  // one name, whichever row is sent, and every row already named once the file has it.
  const shared = sharedFileRange(item, original, context.sharedFiles?.get(item.file), settings);
  if (shared !== null && shared.lead !== original) {
    const lead = episodeDraft(shared.lead, context);
    return { ...lead, item, flags: [...lead.flags] };
  }

  let season = item.season;
  let template = context.template;
  let lastEpisode: number | undefined;
  let joiner: string | undefined;
  if (tv?.detectOVAsSeason00 === true && OVA_WORDS.test(lowerFile)) {
    season = 0;
    flags.push('ova-detected');
  }
  const range = EPISODE_RANGE.exec(file);
  if (range !== null && Number(range[1]) === item.season && Number(range[2]) === item.index) {
    lastEpisode = Number(range[4]);
    joiner = range[3];
  } else if (shared !== null && shared.last > item.index!) {
    lastEpisode = shared.last;
    joiner = '-';
  }
  let title = titleText(item.title);
  if (lastEpisode !== undefined) {
    const normalise = tv?.normalizeMultiEpisode === true;
    template = rangeTemplate(template, normalise ? 'E' : joiner!);
    if (normalise) {
      title += ` (Episodes ${item.index}-${lastEpisode})`;
      flags.push('multi-episode-normalized');
    }
  }
  if (tv?.detectCuts === true && CUT_WORDS.test(lowerFile)) flags.push('cut-detected');
  if (tv?.warnEpisodeCountMismatch === true && item.index !== undefined && item.index > 50) {
    flags.push('high-episode-number');
  }
  // Neither the file name nor the server numbers the episode: its «S00E00» is a guess.
  const guessed = item.season === undefined || item.index === undefined;
  if (guessed) flags.push(UNKNOWN_NUMBERS);

  if (tv?.ids === 'none') template = replaceEvery(template, ID_PLACEHOLDERS, () => '');
  const tokens = idTokens(tv?.ids, ids, item.file);

  const seasonFolder = context.seasonFolders ? `Season ${zeroPad(season ?? 0, 2)}/` : '';
  // The show folder is the one the file lies in now, as it is, whatever the ids setting (which
  // is about file names): two shows of one title stay in their own folders.
  let showFolder: string | null;
  let keptFolders = 0;
  const folders = folderNames(rootRelativePath(item.file, context.libraryRoots));
  const onDisk = existingShowFolder(folders, item.showTitle);
  if (onDisk !== null) {
    showFolder = withBracedIds(onDisk);
    if (showFolder === onDisk) keptFolders = 1;
  } else {
    showFolder = folders.length === 0 ? null : withBracedIds(withoutForbidden(item.showTitle));
  }
  const prefix = showFolder === null ? '' : showFolder + '/' + seasonFolder;

  const safe = folderSafe(settings);
  const input: EpisodeInput = { item, safe, title, season, extension, lastEpisode, ids, tokens };
  const compiled = compileTemplate(template);
  const values = templateValues(compiled.names, EPISODE_FIELDS, input);
  let name = renderOr(
    template,
    values,
    'episode',
    () =>
      `${safe(titleText(item.showTitle))} - S${zeroPad(season ?? 0, 2)}E${zeroPad(item.index ?? 0, 2)} - ${safe(title)}`,
  );
  if (!name.endsWith(extension)) name += extension;
  name = withIdTokens(name, extension, tokens);
  name = withFileMarker(name, extension, fileMarker(item));
  if (!compiled.names.has('ids')) name = withTokensWhereTheyStand(name, item.file, tokens);
  let proposed = toNfc(prefix + name);

  proposed = withSpecials(proposed, item.file, extension, tv?.specials, flags);
  return { kind: 'episode', item, proposed, flags, videoExtension: extension, keptFolders, guessed };
}
