// The proposed name and folder of one movie.
import { bestEditionPart, detectEdition, orderedEditionParts } from '../naming/edition';
import type { MovieItem } from '../naming/items';
import type { ValueSet } from '../naming/template';
import { hasNonAscii } from '../naming/text';
import { fileExtension } from '../naming/paths';
import { rethrowIfSuperseded } from './checks';
import {
  fileMarker,
  finishRow,
  type Draft,
  folderSafe,
  guidIds,
  idTokens,
  idValues,
  manualFixFor,
  numberOverride,
  renderOr,
  textOverride,
  withFileMarker,
  withIdTokens,
  withSpecials,
} from './common';
import type { MovieContext, MovieDestinationRequest, ProposalBackend, ProposalRow, ProposalSettings } from './types';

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
    const found = detectEdition(item.file, editions.parsers);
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
  const insert = edition.value.startsWith(' - ') ? edition.value : ' ' + edition.value;
  const at = name.lastIndexOf(extension);
  return at <= 0 ? name + insert : name.slice(0, at) + insert + name.slice(at);
}

function placementRequest(item: MovieItem, baseName: string, context: MovieContext): MovieDestinationRequest {
  const ownFolderPerMovie = context.settings.movies?.ownFolderPerMovie;
  return {
    // Only what placement reads; `movies` must be there even when the settings lack it.
    settings: { movies: typeof ownFolderPerMovie === 'boolean' ? { ownFolderPerMovie } : {} },
    library_roots: context.libraryRoots,
    items: [
      {
        rating_key: item.ratingKey,
        original_path: item.file,
        base_name: baseName,
        title: item.title,
        year: item.year ?? null,
      },
    ],
  };
}

// The proposal in the backend's answer, or null when it has none for the movie.
function placedProposal(answer: unknown, item: MovieItem): string | null {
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
  return draft.placement === undefined ? 0 : keptFolderCount(draft.item.file, draft.placement.placed, draft.placement.name);
}

function keptFolderCount(file: string, placed: string, name: string): number {
  // The placed folders: what stands before the name.
  const length = placed.length - name.length - 1;
  if (length <= 0 || placed.charCodeAt(length) !== 47 || !placed.endsWith(name)) return 0;
  const current = file.includes('\\') ? file.replaceAll('\\', '/') : file;
  const end = current.lastIndexOf('/');
  const start = end - length;
  if (start < 1 || current.charCodeAt(start - 1) !== 47 || !current.startsWith(placed.slice(0, length), start)) return 0;
  let count = 1;
  for (let at = placed.indexOf('/'); at < length; at = placed.indexOf('/', at + 1)) count++;
  return count;
}

/** The row of one movie: its name from the template, its folder from the backend. */
export async function proposeMovie(
  original: MovieItem,
  context: MovieContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
  const { settings } = context;
  const extension = fileExtension(original.file) || '.mkv';
  const fix = withManualFix(original, settings);
  const item = fix.fixed;
  const safe = folderSafe(settings);
  const edition = movieEdition(item, fix, settings, safe);
  const ids = guidIds(item.guid);
  const tokens = idTokens(settings.movies?.ids, ids, item.file);

  const values: ValueSet = {
    title: safe(item.title),
    year: item.year ?? '',
    ext: extension,
    edition: edition.value,
    editionToken: edition.token ?? '',
    editionTitle: edition.title ?? '',
    genre: safe(item.genre ?? ''),
    rating: safe(item.rating ?? ''),
    studio: safe(item.studio ?? ''),
    director: safe(item.director ?? ''),
    writer: safe(item.writer ?? ''),
    country: safe(item.country ?? ''),
    tagline: safe(item.tagline ?? ''),
    summary: safe(item.summary ?? ''),
    collection: safe(context.collection ?? ''),
    ...idValues(ids),
    ids: tokens,
  };
  let name = renderOr(context.template, values, 'movie', () => values.title + extension);
  if (!name.endsWith(extension)) name += extension;
  name = insertEdition(name, extension, edition);
  name = withIdTokens(name, extension, tokens);
  name = withFileMarker(name, extension, fileMarker(item));

  const flags: string[] = [];
  let folder: string | null;
  try {
    folder = placedProposal(await backend.computeMovieDestinations(placementRequest(item, name, context)), item);
  } catch (err) {
    rethrowIfSuperseded(err);
    console.error('Failed to compute movie destination via backend', err);
    folder = null;
  }
  // Replacements and the special cases below add ASCII characters only.
  const nonAscii = hasNonAscii(folder ?? name);
  let proposed = nonAscii ? (folder ?? name).normalize('NFC') : (folder ?? name);
  if (folder === null) flags.push('placement-failed');
  // Placement keeps the folders the movie lies in below its root; a movie in the root itself
  // gets a folder made from its title.
  const placement = folder === null ? undefined : { placed: folder, name };

  proposed = withSpecials(proposed, item.file, extension, settings.movies?.specials, flags);
  return finishRow(
    { kind: 'movie', item, proposed, flags, videoExtension: extension, placementFailed: folder === null, keptFolders: movieKeptFolders, placement, nonAscii },
    context,
    backend,
  );
}
