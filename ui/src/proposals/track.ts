// The proposed path of one music track: artist and album folders from the template, and a disc
// folder for the later discs of an album.
import type { MusicItem } from '../naming/items';
import { compileTemplate, type TemplateValue } from '../naming/template';
import { toNfc } from '../naming/text';
import { afterLastSeparator, fileExtension } from '../naming/paths';
import { isAudioExtension, replaceLastSegment, withoutLeadingDots } from './checks';
import {
  type Draft,
  fileMarker,
  finishRow,
  folderSafe,
  guidIds,
  manualFixFor,
  renderOr,
  templateValues,
  textOverride,
  withFileMarker,
} from './common';
import type { ProposalBackend, ProposalContext, ProposalRow } from './types';

/** Used instead of a template that leaves out the artist, the album or the track. */
export const ARTIST_ALBUM_TRACK_TEMPLATE = '{artist}/{album}/{trackNumber:02} - {track}{ext}';

interface TrackInput {
  item: MusicItem;
  safe: (text: string) => string;
  trackNumber: number | undefined;
  extension: string;
}

// Every value a music template may name.
const TRACK_FIELDS: Readonly<Record<string, (t: TrackInput) => TemplateValue>> = {
  artist: (t) => t.safe(t.item.artist),
  album: (t) => t.safe(t.item.album),
  // The track's own title only: artist and album name folders, which the checks tidy.
  track: (t) => t.safe(withoutLeadingDots(t.item.track)),
  trackNumber: (t) => t.trackNumber ?? '',
  disc: (t) => t.item.disc ?? '',
  ext: (t) => t.extension,
  year: (t) => t.item.year ?? '',
  genre: (t) => t.safe(t.item.genre ?? ''),
  imdb: (t) => guidIds(t.item.guid).imdb ?? '',
  thetvdb: (t) => guidIds(t.item.guid).tvdb ?? '',
  tmdb: (t) => guidIds(t.item.guid).tmdb ?? '',
};

/** The row of one music track. */
export async function proposeTrack(
  original: MusicItem,
  context: ProposalContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
  return finishRow(trackDraft(original, context), context, backend);
}

/** The track's proposal before its names are checked. */
export function trackDraft(original: MusicItem, context: ProposalContext): Draft {
  const { settings } = context;
  const music = settings.music;
  const extension = fileExtension(original.file) || '.mp3';
  const track = textOverride(manualFixFor(settings, original.ratingKey, 'music'), 'track');
  const item: MusicItem = track === undefined ? original : { ...original, track };

  let trackNumber = item.trackNumber;
  if (music?.normalizeTrackNumbers === true && trackNumber !== undefined && trackNumber !== 0) {
    trackNumber = Math.min(999, Math.max(1, trackNumber));
  }
  const disc = item.disc;
  const discFolder = music?.discSubfolders === true && disc !== undefined && disc > 1 ? `Disc ${disc}/` : '';

  let template = context.template;
  if (
    music?.formatAAT === true &&
    !(template.includes('{artist}') && template.includes('{album}') && template.includes('{track}'))
  ) {
    template = ARTIST_ALBUM_TRACK_TEMPLATE;
  }

  const safe = folderSafe(settings);
  const values = templateValues(compileTemplate(template).names, TRACK_FIELDS, { item, safe, trackNumber, extension });
  let name = renderOr(
    template,
    values,
    'music',
    () =>
      `${safe(item.artist)}/${safe(item.album)}/${String(trackNumber ?? '').padStart(2, '0')} - ${safe(item.track)}`,
  );
  if (!name.endsWith(extension)) name += extension;
  name = withFileMarker(name, extension, fileMarker(item));
  const proposed = toNfc(replaceLastSegment(name, discFolder + afterLastSeparator(name)));

  const flags: string[] = [];
  if (!isAudioExtension(extension)) flags.push('non-audio-ext');
  return { kind: 'music', item, proposed, flags };
}
