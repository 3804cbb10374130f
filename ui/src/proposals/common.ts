// Steps that movie, episode and track proposals share.
import type { MediaItem, MediaKind } from '../naming/items';
import { afterLastSeparator, fileName, localPathJoin } from '../naming/paths';
import { render, type ValueSet } from '../naming/template';
import { replaceEvery } from '../naming/text';
import { checkFileName, proposalStatus, replaceLastSegment } from './checks';
import type { ManualFix } from '../state/settings/types';
import type { ProposalBackend, ProposalContext, ProposalRow, ProposalSettings } from './types';

const GUID_IDS = {
  imdb: /imdb:\/\/(tt\d+)/i,
  tvdb: /tvdb:\/\/(\d+)/i,
  tmdb: /tmdb:\/\/(\d+)/i,
} as const;

const EXTRAS = /\b(?:extras?|deleted|scene|behind.the.scenes|interview|trailer|featurette|bloopers?|commentary|intro|outro|ending)\b/;
const ISO_SUFFIX = /\.iso$/i;
const SLASH = /[\\/]/;

export interface GuidIds {
  imdb?: string;
  tvdb?: string;
  tmdb?: string;
}

/** The ids the server's agent identifier carries. */
export function guidIds(guid: string | undefined): GuidIds {
  const ids: GuidIds = {};
  if (!guid) return ids;
  for (const kind of ['imdb', 'tvdb', 'tmdb'] as const) {
    const m = GUID_IDS[kind].exec(guid);
    if (m !== null) ids[kind] = m[1];
  }
  return ids;
}

/** " {imdb} {thetvdb} {tmdb}", each only when the guid has that id. */
export function appendedIdPlaceholders(ids: GuidIds): string {
  return (ids.imdb ? ' {imdb}' : '') + (ids.tvdb ? ' {thetvdb}' : '') + (ids.tmdb ? ' {tmdb}' : '');
}

export function idValues(ids: GuidIds): Record<'imdb' | 'thetvdb' | 'tmdb', string> {
  return { imdb: ids.imdb ?? '', thetvdb: ids.tvdb ?? '', tmdb: ids.tmdb ?? '' };
}

// One index per fixes list: a page of rows looks every item up in the same list.
const fixIndexes = new WeakMap<readonly ManualFix[], Map<string, ManualFix>>();

/** The first manual fix recorded for the item, when it is of the item's kind. */
export function manualFixFor(
  settings: ProposalSettings,
  ratingKey: string,
  kind: MediaKind,
): Record<string, unknown> | null {
  const fixes = settings.manualFixes;
  if (!Array.isArray(fixes) || fixes.length === 0) return null;
  let index = fixIndexes.get(fixes);
  if (index === undefined) {
    index = new Map();
    for (const fix of fixes) {
      if (fix !== null && typeof fix === 'object' && !index.has(fix.ratingKey)) index.set(fix.ratingKey, fix);
    }
    fixIndexes.set(fixes, index);
  }
  const fix = index.get(ratingKey);
  if (fix === undefined || fix.mediaType !== kind) return null;
  // Read member by member whatever it holds: an imported settings file may bring other types.
  return fix.overrides !== null && typeof fix.overrides === 'object'
    ? (fix.overrides as Record<string, unknown>)
    : null;
}

/** A text override that the user filled in. */
export function textOverride(overrides: Record<string, unknown> | null, key: string): string | undefined {
  const value = overrides?.[key];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A numeric override (0 included). */
export function numberOverride(overrides: Record<string, unknown> | null, key: string): number | undefined {
  const value = overrides?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function slashReplacement(settings: ProposalSettings): string {
  switch (settings.misc?.characterReplacement?.general) {
    case '_':
      return '_';
    case 'remove':
      return '';
    default:
      return '-';
  }
}

/**
 * Makes texts of server metadata safe to render into a path: every "/" and "\" is replaced as
 * the user's replacement choice for them says, so a title such as «AC/DC» names a file, not a
 * folder.
 */
export function folderSafe(settings: ProposalSettings): (text: string) => string {
  const replacement = slashReplacement(settings);
  return (text) => (SLASH.test(text) ? replaceEvery(text, SLASH, () => replacement) : text);
}

/** The template rendered, or the kind's fallback name when it cannot be. */
export function renderOr(template: string, values: ValueSet, kind: string, fallback: () => string): string {
  try {
    return render(template, values);
  } catch (err) {
    console.error(`Error rendering ${kind} template:`, err);
    return fallback();
  }
}

// Whether the item's own file name is one of an extra (trailer, interview, ...).
function isExtra(file: string): boolean {
  return EXTRAS.test(fileName(file).toLowerCase());
}

/**
 * The proposal of a video after its special cases: an extra moves to "Extras/" (its folders
 * dropped), a disc image is marked «Film [ISO].iso». Their flags are appended to `flags`.
 */
export function withSpecials(
  proposed: string,
  file: string,
  extension: string,
  specials: { moveExtras?: boolean; markISO?: boolean } | undefined,
  flags: string[],
): string {
  if (specials?.moveExtras === true && isExtra(file)) {
    proposed = 'Extras/' + afterLastSeparator(proposed);
    flags.push('moved-to-extras');
  }
  if (specials?.markISO === true && extension.toLowerCase() === '.iso') {
    const name = afterLastSeparator(proposed);
    proposed = replaceLastSegment(proposed, name.replace(ISO_SUFFIX, '') + ' [ISO].iso');
    flags.push('marked-iso');
  }
  return proposed;
}

export interface Draft {
  kind: MediaKind;
  item: MediaItem;
  proposed: string;
  flags: string[];
  /** The extension tested against the video extensions; absent for music tracks. */
  videoExtension?: string;
  placementFailed?: boolean;
}

/** The file-name check, the status and the row. */
export function finishRow(draft: Draft, context: ProposalContext, backend: ProposalBackend): Promise<ProposalRow> {
  const { item, flags } = draft;
  return checkFileName(afterLastSeparator(draft.proposed), context.settings, backend).then((check) => {
    const proposed =
      check.sanitised === undefined ? draft.proposed : replaceLastSegment(draft.proposed, check.sanitised);
    const status = proposalStatus(
      {
        proposed,
        file: item.file,
        videoExtension: draft.videoExtension,
        check,
        placementFailed: draft.placementFailed,
        settings: context.settings,
        libraryRoots: context.libraryRoots,
      },
      flags,
    );
    return {
      id: item.ratingKey,
      kind: draft.kind,
      filePath: localPathJoin(item.file, context.localFolder),
      plexPath: item.plexPath ?? item.file,
      proposed,
      status,
      flags,
      metadata: item,
    };
  });
}
