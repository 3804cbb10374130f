// @vitest-environment node
/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MovieItem } from '../naming/items';
import { type TemplateValue } from '../naming/template';
import { stubBackend } from '../testing/proposalBackend';
import { DEFAULT_TEMPLATES, settingsWith } from '../testing/proposalSettings';
import { proposeMovie } from './movie';
import type { MovieContext, ProposalSettings } from './types';

const ROOTS = ['/media/movies'];

function movie(fields: Partial<MovieItem> = {}): MovieItem {
  const file = fields.file ?? '/media/movies/Lanternfall (2010)/lanternfall.mkv';
  return {
    type: 'movie',
    ratingKey: '101',
    file,
    plexPath: file,
    guid: '',
    year: 2010,
    thumb: '',
    title: 'Lanternfall',
    edition: '',
    genre: '',
    rating: '',
    studio: '',
    director: '',
    writer: '',
    country: '',
    tagline: '',
    summary: '',
    ...fields,
  };
}

function context(patch: Partial<MovieContext> & { settings?: ProposalSettings } = {}): MovieContext {
  return { template: DEFAULT_TEMPLATES.movie, settings: settingsWith(), libraryRoots: ROOTS, ...patch };
}

async function propose(item: MovieItem, ctx: MovieContext = context(), backend = stubBackend()) {
  return proposeMovie(item, ctx, backend);
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('movie proposal', () => {
  it('puts a movie in its existing folder and is good', async () => {
    const backend = stubBackend();
    const row = await propose(movie(), context({ localFolder: '/mnt/movies' }), backend);
    expect(row).toMatchObject({
      id: '101',
      kind: 'movie',
      filePath: '/media/movies/Lanternfall (2010)/lanternfall.mkv',
      plexPath: '/media/movies/Lanternfall (2010)/lanternfall.mkv',
      proposed: 'Lanternfall (2010)/Lanternfall (2010).mkv',
      status: 'good',
      flags: [],
    });
    expect(row.metadata).toEqual(movie());
    expect(backend.calls).toEqual([
      {
        cmd: 'compute_movie_destinations',
        request: {
          settings: { movies: { ownFolderPerMovie: true } },
          library_roots: ROOTS,
          items: [
            {
              rating_key: '101',
              original_path: '/media/movies/Lanternfall (2010)/lanternfall.mkv',
              base_name: 'Lanternfall (2010).mkv',
              title: 'Lanternfall',
              year: 2010,
            },
          ],
        },
      },
      {
        cmd: 'sanitize_filename_cmd',
        filename: 'Lanternfall (2010).mkv',
        settings: { separators: '-', quotes: "'", wildcards: '-', brackets: '()', general: '-' },
      },
    ]);
  });

  it('joins a relative server path with the local folder', async () => {
    const row = await propose(
      movie({ file: 'Lanternfall (2010)\\lanternfall.mkv', plexPath: 'Lanternfall (2010)\\lanternfall.mkv' }),
      context({ localFolder: '/mnt/movies', libraryRoots: [] }),
    );
    expect(row.filePath).toBe('/mnt/movies/Lanternfall (2010)/lanternfall.mkv');
  });

  it.each([
    ['preserve', 'Lanternfall (2010) {edition-extended}.mkv'],
    ['expand', 'Lanternfall (2010) - Extended Edition.mkv'],
    ['both', 'Lanternfall (2010) - Extended Edition {edition-extended}.mkv'],
    ['none', 'Lanternfall (2010).mkv'],
    ['Preserve', 'Lanternfall (2010) {edition-extended}.mkv'],
  ])('edition words in the file name, mode %s', async (mode, name) => {
    const row = await propose(
      movie({ file: '/media/movies/Lanternfall.2010.Extended.mkv' }),
      context({ settings: settingsWith({ movies: { editions: { mode } } }) }),
    );
    expect(row.proposed).toBe(`Lanternfall/${name}`);
  });

  it.each([
    [
      'an edition title from a manual fix, mode expand',
      {},
      { editionTitle: 'Final Cut' },
      'expand',
      'Lanternfall (2010) - Final Cut.mkv',
    ],
    [
      "the record's edition text as the token, mode preserve",
      { edition: "Director's Cut" },
      {},
      'preserve',
      "Lanternfall (2010) Director's Cut.mkv",
    ],
    [
      "a fix's edition member wins over words in the file name",
      { file: '/media/movies/L/Lanternfall.Extended.mkv' },
      { edition: '{edition-Final Cut}' },
      'preserve',
      'Lanternfall (2010) {edition-Final Cut}.mkv',
    ],
    [
      "a fix's edition title wins over words in the file name",
      { file: '/media/movies/L/Lanternfall.Extended.mkv' },
      { editionTitle: 'Final Cut' },
      'expand',
      'Lanternfall (2010) - Final Cut.mkv',
    ],
    [
      'the best part only without multiple tags',
      { edition: '{edition-web,directors,extended}' },
      {},
      'preserve',
      'Lanternfall (2010) {edition-directors}.mkv',
    ],
  ])('%s', async (_, fields: Partial<MovieItem>, overrides, mode, name) => {
    const settings = settingsWith({
      movies: { editions: { mode, createMultipleTags: !String(fields.edition).includes(',') } },
      manualFixes: [{ ratingKey: '101', mediaType: 'movie', overrides, createdAt: 1 }],
    });
    const file = fields.file ?? '/media/movies/L/lanternfall.mkv';
    const row = await propose(movie({ ...fields, file }), context({ settings }));
    expect(row.proposed).toBe(`L/${name}`);
  });

  it('adds no second token when the template already renders it', async () => {
    const row = await propose(
      movie({ file: '/media/movies/L/Lanternfall.Extended.mkv' }),
      context({ template: '{title}{edition}{ext}' }),
    );
    expect(row.proposed).toBe('L/Lanternfall{edition-extended}.mkv');
  });

  it('renders ids whatever the ids setting, and the ids value as id tokens', async () => {
    const item = movie({ guid: 'com.agent://x?imdb://tt0100001&tmdb://800001&TVDB://700001' });
    const template = '{title} {imdb} {thetvdb} {tmdb}[{ids}]{ext}';
    const ids = (mode: string) => context({ template, settings: settingsWith({ movies: { ids: mode } }) });
    const none = await propose(item, ids('none'));
    expect(none.proposed).toBe('Lanternfall (2010)/Lanternfall tt0100001 700001 800001.mkv');
    const all = await propose(item, ids('auto_append_all'));
    expect(all.proposed).toBe(
      'Lanternfall (2010)/Lanternfall tt0100001 700001 800001 {imdb-tt0100001} {tvdb-700001} {tmdb-800001}.mkv',
    );
    // Keeping ids unchanged takes those of the file name; this one has none.
    const kept = await propose(item, ids('preserve'));
    expect(kept.proposed).toBe('Lanternfall (2010)/Lanternfall tt0100001 700001 800001.mkv');
  });

  it.each([
    // Tokens already in the name stay where they stand: the name is right as it is.
    [
      'preserve',
      'Driftline (2021) {imdb-tt0100005} {edition-Extended}.mkv',
      'plex://movie/5d77',
      'Driftline (2021) {imdb-tt0100005} {edition-Extended}.mkv',
    ],
    ['preserve', 'Driftline {imdb-tt0100005} (2021).mkv', 'plex://movie/5d77', 'Driftline {imdb-tt0100005} (2021).mkv'],
    // Anything else wrong with the name: the tokens go before the extension.
    ['preserve', 'driftline {imdb-tt0100005} 2021.mkv', 'plex://movie/5d77', 'Driftline (2021) {imdb-tt0100005}.mkv'],
    ['preserve', 'driftline.2021.mkv', 'com.agent://x?imdb://tt0100005', 'Driftline (2021).mkv'],
    [
      'auto_append_all',
      'driftline.2021.mkv',
      'com.agent://x?imdb://tt4867403&tmdb://800004',
      'Driftline (2021) {imdb-tt4867403} {tmdb-800004}.mkv',
    ],
    [
      'auto_append_all',
      'Driftline (2021) {imdb-tt0100005}.mkv',
      'plex://movie/5d77',
      'Driftline (2021) {imdb-tt0100005}.mkv',
    ],
    ['none', 'Driftline (2021) {imdb-tt0100005}.mkv', 'com.agent://x?imdb://tt0100005', 'Driftline (2021).mkv'],
  ])('the default template with ids %s: %s', async (ids, name, guid, proposed) => {
    const item = movie({ title: 'Driftline', year: 2021, guid, file: `/media/movies/Driftline (2021)/${name}` });
    const row = await propose(item, context({ settings: settingsWith({ movies: { ids } }) }));
    expect(row.proposed).toBe(`Driftline (2021)/${proposed}`);
  });

  it('fills every value of the movie value set', async () => {
    const item = movie({
      genre: 'Sci-Fi',
      rating: 'PG-13',
      studio: 'Quayside Pictures',
      director: 'Mirelle Oakhart',
      writer: 'Ivo Brandt',
      country: 'USA',
      tagline: 'Every door opens twice',
      summary: 'Doors.',
    });
    const row = await propose(
      item,
      context({
        template: '{genre},{rating},{studio},{director},{writer},{country},{tagline},{summary},{collection}{ext}',
        collection: 'Trilogy',
      }),
    );
    expect(row.proposed).toBe(
      'Lanternfall (2010)/Sci-Fi,PG-13,Quayside Pictures,Mirelle Oakhart,Ivo Brandt,USA,' +
        'Every door opens twice,Doors.,Trilogy.mkv',
    );
  });

  it('falls back to title and extension when the template cannot be rendered', async () => {
    const row = await propose(movie({ title: '[{title}{title}]' }), context({ template: '[{title}]{ext}' }));
    expect(row.proposed).toBe('Lanternfall (2010)/[{title}{title}].mkv');
    expect(console.error).toHaveBeenCalledWith('Error rendering movie template:', expect.any(Error));
  });

  it.each([
    [
      'a trailer with moveExtras',
      '/media/movies/L/Lanternfall.Trailer.mkv',
      {},
      'Extras/Lanternfall (2010).mkv',
      'good',
      ['moved-to-extras'],
    ],
    [
      'a trailer without moveExtras',
      '/media/movies/L/Lanternfall.Trailer.mkv',
      { movies: { specials: { moveExtras: false } } },
      'L/Lanternfall (2010).mkv',
      'good',
      [],
    ],
    [
      'a disc image with markISO',
      '/media/movies/L/LANTERNFALL.ISO',
      {},
      'L/Lanternfall (2010) [ISO].iso',
      'good',
      ['marked-iso'],
    ],
    [
      'a disc image without markISO',
      '/media/movies/L/LANTERNFALL.ISO',
      { movies: { specials: { markISO: false } } },
      'L/Lanternfall (2010).ISO',
      'good',
      [],
    ],
    [
      'a file of another kind',
      '/media/movies/L/lanternfall.wmv',
      {},
      'L/Lanternfall (2010).wmv',
      'warning',
      ['non-media-ext'],
    ],
    ['a file without extension', '/media/movies/L/lanternfall', {}, 'L/Lanternfall (2010).mkv', 'good', []],
  ])('%s', async (_, file, patch, proposed, status, flags) => {
    const row = await propose(movie({ file }), context({ settings: settingsWith(patch) }));
    expect([row.proposed, row.status, row.flags]).toEqual([proposed, status, flags]);
  });

  it('replaces the file name, not an equal folder name, with the sanitised one', async () => {
    const backend = stubBackend();
    const item = movie({
      title: 'Lanternfall: Redux',
      file: '/media/movies/Lanternfall: Redux (2010).mkv/x.mkv',
    });
    const row = await propose(item, context(), backend);
    expect(row.proposed).toBe('Lanternfall: Redux (2010).mkv/Lanternfall- Redux (2010).mkv');
    expect(row.status).toBe('good');
  });

  it('marks the file name as a disc image, not an equal folder name', async () => {
    const row = await propose(movie({ file: '/media/movies/Lanternfall (2010).iso/x.iso' }));
    expect(row.proposed).toBe('Lanternfall (2010).iso/Lanternfall (2010) [ISO].iso');
  });
});

// A name that begins with a full stop is hidden from file managers and media scanners: the
// movie would vanish from the library after the next scan.
describe('movie proposal: no name begins with a full stop', () => {
  const fix = (title: string) => ({
    manualFixes: [{ ratingKey: '101', mediaType: 'movie', overrides: { title }, createdAt: 1 }],
  });
  it.each([
    ['...And Counting', 2012, '{title}[ ({year})]{ext}', {}, 'And Counting/And Counting (2012).mkv', 'good'],
    ['.hack Quarantine', 2004, '{title}[ ({year})]{ext}', {}, 'hack Quarantine/hack Quarantine (2004).mkv', 'good'],
    ['Wait...', 2001, '{title}[ ({year})]{ext}', {}, 'Wait/Wait... (2001).mkv', 'good'],
    ['... - Intro', 2003, '{title}[ ({year})]{ext}', {}, 'Intro/Intro (2003).mkv', 'good'],
    // A title edited by hand is a title too, and its slashes name no folders.
    ['Lanternfall', 2009, '{title}[ ({year})]{ext}', fix('../../.config/x'), 'config x/config-x (2009).mkv', 'good'],
    // The title trimmed, the rest of the name stands.
    ['...And Counting', 2012, '{year} - {title}{ext}', {}, 'And Counting/2012 - And Counting.mkv', 'good'],
    // Another field in front: the rendered name loses its full stops.
    ['Lanternfall', 2010, '{studio}{title}{ext}', {}, 'Lanternfall/Lanternfall.mkv', 'good'],
    // Nothing but full stops: as an empty title, and a name or folder left empty is red.
    ['...', 2012, '{title}[ ({year})]{ext}', {}, '/(2012).mkv', 'error'],
    ['...', 2012, '{title}[ ({year})]{ext}', {}, 'L/(2012).mkv', 'good', '/media/movies/L/x.mkv'],
    ['...', 2012, '{title}{ext}', {}, 'L/', 'error', '/media/movies/L/x.mkv'],
  ])('%j (%s) by %s', async (title, year, template, patch, proposed, status, file = '/media/movies/x.mkv') => {
    const item = movie({ title, year, studio: '...', file });
    const row = await propose(item, context({ template, settings: settingsWith(patch) }));
    expect([row.proposed, row.status]).toEqual([proposed, status]);
  });
});

// The disc-image marker comes after the name's spacing is tidied, so it must not meet the space
// an empty field left before the extension; a title's own spacing stays.
describe('movie proposal: the disc-image marker and spacing', () => {
  const idsEverywhere = { movies: { ids: 'auto_append_all' } };
  it.each([
    ['Old Lighthouse', '', '{title} ({year}) {ids}{ext}', {}, 'Old Lighthouse (1999) [ISO].iso'],
    [
      'Old Lighthouse',
      'x://imdb://tt0100001',
      '{title} ({year}) {ids}{ext}',
      idsEverywhere,
      'Old Lighthouse (1999) {imdb-tt0100001} [ISO].iso',
    ],
    ['Old Lighthouse', '', '{title} ({year}) {edition} {ids}{ext}', {}, 'Old Lighthouse (1999) [ISO].iso'],
    ['Old Lighthouse', '', '{title}[ ({year})]{ext}', {}, 'Old Lighthouse (1999) [ISO].iso'],
    ['Two  Rivers', '', '{title} ({year}) {ids}{ext}', {}, 'Two  Rivers (1999) [ISO].iso'],
    ['Old Lighthouse', '', '{title} ({year})\t{ids}{ext}', {}, 'Old Lighthouse (1999) [ISO].iso'],
  ])('%j, %j, by %j', async (title, guid, template, patch, name) => {
    for (const [file, folder] of [
      ['/media/movies/Old Lighthouse (1999)/old lighthouse.iso', 'Old Lighthouse (1999)/'],
      ['/media/movies/Old Lighthouse (1999)/old lighthouse trailer.ISO', 'Extras/'],
    ]) {
      const row = await propose(
        movie({ title, year: 1999, guid, file }),
        context({ template, settings: settingsWith(patch) }),
      );
      expect([row.proposed, row.status]).toEqual([folder + name, 'good']);
    }
  });
});

describe('movie proposal: file-name check and status', () => {
  it.each([
    // The folder made from the title is cleaned as a file name is.
    ['a reserved name', { title: 'CON', year: undefined }, {}, 'CON_file/CON.mkv', 'error', ['reserved-name']],
    [
      'a reserved name with the check off',
      { title: 'CON', year: undefined },
      { general: { safety: { reservedNamesCheck: false } } },
      'CON_file/CON.mkv',
      'good',
      [],
    ],
    [
      'a character the replacements keep',
      { title: 'Why?' },
      { misc: { characterReplacement: { wildcards: '_' } } },
      'Why/Why? (2010).mkv',
      'error',
      ['invalid-chars'],
    ],
    ['a non-Latin title', { title: 'Ländereien' }, {}, 'Ländereien/Ländereien (2010).mkv', 'warning', ['non-latin']],
    [
      'a non-Latin title, highlighting off',
      { title: 'Ländereien' },
      { general: { encoding: { highlightNonLatin: false } } },
      'Ländereien/Ländereien (2010).mkv',
      'good',
      [],
    ],
  ])('%s', async (_, fields: Partial<MovieItem>, patch, proposed, status, flags) => {
    const row = await propose(
      movie({ ...fields, file: '/media/movies/x.mkv' }),
      context({ settings: settingsWith(patch) }),
    );
    expect([row.proposed, row.status, row.flags]).toEqual([proposed, status, flags]);
  });

  it('raises no non-latin flag on an error row', async () => {
    const item = movie({ file: '/media/movies/Ländereien/x.mkv' });
    const row = await propose(item, context({ template: 'CON{ext}' }));
    expect([row.proposed, row.status, row.flags]).toEqual(['Ländereien/CON.mkv', 'error', ['reserved-name']]);
    const latin = await propose(item, context({ template: '{title} CON{ext}' }));
    expect([latin.proposed, latin.status, latin.flags]).toEqual([
      'Ländereien/Lanternfall CON.mkv',
      'warning',
      ['non-latin'],
    ]);
  });

  it.each([
    [201, true, 'warning', ['>200 path']],
    [200, true, 'good', []],
    [255, true, 'warning', ['>200 path']],
    [256, true, 'error', ['>255 path']],
    [256, false, 'good', []],
  ])('a proposal of %d characters, length check %s', async (length, check, status, flags) => {
    const folder = 'Lanternfall (2010)/';
    const title = 'a'.repeat(length - folder.length - '.mkv'.length);
    const row = await propose(
      movie({ title, year: undefined }),
      context({ settings: settingsWith({ general: { safety: { pathLengthCheck: check } } }) }),
    );
    expect(row.proposed).toHaveLength(length);
    expect([row.status, row.flags]).toEqual([status, flags]);
  });

  it('counts a long path in UTF-16 units and gives no length flag to an error row', async () => {
    const title = '😀'.repeat(95) + '?';
    const row = await propose(
      movie({ title, year: undefined }),
      context({ settings: settingsWith({ misc: { characterReplacement: { wildcards: 'keep' } } }) }),
    );
    expect(row.proposed.length).toBeGreaterThan(200);
    expect([row.status, row.flags]).toEqual(['error', ['invalid-chars']]);
  });

  it('makes a file outside every root unmatched, keeping its other flags', async () => {
    const row = await propose(
      movie({ title: 'Why?', file: '/elsewhere/Lanternfall/lanternfall.mkv' }),
      context({ settings: settingsWith({ misc: { characterReplacement: { wildcards: 'keep' } } }) }),
    );
    expect(row.status).toBe('unmatched');
    expect(row.flags).toEqual(['placement-failed', 'invalid-chars', 'unmapped']);
  });

  it('tests the name itself when the sanitiser fails or there are no replacement choices', async () => {
    const failing = stubBackend({
      sanitize: () => {
        throw 'sanitize_filename_cmd is not built yet';
      },
    });
    const broken = await propose(movie({ title: 'Why?', file: '/media/movies/x.mkv' }), context(), failing);
    expect([broken.proposed, broken.status, broken.flags]).toEqual(['Why/Why? (2010).mkv', 'error', ['invalid-chars']]);
    const fine = await propose(movie(), context(), failing);
    expect([fine.proposed, fine.status]).toEqual(['Lanternfall (2010)/Lanternfall (2010).mkv', 'good']);

    const settings = settingsWith();
    delete settings.misc;
    const backend = stubBackend();
    const noMisc = await propose(
      movie({ title: 'Alien: Covenant', file: '/media/movies/x.mkv' }),
      context({ settings }),
      backend,
    );
    expect([noMisc.proposed, noMisc.flags]).toEqual(['Alien Covenant/Alien: Covenant (2010).mkv', ['invalid-chars']]);
    expect(backend.calls.map((c) => c.cmd)).toEqual(['compute_movie_destinations']);
  });
});

describe('movie proposal: manual fixes', () => {
  const fixed = (overrides: Record<string, unknown>, mediaType = 'movie') =>
    settingsWith({ manualFixes: [{ ratingKey: '101', mediaType, overrides, createdAt: 1 }] });

  it.each([
    ['title and year', { title: 'Lanternfall Rising', year: 2012 }, 'Lanternfall (2010)/Lanternfall Rising (2012).mkv'],
    ['an empty title and year 0 change nothing', { title: '', year: 0 }, 'Lanternfall (2010)/Lanternfall (2010).mkv'],
    ['a year given as text is ignored', { year: '2012' }, 'Lanternfall (2010)/Lanternfall (2010).mkv'],
  ])('%s', async (_, overrides, proposed) => {
    const row = await propose(movie(), context({ settings: fixed(overrides) }));
    expect(row.proposed).toBe(proposed);
  });

  it('applies only a fix of the movie kind, the first one recorded for the key', async () => {
    const settings = settingsWith({
      manualFixes: [
        { ratingKey: '7', mediaType: 'movie', overrides: { title: 'Other' }, createdAt: 1 },
        { ratingKey: '101', mediaType: 'movie', overrides: { title: 'First' }, createdAt: 2 },
        { ratingKey: '101', mediaType: 'movie', overrides: { title: 'Second' }, createdAt: 3 },
      ],
    });
    const row = await propose(movie(), context({ settings }));
    expect(row.proposed).toBe('Lanternfall (2010)/First (2010).mkv');
    expect(row.metadata).toMatchObject({ title: 'First' });
    const episodeFix = await propose(movie(), context({ settings: fixed({ title: 'X' }, 'episode') }));
    expect(episodeFix.proposed).toBe('Lanternfall (2010)/Lanternfall (2010).mkv');
  });

  it('gives an error row, not a movie moved to the root, for a year placement rejects', async () => {
    const row = await propose(
      movie({ file: '/media/movies/lanternfall.mkv' }),
      context({ settings: fixed({ year: 3000000000 }) }),
    );
    expect(row.status).toBe('error');
    expect(row.flags).toContain('placement-failed');
    expect(console.error).toHaveBeenCalledWith(
      'Failed to compute movie destination via backend',
      expect.stringContaining('compute_movie_destinations'),
    );
  });
});

describe('movie proposal: placement', () => {
  it('sends only the setting placement reads, and `movies` even when the settings lack it', async () => {
    const backend = stubBackend();
    const settings = settingsWith({ movies: { ownFolderPerMovie: false } });
    const row = await propose(movie({ file: '/media/movies/lanternfall.mkv' }), context({ settings }), backend);
    expect(row.proposed).toBe('Lanternfall (2010).mkv');
    expect(row.status).toBe('good');
    const bare = settingsWith();
    delete bare.movies;
    await propose(movie({ file: '/media/movies/lanternfall.mkv' }), context({ settings: bare }), backend);
    const requests = backend.calls.flatMap((c) => (c.cmd === 'compute_movie_destinations' ? [c.request.settings] : []));
    expect(requests).toEqual([{ movies: { ownFolderPerMovie: false } }, { movies: {} }]);
  });

  it.each([
    [
      'the call is rejected',
      () => {
        throw 'Missing movie settings';
      },
    ],
    ['the answer has no element for the movie', () => [{ rating_key: '7', proposed: 'X/x.mkv' }]],
    ['the answer is empty', () => []],
    ['the proposal is empty', () => [{ rating_key: '101', proposed: '' }]],
    ['the answer is not a list', () => ({ rating_key: '101', proposed: 'X/x.mkv' })],
  ])('a failed placement gives an error row when %s', async (_, place) => {
    const row = await propose(movie(), context(), stubBackend({ place }));
    expect([row.proposed, row.status, row.flags]).toEqual(['Lanternfall (2010).mkv', 'error', ['placement-failed']]);
  });
});

describe('movie proposal: metadata cannot leave the library', () => {
  const hostile = ['../../.config/x', 'AC/DC', 'Face/Off', '..', '\\..\\..\\x', '/etc/passwd'];

  it.each(hostile)('title %s', async (title) => {
    for (const file of ['/media/movies/L/l.mkv', '/media/movies/l.mkv']) {
      const row = await propose(movie({ title, file }), context({ template: '{title}/{title}[ ({year})]{ext}' }));
      const segments = row.proposed.split('/');
      // One folder from the path or the title, one from the template: never more. A title that
      // is a folder name of its own (".." here) gives a red row, which is never applied.
      expect(segments.length).toBeLessThanOrEqual(3);
      expect(row.proposed).not.toContain('\\');
      if (segments.some((s) => s === '' || s === '.' || s === '..')) expect(row.status).toBe('error');
      else expect(segments).toHaveLength(3);
    }
  });

  it.each([
    ['_', 'AC DC/AC_DC (2010).mkv'],
    ['remove', 'AC DC/ACDC (2010).mkv'],
    ['-', 'AC DC/AC-DC (2010).mkv'],
  ])('replaces "/" in a value by the general choice %s', async (general, proposed) => {
    const settings = settingsWith({ misc: { characterReplacement: { general } } });
    const row = await propose(movie({ title: 'AC/DC', file: '/media/movies/x.mkv' }), context({ settings }));
    expect(row.proposed).toBe(proposed);
  });

  it.each([
    ['a template starting with "/"', '/{title}{ext}', {}],
    ['a template with an empty value as a folder', '{genre}/{title}{ext}', {}],
    ['a template naming "." as a folder', './{title}{ext}', {}],
    ['an edition of only dots', '{edition}/{title}{ext}', { edition: '..' }],
  ])('%s gives an error row', async (_, template, fields: Partial<MovieItem>) => {
    const row = await propose(movie({ ...fields, file: '/media/movies/x.mkv' }), context({ template }));
    expect(row.status).toBe('error');
    expect(row.flags).toContain('invalid-chars');
  });

  it('keeps an escaping proposal red even for a file outside the roots', async () => {
    const row = await propose(
      movie({ file: '/elsewhere/x.mkv' }),
      context({ template: '../{title}{ext}' }),
      stubBackend({ place: (r) => [{ rating_key: '101', proposed: r.items[0].base_name }] }),
    );
    expect([row.status, row.flags]).toEqual(['error', ['invalid-chars', 'unmapped']]);
  });
});

interface RenderVector {
  name: string;
  template: string;
  values: Record<string, TemplateValue>;
  expected: string;
}

const vectors: { render: RenderVector[] } = JSON.parse(
  readFileSync(new URL('../../../tests/vectors/templates.json', import.meta.url), 'utf8'),
);
// The vectors a movie can be named by: its title, year and collection, ending in its extension.
const movieVectors = vectors.render.filter(
  (v) =>
    v.template.endsWith('{ext}') &&
    v.values.ext === '.mkv' &&
    typeof v.values.title === 'string' &&
    Object.keys(v.values).every((k) => ['title', 'year', 'ext', 'collection'].includes(k)),
);

describe('movie proposal: shared template vectors', () => {
  it('has vectors to run', () => {
    expect(movieVectors.length).toBeGreaterThan(5);
  });

  it.each(movieVectors.map((v) => [v.name, v] as const))('%s', async (_, v) => {
    const year = typeof v.values.year === 'number' ? v.values.year : undefined;
    const row = await propose(
      movie({ title: String(v.values.title), year, file: '/media/movies/F/f.mkv' }),
      context({ template: v.template, collection: (v.values.collection as string | undefined) ?? '' }),
    );
    // Spaces around the name's stem are trimmed after rendering.
    expect(row.proposed).toBe('F/' + v.expected.replace(/ +(\.mkv)$/, '$1'));
  });
});
