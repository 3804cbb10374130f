import { describe, expect, it } from 'vitest';
import type { EpisodeItem } from '../../naming/items';
import type { ProposalRow, ProposalStatus } from '../../proposals';
import {
  clampPage,
  displayedRows,
  draggedWidth,
  entryWidths,
  filterRows,
  gridColumns,
  pageRowsOf,
  pageSwitchOn,
  pagerShown,
  redCheck,
  resizedWidths,
  searchHits,
  searchJobs,
  searchSectionId,
  seasonShown,
  skipRedsSelection,
  toggleId,
  togglePage,
  type Filters,
} from './tools';

const row = (id: string, over: Partial<ProposalRow> = {}): ProposalRow => ({
  id,
  kind: 'movie',
  filePath: `/media/movies/${id}.mkv`,
  plexPath: `/media/movies/${id}.mkv`,
  proposed: `${id} (2000)/${id} (2000).mkv`,
  status: 'good',
  flags: [],
  ...over,
});

const episode = (id: string, season: number | undefined, status: ProposalStatus = 'good'): ProposalRow => {
  const metadata: EpisodeItem = {
    type: 'episode',
    ratingKey: id,
    file: `/tv/Show/${id}.mkv`,
    plexPath: `/tv/Show/${id}.mkv`,
    guid: '',
    thumb: '',
    title: id,
    showTitle: 'Show',
    grandparentTitle: 'Show',
    parentTitle: '',
    ...(season === undefined ? {} : { season }),
  };
  return row(id, {
    kind: 'episode',
    filePath: metadata.file,
    plexPath: metadata.file,
    proposed: `Show/${id}.mkv`,
    status,
    metadata,
  });
};

const ids = (rows: readonly ProposalRow[]) => rows.map((r) => r.id);

const noFilters: Filters = {
  text: '',
  status: 'all',
  libraryType: 'movie',
  season: null,
  seasons: [],
  roots: ['/media/movies'],
};

describe('the filters', () => {
  const rows = [
    row('Alpha', { filePath: '/media/movies/Alpha Film.mkv', proposed: 'Alpha (1999)/Alpha (1999).mkv' }),
    row('Beta', {
      filePath: '/media/movies/b.mkv',
      proposed: 'Beta Film (2001)/Beta Film (2001).mkv',
      status: 'warning',
    }),
    row('Gamma', { filePath: '/media/movies/GAMMA.avi', proposed: 'x/y.avi', status: 'error' }),
    row('Delta', { filePath: '/elsewhere/movies/d.mkv', proposed: 'd.mkv', status: 'unmatched' }),
  ];

  it.each([
    ['blank text lets everything through', { text: '   ' }, ['Alpha', 'Beta', 'Gamma', 'Delta']],
    ['text in the root-relative path, any case', { text: 'alpha f' }, ['Alpha']],
    ['text in the proposal', { text: 'FILM (2001)' }, ['Beta']],
    ['text in the whole file path only', { text: 'elsewhere' }, ['Delta']],
    ['surrounding spaces are part of the text', { text: ' film' }, ['Alpha', 'Beta']],
    ['the root itself matches through the file path', { text: '/media/movies/' }, ['Alpha', 'Beta', 'Gamma']],
    ['status good', { status: 'good' }, ['Alpha']],
    ['status unmatched', { status: 'unmatched' }, ['Delta']],
    ['text and status together', { text: 'film', status: 'warning' }, ['Beta']],
  ] as const)('%s', (_name, over, expected) => {
    expect(ids(filterRows(rows, { ...noFilters, ...over }))).toEqual(expected);
  });

  const eps = [episode('s1e1', 1), episode('s2e1', 2), episode('nos', undefined), episode('s0e1', 0), row('extra')];

  it.each([
    ['starts at season 1 when it is there', null, [0, 1, 2], ['s1e1', 'extra']],
    ['a chosen season', 2, [0, 1, 2], ['s2e1', 'extra']],
    [
      '"View all seasons" shows every episode, those without a number too',
      'all',
      [0, 1, 2],
      ['s1e1', 's2e1', 'nos', 's0e1', 'extra'],
    ],
    ['without season 1 it starts at the smallest season', null, [2, 5], ['s2e1', 'extra']],
    ['one known season: all shown', 1, [1], ['s1e1', 's2e1', 'nos', 's0e1', 'extra']],
    ['no known season: all shown', null, [], ['s1e1', 's2e1', 'nos', 's0e1', 'extra']],
  ] as const)('season filter: %s', (_name, season, seasons, expected) => {
    expect(ids(filterRows(eps, { ...noFilters, libraryType: 'show', season, seasons }))).toEqual(expected);
  });

  it('applies no season filter outside a show library', () => {
    expect(ids(filterRows(eps, { ...noFilters, season: 2, seasons: [1, 2] }))).toHaveLength(5);
  });

  it('the picker shows the season the filter uses', () => {
    expect([
      seasonShown(null, [3, 1]),
      seasonShown(4, [1, 4]),
      seasonShown('all', [1, 2]),
      seasonShown(2, [2]),
    ]).toEqual([1, 4, 'all', 'all']);
  });
});

describe('the displayed rows', () => {
  const filtered = [row('a'), row('b')];
  const hits = { rows: [row('r', { flags: ['remote-search'] })], query: 'zzz' };

  it.each([
    ['blank filter text: no hits', '', ['a', 'b']],
    ['hits answering the trimmed text follow the filtered rows', '  zzz ', ['a', 'b', 'r']],
    ['hits of an older query are not shown', 'zz', ['a', 'b']],
  ] as const)('%s', (_name, text, expected) => {
    expect(ids(displayedRows(filtered, text, hits))).toEqual(expected);
  });
});

describe('paging', () => {
  const rows = Array.from({ length: 53 }, (_, i) => row(String(i + 1)));

  it.each([
    [1, 25, ['1', '25']],
    [3, 25, ['51', '53']],
    [6, 10, ['51', '53']],
    [1, 100, ['1', '53']],
  ] as const)('page %i of %i rows each', (page, size, [first, last]) => {
    const onPage = pageRowsOf(rows, page, size);
    expect([onPage[0].id, onPage[onPage.length - 1].id]).toEqual([first, last]);
  });

  it.each([
    ['a shrinking list moves to the last page', 5, 30, 25, 2],
    ['an empty list still has page 1', 3, 0, 25, 1],
    ['a page within the list stays', 2, 51, 25, 2],
  ] as const)('%s', (_name, page, count, size, expected) => {
    expect(clampPage(page, count, size)).toBe(expected);
  });

  it.each([
    [0, false],
    [1, true],
    [63, true],
  ] as const)('pager with %i loaded rows, whatever the page size: %s', (count, shown) => {
    expect(pagerShown(count)).toBe(shown);
  });
});

describe('selection', () => {
  const pageRows = [row('1'), row('2'), row('3')];

  it('a row switch adds and removes its id', () => {
    const once = toggleId(new Set(['9']), '1');
    expect([...once]).toEqual(['9', '1']);
    expect([...toggleId(once, '1')]).toEqual(['9']);
  });

  it.each([
    ['nothing selected: selects the page, keeps other pages', ['9'], ['9', '1', '2', '3']],
    ['part selected: selects the rest', ['2'], ['2', '1', '3']],
    ['all selected: deselects the page only', ['1', '2', '3', '9'], ['9']],
  ] as const)('page switch, %s', (_name, before, after) => {
    expect([...togglePage(pageRows, new Set(before))]).toEqual(after);
  });

  it('the page switch is off on an empty page', () => {
    expect(pageSwitchOn([], new Set(['1']))).toBe(false);
    expect(pageSwitchOn(pageRows, new Set(['1', '2', '3']))).toBe(true);
  });

  it('rows sharing an id are selected together', () => {
    const twins = [row('7'), row('7', { filePath: '/media/movies/other.mkv' })];
    expect(pageSwitchOn(twins, toggleId(new Set(), '7'))).toBe(true);
  });

  it('"Skip Reds" takes every filtered row that is not red, unmatched ones too', () => {
    const filtered = [
      row('g'),
      row('w', { status: 'warning' }),
      row('e', { status: 'error' }),
      row('u', { status: 'unmatched' }),
    ];
    expect([...skipRedsSelection(filtered, new Set())]).toEqual(['g', 'w', 'u']);
  });

  // A guessed episode number: only the row's own switch puts it on.
  const guess = row('x', { kind: 'episode', status: 'warning', flags: ['unknown-episode-number'] });
  it.each([
    // [what, control, selected before, selected after, page switch on after]
    ['the page switch passes it by', 'page', [], ['1', '2'], true],
    ['the page switch selects the rest around it, switched on by hand', 'page', ['x'], ['x', '1', '2'], true],
    ['turning the page off turns it off too', 'page', ['1', '2', 'x'], [], false],
    ['"Skip Reds" passes it by', 'skip', ['1'], ['1', '2'], true],
    ['"Skip Reds" keeps it when its own switch put it on', 'skip', ['x'], ['1', 'x', '2'], true],
  ] as const)('a row left to its own switch: %s', (_what, control, before, after, on) => {
    const page = [row('1'), guess, row('2')];
    const next = control === 'page' ? togglePage(page, new Set(before)) : skipRedsSelection(page, new Set(before));
    expect([...next]).toEqual(after);
    expect(pageSwitchOn(page, next)).toBe(on);
  });

  it('a page of nothing but such rows leaves the page switch off and selects nothing', () => {
    expect(pageSwitchOn([guess], new Set(['x']))).toBe(false);
    expect([...togglePage([guess], new Set())]).toEqual([]);
  });

  it.each([
    ['a selected red row that is shown', ['e'], true],
    ['a selected red row hidden by a filter', ['hidden'], false],
    ['red rows shown but not selected', ['g'], false],
  ] as const)('red check: %s', (_name, selected, expected) => {
    const displayed = [row('g'), row('e', { status: 'error' })];
    expect(redCheck(displayed, new Set(selected))).toBe(expected);
  });
});

describe('the server search', () => {
  const hit = (file: unknown, extra: Record<string, unknown> = {}) => ({
    ratingKey: String(file),
    title: 'Hit',
    Media: [{ Part: [{ file }] }],
    ...extra,
  });
  const answer = (...hubs: unknown[]) => ({ MediaContainer: { Hub: hubs } });
  const files = (hits: unknown[]) => hits.map((h) => (h as ReturnType<typeof hit>).Media[0].Part[0].file);

  it.each([
    ['a file under a root', '/media/movies/Z/zzz.mkv', true],
    ['a server-internal path', '/library/parts/1/file.mkv', false],
    ['a query part', '/media/movies/zzz.mkv?x=1', false],
    ['no extension dot', '/media/movies/zzz', false],
    ['an empty file', '', false],
    ['outside the roots', '/other/zzz.mkv', false],
    ['a sibling folder sharing the prefix', '/media/movies2/zzz.mkv', false],
    ['Windows separators under a Windows root', 'D:\\Films\\zzz.mkv', true],
  ] as const)('%s', (_name, file, kept) => {
    const found = searchHits(answer({ Metadata: [hit(file)] }), 3, ['/media/movies/', 'D:\\Films']);
    expect(found.length === 1).toBe(kept);
  });

  it('keeps every usable file when the library has no roots', () => {
    expect(files(searchHits(answer({ Metadata: [hit('/x/a.mkv'), hit('/library/b.mkv')] }), 3, []))).toEqual([
      '/x/a.mkv',
    ]);
  });

  it('skips hubs of another section, reading sectionId before librarySectionID', () => {
    const found = searchHits(
      answer(
        { sectionId: 3, Metadata: [hit('/m/a.mkv')] },
        { sectionId: '3', Metadata: [hit('/m/b.mkv')] },
        { librarySectionID: 4, Metadata: [hit('/m/c.mkv')] },
        { sectionId: 4, librarySectionID: 3, Metadata: [hit('/m/d.mkv')] },
        { Directory: [hit('/m/e.mkv')], Metadata: [hit('/m/f.mkv')] },
        { type: 'movie' },
      ),
      3,
      [],
    );
    expect(files(found)).toEqual(['/m/a.mkv', '/m/b.mkv', '/m/e.mkv']);
  });

  it('finds nothing in answers without hubs', () => {
    for (const odd of [null, 'text', { MediaContainer: {} }, { MediaContainer: { Hub: 'x' } }]) {
      expect(searchHits(odd, 1, [])).toEqual([]);
    }
  });

  it.each([
    ['3', 3],
    [' 12', 12],
    ['abc', null],
    ['', null],
  ] as const)('section id of library key %j', (key, expected) => {
    expect(searchSectionId(key)).toBe(expected);
  });

  it('makes items of the library kind from the hits, with their own episode numbers', () => {
    const ep = hit('/tv/Show/05 - Harbour.mkv', {
      ratingKey: '',
      key: '/k/9',
      title: '',
      grandparentTitle: '',
      parentTitle: 'Season 2',
      parentIndex: '2',
      index: 7,
    });
    const [job] = searchJobs([ep], 'show');
    expect(job.item).toMatchObject({
      type: 'episode',
      ratingKey: '/k/9',
      title: 'Episode',
      showTitle: 'Season 2',
      season: 2,
      index: 7,
    });
    expect(searchJobs([ep], 'photo')).toEqual([]);
    const [movie] = searchJobs([hit('/m/a.mkv', { Collection: [{ tag: 'Saga' }] })], 'movie');
    expect(movie).toMatchObject({ item: { type: 'movie', title: 'Hit' }, collection: 'Saga' });
  });
});

describe('column widths', () => {
  it.each([
    ['a wide table: half the room each', 1204, { current: 500, proposed: 500 }],
    ['odd room rounds down', 1205, { current: 500, proposed: 500 }],
    ['a narrow table: at least 240', 500, { current: 240, proposed: 240 }],
    ['narrower than the fixed columns', 100, { current: 240, proposed: 240 }],
  ] as const)('on entry, %s', (_name, width, expected) => {
    expect(entryWidths(width)).toEqual(expected);
  });

  it.each([
    ['scaled to fill the new room', { current: 300, proposed: 600 }, 1104, { current: 300, proposed: 600 }],
    ['growing keeps the ratio', { current: 300, proposed: 600 }, 1404, { current: 400, proposed: 800 }],
    ['a column never below 160', { current: 100, proposed: 800 }, 704, { current: 160, proposed: 340 }],
    ['the other never below 160 either', { current: 800, proposed: 100 }, 404, { current: 177, proposed: 160 }],
    ['no room: unchanged', { current: 300, proposed: 600 }, 150, { current: 300, proposed: 600 }],
    ['no widths: unchanged', { current: 0, proposed: 0 }, 1000, { current: 0, proposed: 0 }],
  ] as const)('on a window resize, %s', (_name, widths, tableWidth, expected) => {
    expect(resizedWidths(widths, tableWidth)).toEqual(expected);
  });

  it.each([
    ['follows the mouse', 400, 50, 1000, 450],
    ['not below 160', 200, -150, 1000, 160],
    ['not above the room minus 160', 700, 300, 1000, 840],
    ['a room too small for both bounds keeps 160', 200, 10, 250, 160],
  ] as const)('a drag %s', (_name, start, dx, space, expected) => {
    expect(draggedWidth(start, dx, space)).toBe(expected);
  });

  it('lays the columns out with the fixed ones around them', () => {
    expect(gridColumns({ current: 300, proposed: 400 })).toBe('60px 300px 400px 120px 0px');
  });
});
