// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  buildEpisodeItem,
  buildEpisodeItems,
  buildMovieItem,
  buildMovieItems,
  buildMusicItem,
  buildMusicItems,
  buildRemoteItem,
  buildRemoteItems,
  mediaFiles,
  rowIdOf,
  collectionName,
  mediaFile,
  mediaKindOfLibrary,
} from './items';

const MOVIE_FILE = '/media/movies/Lanternfall (2010)/Lanternfall.mkv';
const EPISODE_FILE = '/tv/Copperline/Season 1/Copperline S01E02 Harbour.mkv';
const TRACK_FILE = '/music/The Brindlewicks/Larchmere Lane/01 Paper Lanterns.flac';

function withFile(file: string, fields: Record<string, unknown> = {}) {
  return { ...fields, Media: [{ Part: [{ file }, { file: '/other' }] }, { Part: [{ file: '/other' }] }] };
}

describe('mediaFile', () => {
  it.each([
    [withFile(MOVIE_FILE), MOVIE_FILE],
    [{}, ''],
    [{ Media: [] }, ''],
    [{ Media: [{ Part: [] }] }, ''],
    [{ Media: [{ Part: [{ file: null }] }] }, ''],
    [{ Media: [{ Part: [{}] }] }, ''],
    [{ Media: { Part: [{ file: MOVIE_FILE }] } }, ''],
    [null, ''],
    ['text', ''],
  ])('%j', (record, file) => {
    expect(mediaFile(record)).toBe(file);
  });
});

describe('buildMovieItem', () => {
  it('copies every field of a full record', () => {
    const record = withFile(MOVIE_FILE, {
      ratingKey: '101',
      key: '/library/metadata/101',
      title: 'Lanternfall',
      guid: 'plex://movie/1',
      year: 2010,
      thumb: '/library/metadata/101/thumb/1',
      edition: 'Extended',
      editionTitle: "Director's Cut",
      genre: 'Sci-Fi',
      contentRating: 'PG-13',
      studio: 'Quayside Pictures',
      director: 'Mirelle Oakhart',
      writer: 'Mirelle Oakhart',
      country: 'USA',
      tagline: 'Every door opens twice',
      summary: 'A locksmith who opens forgotten doors...',
    });
    expect(buildMovieItem(record)).toEqual({
      type: 'movie',
      ratingKey: '101',
      title: 'Lanternfall',
      file: MOVIE_FILE,
      plexPath: MOVIE_FILE,
      guid: 'plex://movie/1',
      year: 2010,
      thumb: '/library/metadata/101/thumb/1',
      edition: 'Extended',
      genre: 'Sci-Fi',
      rating: 'PG-13',
      studio: 'Quayside Pictures',
      director: 'Mirelle Oakhart',
      writer: 'Mirelle Oakhart',
      country: 'USA',
      tagline: 'Every door opens twice',
      summary: 'A locksmith who opens forgotten doors...',
    });
  });

  it('fills the fallbacks of a bare record', () => {
    expect(buildMovieItem(withFile(MOVIE_FILE))).toEqual({
      type: 'movie',
      ratingKey: MOVIE_FILE,
      title: 'Unknown',
      file: MOVIE_FILE,
      plexPath: MOVIE_FILE,
      guid: '',
      thumb: '',
      edition: '',
      genre: '',
      rating: '',
      studio: '',
      director: '',
      writer: '',
      country: '',
      tagline: '',
      summary: '',
    });
  });

  it.each([
    ['null falls back', { ratingKey: null, key: '/k/1' }, { ratingKey: '/k/1' }],
    ['an empty text counts as present', { ratingKey: '', key: '/k/1', title: '' }, { ratingKey: '', title: '' }],
    ['numbers become texts', { ratingKey: 101 }, { ratingKey: '101' }],
    [
      'a value that is no text counts as missing',
      { ratingKey: { id: 1 }, key: '/k/1', title: ['x'] },
      { ratingKey: '/k/1', title: 'Unknown' },
    ],
    [
      'edition title stands in for a missing edition',
      { editionTitle: "Director's Cut" },
      { edition: "Director's Cut" },
    ],
    ['an empty edition is kept', { edition: '', editionTitle: "Director's Cut" }, { edition: '' }],
  ])('%s', (_, fields, expected) => {
    expect(buildMovieItem(withFile(MOVIE_FILE, fields))).toMatchObject(expected);
  });

  it.each([
    [2010, 2010],
    ['2010', 2010],
    [0, undefined],
    [null, undefined],
    ['', undefined],
    ['abc', undefined],
    [Number.NaN, undefined],
  ])('year %j', (year, expected) => {
    expect(buildMovieItem(withFile(MOVIE_FILE, { year }))?.year).toBe(expected);
  });

  it('skips a record without a media file', () => {
    expect(buildMovieItem({ title: 'Lanternfall' })).toBeNull();
    expect(buildMovieItem(withFile(''))).toBeNull();
  });
});

describe('buildEpisodeItem', () => {
  it('takes season and episode from the file name and the show from the screen', () => {
    const record = withFile(EPISODE_FILE, {
      ratingKey: '201',
      title: 'Harbour',
      parentTitle: 'Season 1',
      parentIndex: 3,
      index: 9,
      year: 2008,
    });
    expect(buildEpisodeItem(record, 'Copperline')).toEqual({
      type: 'episode',
      ratingKey: '201',
      title: 'Harbour',
      file: EPISODE_FILE,
      plexPath: EPISODE_FILE,
      guid: '',
      year: 2008,
      thumb: '',
      showTitle: 'Copperline',
      season: 1,
      index: 2,
      serverIndex: 9,
      grandparentTitle: 'Copperline',
      parentTitle: 'Season 1',
      parentIndex: 3,
    });
  });

  it.each([
    [
      'parentIndex 0 gives way to the file season',
      EPISODE_FILE,
      { parentIndex: 0 },
      { season: 1, index: 2, parentIndex: 1 },
    ],
    [
      "the file season wins over the server's",
      EPISODE_FILE,
      { parentIndex: 3, index: 9 },
      { season: 1, index: 2, parentIndex: 3 },
    ],
    // A name without "SxxEyy" takes the numbers the server knows, season 0 included.
    [
      "no episode code: the server's numbers",
      '/tv/Copperline/Pilot.mkv',
      { parentIndex: 0, index: 1 },
      { season: 0, index: 1, parentIndex: 0 },
    ],
    [
      '"1x01"',
      '/tv/Copperline/Copperline 1x01.mkv',
      { parentIndex: 1, index: 1 },
      { season: 1, index: 1, parentIndex: 1 },
    ],
    [
      '"Ep1" in a season folder',
      '/tv/Copperline/Season 2/Ep1.mkv',
      { parentIndex: 2, index: 1 },
      { season: 2, index: 1, parentIndex: 2 },
    ],
    [
      'a title with "/" in a subfolder',
      '/tv/Copperline/Season 1/Cause/Effect.mkv',
      { parentIndex: 1, index: 4 },
      { season: 1, index: 4, parentIndex: 1 },
    ],
    ['an episode number alone', '/tv/Copperline/Pilot.mkv', { index: 5 }, { index: 5 }],
    ['neither knows', '/tv/Copperline/Pilot.mkv', {}, {}],
    [
      'a parentIndex text is read as a number',
      '/tv/Copperline/Pilot.mkv',
      { parentIndex: '4' },
      { season: 4, parentIndex: 4 },
    ],
  ])('%s', (_, file, fields, expected) => {
    const { season, index, parentIndex } = buildEpisodeItem(withFile(file, fields), 'Copperline')!;
    expect({ season, index, parentIndex }).toEqual(expected);
  });

  it("keeps the server's grandparent title", () => {
    const record = withFile(EPISODE_FILE, { grandparentTitle: 'Copperline (UK)' });
    expect(buildEpisodeItem(record, 'Copperline')?.grandparentTitle).toBe('Copperline (UK)');
  });

  it('falls back to fixed titles', () => {
    expect(buildEpisodeItem(withFile(EPISODE_FILE), null)).toMatchObject({
      title: 'Episode',
      showTitle: 'Unknown Show',
      grandparentTitle: 'Unknown Show',
      parentTitle: '',
    });
  });
});

describe('buildMusicItem', () => {
  it('maps the track record to artist, album, track and numbers', () => {
    const record = withFile(TRACK_FILE, {
      ratingKey: '301',
      title: 'Paper Lanterns',
      grandparentTitle: 'The Brindlewicks',
      parentTitle: 'Larchmere Lane',
      index: 1,
      parentIndex: 2,
      year: 1969,
      genre: 'Rock',
    });
    expect(buildMusicItem(record)).toEqual({
      type: 'music',
      ratingKey: '301',
      file: TRACK_FILE,
      plexPath: TRACK_FILE,
      guid: '',
      year: 1969,
      thumb: '',
      artist: 'The Brindlewicks',
      album: 'Larchmere Lane',
      track: 'Paper Lanterns',
      genre: 'Rock',
      trackNumber: 1,
      disc: 2,
    });
  });

  it('falls back to fixed names and drops zero numbers', () => {
    const item = buildMusicItem(withFile(TRACK_FILE, { index: 0, parentIndex: 0 }))!;
    expect(item).toMatchObject({ artist: 'Unknown Artist', album: 'Unknown Album', track: 'Unknown Track' });
    expect(item).not.toHaveProperty('trackNumber');
    expect(item).not.toHaveProperty('disc');
    expect(item).not.toHaveProperty('title');
  });
});

describe('buildRemoteItem', () => {
  it.each([
    ['movie', 'movie'],
    ['show', 'episode'],
    ['artist', 'music'],
    ['photo', null],
  ])('a %s library gives %s items', (libraryType, kind) => {
    expect(mediaKindOfLibrary(libraryType)).toBe(kind);
    expect(buildRemoteItem(libraryType, withFile(MOVIE_FILE))?.type ?? null).toBe(kind);
  });

  it('counts empty texts as missing', () => {
    const fields = { ratingKey: '', key: '', title: '', edition: '', editionTitle: 'Final Cut', grandparentTitle: '' };
    expect(buildRemoteItem('movie', withFile(MOVIE_FILE, fields))).toMatchObject({
      ratingKey: MOVIE_FILE,
      title: 'Unknown',
      edition: 'Final Cut',
    });
    expect(buildRemoteItem('artist', withFile(TRACK_FILE, fields))).toMatchObject({
      artist: 'Unknown Artist',
      track: 'Unknown Track',
    });
  });

  it.each([
    [
      "an episode takes the hit's own show and numbers, season 0 included",
      { grandparentTitle: '', parentTitle: 'Copperline', title: '', parentIndex: 0, index: 3 },
      {
        showTitle: 'Copperline',
        grandparentTitle: 'Copperline',
        title: 'Episode',
        season: 0,
        index: 3,
        parentIndex: 0,
      },
    ],
    [
      'the show falls back to the title',
      { title: 'Harbour', parentIndex: '2', index: 7 },
      { showTitle: 'Harbour', grandparentTitle: 'Harbour', title: 'Harbour', season: 2, index: 7, parentIndex: 2 },
    ],
  ])('%s', (_, fields, expected) => {
    expect(buildRemoteItem('show', withFile('/tv/Copperline/Pilot.mkv', fields))).toMatchObject(expected);
  });

  it('numbers a hit as a loaded episode: the file name first, then the hit', () => {
    const named = buildRemoteItem('show', withFile(EPISODE_FILE, { parentIndex: 3, index: 9 }))!;
    expect(named).toMatchObject({ season: 1, index: 2, parentIndex: 1 });
    const item = buildRemoteItem('show', withFile('/tv/Copperline/Pilot.mkv'))!;
    expect(item).toMatchObject({ showTitle: 'Unknown Show', title: 'Episode' });
    expect(item).not.toHaveProperty('season');
    expect(item).not.toHaveProperty('index');
  });

  it('skips a hit without a media file', () => {
    expect(buildRemoteItem('movie', { title: 'Lanternfall' })).toBeNull();
  });
});

describe('every media file of an item', () => {
  const stack = {
    ratingKey: '7',
    title: 'Epic Saga',
    Media: [
      { Part: [{ file: '/m/a - cd1.avi' }, { file: '/m/a - cd2.avi' }] },
      { Part: [{ file: '/m/a - cd1.avi' }, { file: null }, { file: '/m/a.mkv' }] },
    ],
  };

  it('lists each file once, parts and versions in the server order', () => {
    expect(mediaFiles(stack)).toEqual(['/m/a - cd1.avi', '/m/a - cd2.avi', '/m/a.mkv']);
    expect(mediaFiles({ Media: [{ Part: [{}, { file: '/m/b.mkv' }] }] })).toEqual([]);
  });

  it('builds one item per file, each knowing its place, with a row id of its own', () => {
    for (const items of [
      buildMovieItems(stack),
      buildMusicItems(stack),
      buildEpisodeItems(stack, 'Show'),
      buildRemoteItems('movie', stack),
    ]) {
      expect(items.map((item) => [item.file, item.ratingKey, item.part, rowIdOf(item)])).toEqual([
        ['/m/a - cd1.avi', '7', { index: 0, count: 3 }, '7'],
        ['/m/a - cd2.avi', '7', { index: 1, count: 3 }, '7#2'],
        ['/m/a.mkv', '7', { index: 2, count: 3 }, '7#3'],
      ]);
    }
    const single = buildMovieItems({ ratingKey: '8', Media: [{ Part: [{ file: MOVIE_FILE }] }] });
    expect(single.map((item) => [item.part, rowIdOf(item)])).toEqual([[undefined, '8']]);
    expect(buildRemoteItems('photo', stack)).toEqual([]);
  });
});

describe('collectionName', () => {
  it.each([
    [{ Collection: [{ tag: 'Trilogy' }, { tag: 'Other' }] }, 'Trilogy'],
    [{ Collection: ['Trilogy'] }, 'Trilogy'],
    [{ collection: [{ tag: 'Trilogy' }] }, 'Trilogy'],
    [{ Collection: null, collection: 'Trilogy' }, 'Trilogy'],
    [{ Collection: { tag: 'Trilogy' } }, 'Trilogy'],
    [{ Collection: [{ tag: 7 }] }, '7'],
    [{ Collection: [], collection: [{ tag: 'Other' }] }, ''],
    [{ Collection: [{}] }, ''],
    [{ Collection: [null] }, ''],
    [{}, ''],
    [null, ''],
  ])('%j', (record, name) => {
    expect(collectionName(record)).toBe(name);
  });
});
