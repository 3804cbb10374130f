// The proposed name and folder of one movie.
import { bestEditionPart, detectEdition, orderedEditionParts } from '../naming/edition';
import type { MovieItem } from '../naming/items';
import { compileTemplate, type TemplateValue } from '../naming/template';
import { hasNonAscii } from '../naming/text';
import { fileExtension } from '../naming/paths';
import { rethrowIfSuperseded } from './checks';
import {
  fileMarker,
  finishRow,
  type Draft,
  folderSafe,
  type GuidIds,
  guidIds,
  idTokens,
  insertBeforeExtension,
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
import type {
  MovieContext,
  MovieDestinationItem,
  MovieDestinationRequest,
  ProposalBackend,
  ProposalRow,
  ProposalSettings,
} from './types';

type EditionMode = 'preserve' | 'expand' | 'both' | 'none';

const TOKEN_PREFIX = '{edition-';

// Only an imported settings file brings another mode; it behaves like the default.
function editionMode(settings: ProposalSettings): EditionMode {
  const mode = settings.movies?.editions?.mode;
  return mode === 'expand' || mode === 'both' || mode === 'none' ? mode : 'preserve';
}

/** The movie with the user's manual fix applied, and the fix's edition members. */
function withManualFix(item: MovieItem, settings: ProposalSettings) {
  const overrides = manualFixFor(settings, item.ratingKey, 'movie');
  if (overrides === null) return { fixed: item };
  const fixed: MovieItem = { ...item };
  const title = textOverride(overrides, 'title');
  if (title !== undefined) fixed.title = title;
  const year = numberOverride(overrides, 'year');
  if (year !== undefined && year !== 0) fixed.year = year;
  const editionTitle = textOverride(overrides, 'editionTitle');
  if (editionTitle !== undefined) fixed.editionTitle = editionTitle;
  return { fixed, editionToken: textOverride(overrides, 'edition'), editionTitle };
}

interface Edition {
  /** The edition token or text, K. */
  token?: string;
  /** The readable edition title, N. */
  title?: string;
  /** What the name gets, E. */
  value: string;
}

function movieEdition(
  item: MovieItem,
  fix: { editionToken?: string; editionTitle?: string },
  settings: ProposalSettings,
  safe: (text: string) => string,
): Edition {
  const editions = settings.movies?.editions;
  let token = item.edition || undefined;
  let title = item.editionTitle || undefined;
  if (editions?.createFromFilenames === true) {
    const found = detectEdition(item.file, editions.parsers, item.title);
    if (found?.token) token = found.token;
    if (found?.title) title = found.title;
  }
  // What the user wrote for this movie wins over words found in its file name, and is used
  // whatever the mode: in the token modes its title becomes the token.
  const ownTitle = fix.editionTitle;
  if (fix.editionToken !== undefined) token = fix.editionToken;
  else if (ownTitle !== undefined) token = TOKEN_PREFIX + ownTitle + '}';
  if (ownTitle !== undefined) title = ownTitle;
  if (token !== undefined) token = safe(token);
  if (title !== undefined) title = safe(title);

  const setting = editionMode(settings);
  const own = fix.editionToken !== undefined || ownTitle !== undefined;
  const mode = setting === 'none' && own ? 'preserve' : setting;
  if (mode === 'none' || (token === undefined && title === undefined)) return { token, title, value: '' };
  if (token !== undefined) {
    token = editions?.createMultipleTags === true ? orderedEditionParts(token) : bestEditionPart(token);
  }
  const dashTitle = title !== undefined ? ' - ' + title : '';
  switch (mode) {
    case 'preserve':
      return { token, title, value: token ?? '' };
    case 'expand':
      return { token, title, value: dashTitle || (token ?? '') };
    case 'both':
      return { token, title, value: (dashTitle + ' ' + (token ?? '')).trim() };
  }
}

// The edition goes before the extension unless the template already wrote it.
function insertEdition(name: string, extension: string, edition: Edition): string {
  if (edition.value === '') return name;
  const lower = name.toLowerCase();
  if (
    lower.includes('{edition-') ||
    (edition.title !== undefined && lower.includes(edition.title.toLowerCase())) ||
    (edition.token !== undefined && lower.includes(edition.token.toLowerCase()))
  ) {
    return name;
  }
  return insertBeforeExtension(name, extension, edition.value.startsWith(' - ') ? edition.value : ' ' + edition.value);
}

/** What placement reads of the settings; `movies` must be there even when the settings lack it. */
export function placementSettings(context: MovieContext): MovieDestinationRequest['settings'] {
  const ownFolderPerMovie = context.settings.movies?.ownFolderPerMovie;
  return { movies: typeof ownFolderPerMovie === 'boolean' ? { ownFolderPerMovie } : {} };
}

/** The element of a placement request that names one movie. */
export function placementItem(start: MovieStart): MovieDestinationItem {
  const { item, name } = start;
  return {
    rating_key: item.ratingKey,
    original_path: item.file,
    base_name: name,
    title: item.title,
    year: item.year ?? null,
  };
}

function placementRequest(start: MovieStart, context: MovieContext): MovieDestinationRequest {
  return { settings: placementSettings(context), library_roots: context.libraryRoots, items: [placementItem(start)] };
}

/** The proposal in the backend's answer, or null when it has none for the movie. */
export function placedProposal(answer: unknown, item: MovieItem): string | null {
  const element = Array.isArray(answer)
    ? answer.find((e) => e !== null && typeof e === 'object' && e.rating_key === item.ratingKey)
    : undefined;
  if (typeof element?.proposed === 'string' && element.proposed !== '') return element.proposed;
  console.error('Failed to compute movie destination via backend', `no folder for ${item.ratingKey}`);
  return null;
}

/**
 * How many folders of the placed proposal are those the movie lies in now: placement keeps them
 * below the root, and makes a folder from the title for a movie lying in the root itself.
 */
function movieKeptFolders(draft: Draft): number {
  return draft.placement === undefined
    ? 0
    : keptFolderCount(draft.item.file, draft.placement.placed, draft.placement.name);
}

function keptFolderCount(file: string, placed: string, name: string): number {
  // The placed folders: what stands before the name.
  const length = placed.length - name.length - 1;
  if (length <= 0 || placed.charCodeAt(length) !== 47 || !placed.endsWith(name)) return 0;
  const current = file.includes('\\') ? file.replaceAll('\\', '/') : file;
  const end = current.lastIndexOf('/');
  const start = end - length;
  if (start < 1 || current.charCodeAt(start - 1) !== 47 || !current.startsWith(placed.slice(0, length), start))
    return 0;
  let count = 1;
  for (let at = placed.indexOf('/'); at < length; at = placed.indexOf('/', at + 1)) count++;
  return count;
}

/** A movie up to its placement: the item after its manual fix and its rendered file name. */
export interface MovieStart {
  item: MovieItem;
  extension: string;
  name: string;
}

interface MovieInput {
  item: MovieItem;
  safe: (text: string) => string;
  extension: string;
  edition: Edition;
  ids: GuidIds;
  tokens: string;
  collection: string | undefined;
}

// Every value a movie template may name.
const MOVIE_FIELDS: Readonly<Record<string, (m: MovieInput) => TemplateValue>> = {
  title: (m) => m.safe(titleText(m.item.title)),
  year: (m) => m.item.year ?? '',
  ext: (m) => m.extension,
  edition: (m) => m.edition.value,
  editionToken: (m) => m.edition.token ?? '',
  editionTitle: (m) => m.edition.title ?? '',
  genre: (m) => m.safe(m.item.genre ?? ''),
  rating: (m) => m.safe(m.item.rating ?? ''),
  studio: (m) => m.safe(m.item.studio ?? ''),
  director: (m) => m.safe(m.item.director ?? ''),
  writer: (m) => m.safe(m.item.writer ?? ''),
  country: (m) => m.safe(m.item.country ?? ''),
  tagline: (m) => m.safe(m.item.tagline ?? ''),
  summary: (m) => m.safe(m.item.summary ?? ''),
  collection: (m) => m.safe(m.collection ?? ''),
  imdb: (m) => m.ids.imdb ?? '',
  thetvdb: (m) => m.ids.tvdb ?? '',
  tmdb: (m) => m.ids.tmdb ?? '',
  ids: (m) => m.tokens,
};

/** The movie's file name from the template, before the backend places it. */
export function movieStart(original: MovieItem, context: MovieContext): MovieStart {
  const { settings } = context;
  const extension = fileExtension(original.file) || '.mkv';
  const fix = withManualFix(original, settings);
  const item = fix.fixed;
  const safe = folderSafe(settings);
  const edition = movieEdition(item, fix, settings, safe);
  const ids = guidIds(item.guid);
  const tokens = idTokens(settings.movies?.ids, ids, item.file);

  const input: MovieInput = { item, safe, extension, edition, ids, tokens, collection: context.collection };
  const template = compileTemplate(context.template);
  const values = templateValues(template.names, MOVIE_FIELDS, input);
  let name = renderOr(context.template, values, 'movie', () => safe(titleText(item.title)) + extension);
  if (!name.endsWith(extension)) name += extension;
  name = insertEdition(name, extension, edition);
  name = withIdTokens(name, extension, tokens);
  name = withFileMarker(name, extension, fileMarker(item));
  if (!template.names.has('ids')) name = withTokensWhereTheyStand(name, item.file, tokens);
  return { item, extension, name };
}

/** The movie's folder from a placement call of its own; null when the backend gives none. */
export async function placeMovie(
  start: MovieStart,
  context: MovieContext,
  backend: ProposalBackend,
): Promise<string | null> {
  try {
    return placedProposal(await backend.computeMovieDestinations(placementRequest(start, context)), start.item);
  } catch (err) {
    rethrowIfSuperseded(err);
    console.error('Failed to compute movie destination via backend', err);
    return null;
  }
}

/** The movie's draft once placed (`folder` null when placement failed). */
export function movieDraft(start: MovieStart, folder: string | null, context: MovieContext): Draft {
  const { item, extension, name } = start;
  const flags: string[] = [];
  // Replacements and the special cases below add ASCII characters only.
  const nonAscii = hasNonAscii(folder ?? name);
  let proposed = nonAscii ? (folder ?? name).normalize('NFC') : (folder ?? name);
  if (folder === null) flags.push('placement-failed');
  // Placement keeps the folders the movie lies in below its root; a movie in the root itself
  // gets a folder made from its title.
  const placement = folder === null ? undefined : { placed: folder, name };

  proposed = withSpecials(proposed, item.file, extension, context.settings.movies?.specials, flags);
  return {
    kind: 'movie',
    item,
    proposed,
    flags,
    videoExtension: extension,
    placementFailed: folder === null,
    keptFolders: movieKeptFolders,
    placement,
    nonAscii,
  };
}

/** The row of one movie: its name from the template, its folder from the backend. */
export async function proposeMovie(
  original: MovieItem,
  context: MovieContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
  const start = movieStart(original, context);
  const folder = await placeMovie(start, context, backend);
  return finishRow(movieDraft(start, folder, context), context, backend);
}
