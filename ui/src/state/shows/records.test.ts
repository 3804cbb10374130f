import { describe, expect, it } from 'vitest';
import {
  checksumMappings,
  creatorsLine,
  filterShows,
  firstEpisodeFile,
  gridPageCount,
  isUnderRoots,
  mapBounded,
  searchDecision,
  showKey,
  showRecord,
  showSummary,
  showsOf,
} from './records';

const ADDRESS = 'http://127.0.0.1:32400';

describe('show summaries', () => {
  it.each([
    ['2008 with 5 seasons', { year: 2008, childCount: 5 }, { year: 2008, yearsRunning: '2008-2011' }],
    ['2008 with 4 seasons', { year: 2008, childCount: 4 }, { year: 2008, yearsRunning: '2008-2010' }],
    ['year as text keeps its form', { year: '2008', childCount: '1' }, { year: 2008, yearsRunning: '2008-2009' }],
    ['no seasons: no years', { year: 2008, childCount: 0 }, { year: 2008 }],
    ['year 0: no years', { year: 0, childCount: 3 }, { year: 0 }],
    ['no year', { childCount: 3 }, {}],
  ])('years: %s', (_name, show, expected) => {
    expect(showSummary(show, ADDRESS)).toEqual(expected);
  });

  it.each([
    ['first of a list, by tag', { Genre: [{ tag: 'Drama' }, { tag: 'Crime' }] }, 'Drama'],
    ['first of a list without tag', { Genre: ['Comedy'] }, 'Comedy'],
    ['one object', { Genre: { tag: 'Sci-Fi' } }, 'Sci-Fi'],
    ['a text', { Genre: 'Western' }, 'Western'],
    ['an empty list', { Genre: [] }, undefined],
  ])('genre: %s', (_name, show, genre) => {
    expect(showSummary(show, ADDRESS).genre).toBe(genre);
  });

  it('lists writers, then directors, then three actors, each once', () => {
    const show = {
      Writer: [{ tag: 'W1' }, { tag: 'W2' }, { tag: 'W3' }],
      Director: { tag: 'W2' },
      Role: [{ tag: 'A1' }, { tag: 'A2' }, 'A3', { tag: 'A4' }, { tag: 'A5' }],
    };
    const { creators } = showSummary(show, ADDRESS);
    expect(creators).toEqual(['W1', 'W2', 'W3', 'A1', 'A2', 'A3']);
    expect(creatorsLine(creators!)).toBe('Creators: W1, W2 +4 more');
    expect(creatorsLine(['Solo'])).toBe('Creators: Solo');
    expect(creatorsLine(['One', 'Two'])).toBe('Creators: One, Two');
    expect(showSummary({ Writer: [], Role: [] }, ADDRESS).creators).toBeUndefined();
  });

  it('puts the poster, studio and year in the summary only when given', () => {
    expect(showSummary({ thumb: '/library/metadata/7/thumb/1', studio: 'North', year: 1999 }, ADDRESS)).toEqual({
      posterUrl: `${ADDRESS}/library/metadata/7/thumb/1`,
      studio: 'North',
      year: 1999,
    });
    expect(showSummary({ thumb: '' }, ADDRESS)).toEqual({});
  });
});

describe('show records', () => {
  const show = { ratingKey: '9', title: 'Tides', thumb: '/t/9', year: '2001', Genre: [{ tag: 'Drama' }], studio: 'S' };

  it('take the cache entry first and the listing after', () => {
    const entry = {
      isMapped: true,
      location: '/tv/Tides/e1.mkv',
      lastChecked: 1,
      posterUrl: 'http://cached/poster',
      cachedPosterUrl: 'data:image/jpeg;base64,AA',
      year: 1990,
      genre: 'Cached',
      studio: null,
      creators: ['C'],
      yearsRunning: '1990-1991',
    };
    expect(showRecord(show, '9', entry, 'data:image/jpeg;base64,BB', ADDRESS)).toEqual({
      ratingKey: '9',
      title: 'Tides',
      posterUrl: 'http://cached/poster',
      cachedPosterUrl: 'data:image/jpeg;base64,AA',
      location: '/tv/Tides/e1.mkv',
      isMapped: true,
      mappingStatus: 'checked',
      year: 1990,
      genre: 'Cached',
      studio: 'S',
      creators: ['C'],
      yearsRunning: '1990-1991',
    });
    expect(showRecord(show, '9', undefined, undefined, ADDRESS)).toEqual({
      ratingKey: '9',
      title: 'Tides',
      posterUrl: `${ADDRESS}/t/9`,
      location: '',
      isMapped: false,
      mappingStatus: 'checked',
      year: 2001,
      genre: 'Drama',
      studio: 'S',
    });
  });

  it.each([
    ['rating key', { ratingKey: 5, key: '/x' }, '5'],
    ['key when the rating key is null', { ratingKey: null, key: '/library/metadata/5' }, '/library/metadata/5'],
    ['nothing', { title: 'x' }, ''],
  ])('key: %s', (_name, entry, key) => {
    expect(showKey(entry)).toBe(key);
  });
});

describe('reading answers', () => {
  it('finds the shows only in a Directory list', () => {
    expect(showsOf({ MediaContainer: { Directory: [{ title: 'a' }, 'junk'] } })).toEqual([{ title: 'a' }]);
    expect(showsOf({ _raw: '<html>' })).toEqual([]);
    expect(showsOf({ MediaContainer: { Directory: {} } })).toEqual([]);
    expect(showsOf(null)).toEqual([]);
  });

  it("takes the first episode's file from Metadata, else Video", () => {
    const file = (f: string) => [{ Media: [{ Part: [{ file: f }] }] }];
    expect(firstEpisodeFile({ MediaContainer: { Metadata: file('/tv/a.mkv'), Video: file('/no') } })).toBe('/tv/a.mkv');
    expect(firstEpisodeFile({ MediaContainer: { Video: file('/tv/b.mkv') } })).toBe('/tv/b.mkv');
    expect(firstEpisodeFile({ MediaContainer: { Metadata: [] } })).toBe('');
    expect(firstEpisodeFile({ _raw: 'x' })).toBe('');
  });

  it.each([
    ['under the root', '/data/tv/Show/e.mkv', ['/data/tv'], true],
    ['root with a trailing slash', '/data/tv/Show/e.mkv', ['/data/tv/'], true],
    ['a sibling folder sharing the prefix', '/data/tv2/Show/e.mkv', ['/data/tv'], false],
    ['Windows separators', 'D:\\TV\\Show\\e.mkv', ['D:/TV'], true],
    ['no roots', '/data/tv/e.mkv', [], false],
    ['no episode', '', ['/data/tv'], false],
  ])('mapped: %s', (_name, location, roots, mapped) => {
    expect(isUnderRoots(location, roots)).toBe(mapped);
  });

  it('hands the checksum the mappings in order, platform or null', () => {
    expect(
      checksumMappings([
        { server_id: 's', plex_root: '/a', local_root: '/m/a' },
        { server_id: 't', plex_root: '/b', local_root: '/m/b', platform: 'linux' },
      ]),
    ).toEqual([
      { serverId: 's', plexRoot: '/a', localRoot: '/m/a', platform: null },
      { serverId: 't', plexRoot: '/b', localRoot: '/m/b', platform: 'linux' },
    ]);
  });
});

describe('search and grid pages', () => {
  const shows = [{ title: 'Harbour Lights' }, { title: 'Quiet Fields' }];

  it('filters by the text as typed, ignoring case', () => {
    expect(filterShows(shows, 'LIGHT')).toEqual([shows[0]]);
    expect(filterShows(shows, '   ')).toEqual(shows);
    expect(filterShows(shows, ' fields')).toEqual([shows[1]]);
    expect(filterShows(shows, 'fields ')).toEqual([]);
  });

  it.each([
    ['a loaded title matches: first page for the query', 'harbour', shows, false, 'reload'],
    ['nothing loaded matches and more pages remain: append', 'zebra', shows, false, 'append'],
    ['nothing matches but everything is loaded', 'zebra', shows, true, 'reload'],
    ['empty text', '  ', shows, false, 'reload'],
    ['empty grid', 'zebra', [], false, 'reload'],
  ] as const)('%s', (_name, text, list, exhausted, decision) => {
    expect(searchDecision(text, list, exhausted)).toBe(decision);
  });

  it.each([
    [0, 1],
    [20, 1],
    [21, 2],
    [45, 3],
  ])('%i shows make %i grid pages', (n, pages) => {
    expect(gridPageCount(n)).toBe(pages);
  });
});

describe('mapBounded', () => {
  it('keeps at most the limit under way and answers in order', async () => {
    let running = 0;
    let peak = 0;
    const delays = [30, 5, 20, 1, 15, 2, 25, 3, 10];
    const out = await mapBounded(delays, 3, async (ms, i) => {
      running++;
      peak = Math.max(peak, running);
      await new Promise((r) => setTimeout(r, ms));
      running--;
      return i;
    });
    expect(out).toEqual(delays.map((_, i) => i));
    expect(peak).toBe(3);
    expect(await mapBounded([], 6, async () => 1)).toEqual([]);
  });
});
