// The proposed path of one episode: show folder, season folder and the rendered name.
import type { EpisodeItem } from '../naming/items';
import { fileExtension, fileName, folderNames, rootRelativePath } from '../naming/paths';
import { zeroPad, type ValueSet } from '../naming/template';
import { replaceEvery, toNfc } from '../naming/text';
import { FORBIDDEN_CHARACTER } from './checks';
import {
  appendedIdPlaceholders,
  finishRow,
  folderSafe,
  guidIds,
  idValues,
  manualFixFor,
  numberOverride,
  renderOr,
  textOverride,
  withSpecials,
} from './common';
import type { EpisodeContext, ProposalBackend, ProposalRow, ProposalSettings } from './types';

const OVA_WORDS = /\b(?:ovas?|specials?|extras?|prologue|epilogue)\b/;
const CUT_WORDS = /\b(?:extended|uncut|directors?\s*cut|theatrical|unrated|remastered)\b/;
const EPISODE_RANGE = /S(\d{1,2})E(\d{1,2})-E?(\d{1,2})/i;
const ID_PLACEHOLDERS = /\{(?:imdb[^}]*|thetvdb[^}]*|tmdb[^}]*|ids)\}/;
const NOT_KEY = /[^a-z0-9]+/;
const SEASON_FOLDER = /^(season[\s._-]*\d{1,2}|s\d{1,2})$/i;
const PARENTHESISED = /\(([^)]+)\)/;

const FILE_ID_TOKENS = [
  { braced: /\{imdb-tt\d+\}/, bare: /imdb-tt\d+/ },
  { braced: /\{tvdb-\d+\}/, bare: /tvdb-\d+/ },
  { braced: /\{tmdb-\d+\}/, bare: /tmdb-\d+/ },
] as const;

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
  if (episode !== undefined) fixed.index = episode;
  return fixed;
}

/** The id tokens written in the file name: braced ones first, then bare ones of other kinds. */
function fileIdTokens(name: string): string {
  const braced = FILE_ID_TOKENS.map((kind) => kind.braced.exec(name)?.[0]);
  const bare = FILE_ID_TOKENS.map((kind, i) => (braced[i] === undefined ? kind.bare.exec(name)?.[0] : undefined));
  return [...braced, ...bare]
    .filter((token) => token !== undefined)
    .map((token) => ' ' + token)
    .join('');
}

function withoutForbidden(text: string): string {
  return replaceEvery(text, FORBIDDEN_CHARACTER, () => '_');
}

function showKey(text: string): string {
  return replaceEvery(text.toLowerCase(), NOT_KEY, () => '');
}

/**
 * The show's folder as the library already names it: among the folders below the library root
 * (a folder above it says nothing about the show), the first whose name and the show's title
 * contain one another, else the folder holding the first season folder, else the show's title.
 * Null when the file lies directly in the root.
 */
function existingShowFolder(item: EpisodeItem, roots: readonly string[]): string | null {
  const folders = folderNames(rootRelativePath(item.file, roots));
  if (folders.length === 0) return null;
  const title = showKey(item.showTitle);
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
  chosen ??= withoutForbidden(item.showTitle);
  return replaceEvery(chosen, PARENTHESISED, (m) => '{' + m[1] + '}');
}

/** The row of one episode. */
export async function proposeEpisode(
  original: EpisodeItem,
  context: EpisodeContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
  const { settings } = context;
  const tv = settings.tv;
  const extension = fileExtension(original.file) || '.mkv';
  const item = withManualFix(original, settings);
  const ids = guidIds(item.guid);
  const file = fileName(item.file);
  const lowerFile = file.toLowerCase();
  const flags: string[] = [];

  let season = item.season;
  let title = item.title;
  if (tv?.detectOVAsSeason00 === true && OVA_WORDS.test(lowerFile)) {
    season = 0;
    flags.push('ova-detected');
  }
  if (tv?.normalizeMultiEpisode === true) {
    const range = EPISODE_RANGE.exec(file);
    if (range !== null && Number(range[1]) === item.season && Number(range[2]) === item.index) {
      title += ` (Episodes ${Number(range[2])}-${Number(range[3])})`;
      flags.push('multi-episode-normalized');
    }
  }
  if (tv?.detectCuts === true && CUT_WORDS.test(lowerFile)) flags.push('cut-detected');
  if (tv?.warnEpisodeCountMismatch === true && item.index !== undefined && item.index > 50) {
    flags.push('high-episode-number');
  }

  let template = context.template;
  if (tv?.ids === 'none') template = replaceEvery(template, ID_PLACEHOLDERS, () => '');
  const idsValue =
    tv?.ids === 'preserve' ? fileIdTokens(file) : tv?.ids === 'auto_append_all' ? appendedIdPlaceholders(ids) : '';

  const seasonFolder = context.seasonFolders ? `Season ${zeroPad(season ?? 0, 2)}/` : '';
  let prefix: string;
  if (tv?.ids === 'preserve') {
    const show = existingShowFolder(item, context.libraryRoots);
    prefix = show === null ? '' : show + '/' + seasonFolder;
  } else {
    prefix = withoutForbidden(item.showTitle) + '/' + seasonFolder;
  }

  const safe = folderSafe(settings);
  const values: ValueSet = {
    showTitle: safe(item.showTitle),
    title: safe(title),
    season: season ?? 0,
    episode: item.index ?? 0,
    index: item.index ?? 0,
    ext: extension,
    year: item.year ?? '',
    grandparentTitle: safe(item.grandparentTitle ?? item.showTitle),
    parentTitle: safe(item.parentTitle ?? ''),
    parentIndex: item.parentIndex ?? season ?? 0,
    ...idValues(ids),
    ids: idsValue,
  };
  let name = renderOr(
    template,
    values,
    'episode',
    () =>
      `${values.showTitle} - S${zeroPad(season ?? 0, 2)}E${zeroPad(item.index ?? 0, 2)} - ${values.title}`,
  );
  if (!name.endsWith(extension)) name += extension;
  let proposed = toNfc(prefix + name);

  proposed = withSpecials(proposed, item.file, extension, tv?.specials, flags);
  return finishRow({ kind: 'episode', item, proposed, flags, videoExtension: extension }, context, backend);
}
