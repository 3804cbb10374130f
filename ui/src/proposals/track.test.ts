// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MusicItem } from '../naming/items';
import { stubBackend } from '../testing/proposalBackend';
import { DEFAULT_TEMPLATES, settingsWith } from '../testing/proposalSettings';
import { proposeTrack } from './track';
import type { ProposalContext } from './types';

function track(fields: Partial<MusicItem> = {}): MusicItem {
  const file = fields.file ?? '/music/The Brindlewicks/Larchmere Lane/02 paper lanterns.mp3';
  return {
    type: 'music',
    ratingKey: '301',
    file,
    plexPath: file,
    guid: '',
    thumb: '',
    artist: 'Artist',
    album: 'Album',
    track: 'Title',
    genre: '',
    trackNumber: 2,
    ...fields,
  };
}

function context(patch: Partial<ProposalContext> & { settingsPatch?: Record<string, unknown> } = {}): ProposalContext {
  const { settingsPatch, ...rest } = patch;
  return {
    template: DEFAULT_TEMPLATES.music,
    settings: settingsWith(settingsPatch),
    libraryRoots: ['/music'],
    ...rest,
  };
}

const propose = (item: MusicItem, ctx: ProposalContext = context()) => proposeTrack(item, ctx, stubBackend());

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('track proposal', () => {
  it.each([
    ['disc 2', { disc: 2 }, {}, 'Artist/Album/Disc 2/02 - Title.mp3'],
    ['disc 1', { disc: 1 }, {}, 'Artist/Album/02 - Title.mp3'],
    ['no disc', {}, {}, 'Artist/Album/02 - Title.mp3'],
    ['disc 2, disc folders off', { disc: 2 }, { music: { discSubfolders: false } }, 'Artist/Album/02 - Title.mp3'],
    ['track 0 stays 0', { trackNumber: 0 }, {}, 'Artist/Album/00 - Title.mp3'],
    ['track 1200 becomes 999', { trackNumber: 1200 }, {}, 'Artist/Album/999 - Title.mp3'],
    ['track -3 becomes 1', { trackNumber: -3 }, {}, 'Artist/Album/01 - Title.mp3'],
    [
      'track 1200, normalising off',
      { trackNumber: 1200 },
      { music: { normalizeTrackNumbers: false } },
      'Artist/Album/1200 - Title.mp3',
    ],
    // No separator is left dangling where the number was.
    ['no track number', { trackNumber: undefined }, {}, 'Artist/Album/Title.mp3'],
    ['no extension', { file: '/music/a/b/song' }, {}, 'Artist/Album/02 - Title.mp3'],
  ])('%s', async (_, fields: Partial<MusicItem>, settingsPatch, proposed) => {
    const row = await propose(track(fields), context({ settingsPatch }));
    expect([row.proposed, row.status, row.flags]).toEqual([proposed, 'good', []]);
    expect(row).toMatchObject({ id: '301', kind: 'music' });
  });

  it('puts the disc folder after every folder the template makes', async () => {
    const row = await propose(
      track({ disc: 2, year: 1969 }),
      context({ template: '{artist}/{year}/{album}/{trackNumber:02} - {track}{ext}' }),
    );
    expect(row.proposed).toBe('Artist/1969/Album/Disc 2/02 - Title.mp3');
  });

  it.each([
    [true, '{trackNumber:02} - {track}{ext}', 'Artist/Album/02 - Title.mp3'],
    [false, '{trackNumber:02} - {track}{ext}', '02 - Title.mp3'],
    [true, '{trackNumber:02} {artist} - {album} - {track}{ext}', '02 Artist - Album - Title.mp3'],
    [true, '{trackNumber} {artist} {album}{ext}', 'Artist/Album/02 - Title.mp3'],
  ])('formatAAT %s with %s', async (formatAAT, template, proposed) => {
    const row = await propose(track(), context({ template, settingsPatch: { music: { formatAAT } } }));
    expect(row.proposed).toBe(proposed);
  });

  it('fills the year, genre and ids, and leaves title and ids empty', async () => {
    const row = await propose(
      track({ year: 1969, genre: 'Rock', guid: 'x://imdb://tt7?tmdb://8' }),
      context({ template: '{year} {genre} {imdb} {tmdb} [{title}]{ids} {artist} {album} {track}{ext}' }),
    );
    expect(row.proposed).toBe('1969 Rock tt7 8 Artist Album Title.mp3');
  });

  it.each([
    ['song.opus', 'good', ['non-audio-ext']],
    ['song.FLAC', 'good', []],
    ['song.mkv', 'good', ['non-audio-ext']],
  ])('extension of %s', async (name, status, flags) => {
    const row = await propose(track({ file: `/music/a/b/${name}` }));
    expect([row.status, row.flags]).toEqual([status, flags]);
  });

  it('takes the track title of a music fix only', async () => {
    const fix = (mediaType: string, overrides: Record<string, unknown>) => ({
      manualFixes: [{ ratingKey: '301', mediaType, overrides, createdAt: 1 }],
    });
    const row = await propose(track(), context({ settingsPatch: fix('music', { track: 'Paper Lanterns' }) }));
    expect(row.proposed).toBe('Artist/Album/02 - Paper Lanterns.mp3');
    expect(row.metadata).toMatchObject({ track: 'Paper Lanterns' });
    const empty = await propose(track(), context({ settingsPatch: fix('music', { track: '' }) }));
    expect(empty.proposed).toBe('Artist/Album/02 - Title.mp3');
    const movieFix = await propose(track(), context({ settingsPatch: fix('movie', { track: 'X' }) }));
    expect(movieFix.proposed).toBe('Artist/Album/02 - Title.mp3');
  });

  it('falls back to artist, album, number and title when the template cannot be rendered', async () => {
    const row = await propose(
      track({ track: '[{track}{track}]', trackNumber: 7 }),
      context({ template: '{artist}{album}[{track}]{ext}', settingsPatch: { music: { formatAAT: false } } }),
    );
    expect(row.proposed).toBe('Artist/Album/07 - [{track}{track}].mp3');
    expect(console.error).toHaveBeenCalledWith('Error rendering music template:', expect.any(Error));
  });

  it.each([
    ['AC/DC', 'Back/Forth', 'AC-DC/Back-Forth/02 - Title.mp3', 'good'],
    ['../../.config/x', 'Album', '-..-.config-x/Album/02 - Title.mp3', 'good'],
    // The full stops at its end go, as in any folder name: nothing is left of it.
    ['..', 'Album', '/Album/02 - Title.mp3', 'error'],
  ])('artist %s, album %s cannot leave the library', async (artist, album, proposed, status) => {
    const row = await propose(track({ artist, album }));
    expect([row.proposed, row.status]).toEqual([proposed, status]);
  });

  it('makes a track outside the roots unmatched', async () => {
    const row = await propose(track({ file: '/elsewhere/a.mp3' }));
    expect([row.status, row.flags]).toEqual(['unmatched', ['unmapped']]);
  });
});

// A name that begins with a full stop is hidden from file managers and media scanners.
describe('track proposal: no name begins with a full stop', () => {
  it.each([
    [{ track: '...' }, DEFAULT_TEMPLATES.music, 'Artist/Album/02.mp3', 'good'],
    [{ track: '...And Again' }, DEFAULT_TEMPLATES.music, 'Artist/Album/02 - And Again.mp3', 'good'],
    [{ track: 'Wait...' }, DEFAULT_TEMPLATES.music, 'Artist/Album/02 - Wait....mp3', 'good'],
    [{ track: '.hidden track' }, '{artist}/{track}{ext}', 'Artist/hidden track.mp3', 'good'],
    // The artist's and album's own full stops go from the folders they name and from the front
    // of a file name, and stay inside it.
    [{ artist: '...And Reels', album: '.Album' }, DEFAULT_TEMPLATES.music, 'And Reels/Album/02 - Title.mp3', 'good'],
    [{ artist: '...And Reels' }, '{artist} - {track}{ext}', 'And Reels - Title.mp3', 'good'],
    [{ artist: '...And Reels' }, '{track} - {artist}{ext}', 'Title - ...And Reels.mp3', 'good'],
    [{ track: '...' }, '{artist}/{track}{ext}', 'Artist/', 'error'],
  ])('%j by %s', async (fields, template, proposed, status) => {
    const row = await propose(track(fields), context({ template, settingsPatch: { music: { formatAAT: false } } }));
    expect([row.proposed, row.status]).toEqual([proposed, status]);
  });
});
