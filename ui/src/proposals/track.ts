// The proposed path of one music track: artist and album folders from the template, and a disc
// folder for the later discs of an album.
import type { MusicItem } from '../naming/items';
import type { ValueSet } from '../naming/template';
import { toNfc } from '../naming/text';
import { afterLastSeparator, fileExtension } from '../naming/paths';
import { isAudioExtension, replaceLastSegment } from './checks';
import { fileMarker, finishRow, folderSafe, guidIds, idValues, manualFixFor, renderOr, textOverride, withFileMarker } from './common';
import type { ProposalBackend, ProposalContext, ProposalRow } from './types';

/** Used instead of a template that leaves out the artist, the album or the track. */
export const ARTIST_ALBUM_TRACK_TEMPLATE = '{artist}/{album}/{trackNumber:02} - {track}{ext}';

/** The row of one music track. */
export async function proposeTrack(
  original: MusicItem,
  context: ProposalContext,
  backend: ProposalBackend,
): Promise<ProposalRow> {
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
  const values: ValueSet = {
    artist: safe(item.artist),
    album: safe(item.album),
    track: safe(item.track),
    trackNumber: trackNumber ?? '',
    disc: disc ?? '',
    ext: extension,
    year: item.year ?? '',
    genre: safe(item.genre ?? ''),
    ...idValues(guidIds(item.guid)),
  };
  let name = renderOr(
    template,
    values,
    'music',
    () => `${values.artist}/${values.album}/${String(trackNumber ?? '').padStart(2, '0')} - ${values.track}`,
  );
  if (!name.endsWith(extension)) name += extension;
  name = withFileMarker(name, extension, fileMarker(item));
  const proposed = toNfc(replaceLastSegment(name, discFolder + afterLastSeparator(name)));

  const flags: string[] = [];
  if (!isAudioExtension(extension)) flags.push('non-audio-ext');
  return finishRow({ kind: 'music', item, proposed, flags }, context, backend);
}
