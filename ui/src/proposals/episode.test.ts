// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildEpisodeItem, type EpisodeItem } from '../naming/items';
import { stubBackend } from '../testing/proposalBackend';
import { DEFAULT_TEMPLATES, settingsWith } from '../testing/proposalSettings';
import { proposeEpisode } from './episode';
import type { EpisodeContext } from './types';

function episode(file: string, fields: Record<string, unknown> = {}, show = 'Copperline'): EpisodeItem {
  const item = buildEpisodeItem({ ratingKey: '201', title: 'Pilot', ...fields, Media: [{ Part: [{ file }] }] }, show);
  if (item === null) throw new Error('no item');
  return item;
}

function context(patch: Partial<EpisodeContext> & { settingsPatch?: Record<string, unknown> } = {}): EpisodeContext {
  const { settingsPatch, ...rest } = patch;
  return {
    template: DEFAULT_TEMPLATES.episode,
    settings: settingsWith(settingsPatch),
    libraryRoots: ['/tv'],
    seasonFolders: true,
    ...rest,
  };
}

const propose = (item: EpisodeItem, ctx: EpisodeContext = context()) => proposeEpisode(item, ctx, stubBackend());

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('episode proposal', () => {
  const PILOT = '/tv/Copperline/Season 1/Copperline S01E01 Pilot.mkv';

  it.each(['preserve', 'none', 'auto_append_all'])('names the pilot with tv.ids %s', async (ids) => {
    const backend = stubBackend();
    const row = await proposeEpisode(episode(PILOT), context({ settingsPatch: { tv: { ids } } }), backend);
    expect(row).toMatchObject({
      id: '201',
      kind: 'episode',
      proposed: 'Copperline/Season 01/Copperline - S01E01 - Pilot.mkv',
      status: 'good',
      flags: [],
    });
    expect(backend.calls).toEqual([
      expect.objectContaining({ cmd: 'sanitize_filename_cmd', filename: 'Copperline - S01E01 - Pilot.mkv' }),
    ]);
  });

  it.each([
    [
      'reuses a show folder with its year and ids',
      '/tv/Copperline (2008) {tvdb-700001}/Season 01/Copperline S01E01.mkv',
      'Copperline',
      'Copperline (2008) {tvdb-700001}/Season 01/',
    ],
    [
      'braces for an id token in parentheses, the year kept',
      '/tv/Copperline (2008) (tvdb-700001)/Season 01/Copperline S01E01.mkv',
      'Copperline',
      'Copperline (2008) {tvdb-700001}/Season 01/',
    ],
    ['a file directly in the root gets no folders', '/tv/Copperline S01E01.mkv', 'Copperline', ''],
    [
      'folders that do not name the show and no season folder',
      '/tv/Misc/Stuff/Copperline S01E01.mkv',
      'Copperline: Redux?',
      'Copperline_ Redux_/Season 01/',
    ],
    [
      'the parent of the first season folder',
      '/tv/Kopperlijn/Season 2/Copperline S01E01.mkv',
      'Copperline',
      'Kopperlijn/Season 01/',
    ],
    [
      'the parent of an "S02" folder',
      '/tv/Kopperlijn/S02/Copperline S01E01.mkv',
      'Copperline',
      'Kopperlijn/Season 01/',
    ],
    [
      'a season folder at the top has no parent to give',
      '/tv/Season 1/Copperline S01E01.mkv',
      'Copperline',
      'Copperline/Season 01/',
    ],
    [
      'a title without ASCII letters matches no folder',
      '/tv/Misc/カッパー S01E01.mkv',
      'カッパー',
      'カッパー/Season 01/',
    ],
    ["... but takes a season folder's parent", '/tv/Misc/Season 1/カッパー S01E01.mkv', 'カッパー', 'Misc/Season 01/'],
    [
      'a folder whose name holds the title',
      '/tv/The Copperline Files/x/Copperline S01E01.mkv',
      'Copperline',
      'The Copperline Files/Season 01/',
    ],
    ['a folder whose name is part of the title', '/tv/Copper/Copperline S01E01.mkv', 'Copperline', 'Copper/Season 01/'],
    [
      'only folders below the library root are searched',
      '/nas/tv/Nashville/Season 1/Nashville S01E01.mkv',
      'Nashville',
      'Nashville/Season 01/',
    ],
    [
      'a Windows server path',
      'D:\\TV\\Copperline (2008)\\Season 1\\Copperline S01E01.mkv',
      'Copperline',
      'Copperline (2008)/Season 01/',
    ],
  ])('show folder: %s', async (_, file, show, prefix) => {
    const roots = ['/tv', '/nas/tv', 'D:\\TV'];
    const row = await propose(episode(file, {}, show), context({ libraryRoots: roots }));
    const name = `${show} - S01E01 - Pilot.mkv`.replace(/[:?]/g, '-');
    expect(row.proposed).toBe(prefix + name);
  });

  it('keeps the show folder when ids are added to names, and leaves season folders out on request', async () => {
    const item = episode('/tv/Kopperlijn/Season 1/x S01E01.mkv', {}, 'Copperline: Redux');
    const all = await propose(item, context({ settingsPatch: { tv: { ids: 'auto_append_all' } } }));
    expect(all.proposed).toBe('Kopperlijn/Season 01/Copperline- Redux - S01E01 - Pilot.mkv');
    const flat = await propose(item, context({ seasonFolders: false }));
    expect(flat.proposed).toBe('Kopperlijn/Copperline- Redux - S01E01 - Pilot.mkv');
  });

  // The ids setting is about file names: whatever it says, an episode stays in the folder of its
  // show, so two shows of one title stay apart.
  describe.each(['none', 'preserve', 'auto_append_all'])('with ids "%s"', (ids) => {
    it.each([
      ['keeps the year of the show folder', '/tv/Copperline (1994)/Season 1/x S01E01.mkv', 'Copperline (1994)/'],
      ['... of another show of the title', '/tv/Copperline (2021)/Season 1/x S01E01.mkv', 'Copperline (2021)/'],
      [
        'keeps its braced id tokens',
        '/tv/Copperline (2009) {tvdb-700001}/Season 1/x S01E01.mkv',
        'Copperline (2009) {tvdb-700001}/',
      ],
      [
        'braces them in other brackets',
        '/tv/Copperline [imdb-tt0100001] (2009)/Season 1/x S01E01.mkv',
        'Copperline {imdb-tt0100001} (2009)/',
      ],
      ['reuses the folder above a season folder', '/tv/Kopperlijn/Season 1/x S01E01.mkv', 'Kopperlijn/'],
      ['makes one from the title when no folder names the show', '/tv/Misc/x S01E01.mkv', 'Copperline/'],
      ['makes none for a file in the library root', '/tv/x S01E01.mkv', ''],
    ])('%s', async (_, file, show) => {
      const row = await propose(episode(file), context({ settingsPatch: { tv: { ids } } }));
      expect(row.proposed).toBe(`${show}${show === '' ? '' : 'Season 01/'}Copperline - S01E01 - Pilot.mkv`);
    });
  });

  it('finds a show folder written in another normalisation form and keeps it as it is on disk', async () => {
    const title = 'Le Piège à Rêves';
    const folder = `${title} (2016)`.normalize('NFD');
    const row = await propose(
      episode(`/tv/${folder}/Season 1/${folder} - 1x01.mkv`, { parentIndex: 1, index: 1 }, title),
    );
    expect(row.proposed).toBe(`${folder}/Season 01/${title} - S01E01 - Pilot.mkv`);
    expect(row.proposed.startsWith(`${title} (2016)`)).toBe(false);
  });

  it.each([
    [
      'a range starting at this episode',
      'Copperline S01E01-E02 Pilot.mkv',
      {},
      {},
      'Season 01/Copperline - S01E01E02 - Pilot (Episodes 1-2).mkv',
      ['multi-episode-normalized'],
    ],
    [
      'a range without the second E',
      'Copperline s01e01-02 Pilot.mkv',
      {},
      {},
      'Season 01/Copperline - S01E01E02 - Pilot (Episodes 1-2).mkv',
      ['multi-episode-normalized'],
    ],
    [
      'two episodes without a dash',
      'Copperline S02E11E12.mkv',
      { season: 2, index: 11 },
      {},
      'Season 02/Copperline - S02E11E12 - Pilot (Episodes 11-12).mkv',
      ['multi-episode-normalized'],
    ],
    [
      'a range of another season',
      'Copperline S01E01-E02 Pilot.mkv',
      { season: 2 },
      {},
      'Season 02/Copperline - S02E01 - Pilot.mkv',
      [],
    ],
    [
      'a range, normalising off: as the file writes it',
      'Copperline S01E01-E02 Pilot.mkv',
      {},
      { tv: { normalizeMultiEpisode: false } },
      'Season 01/Copperline - S01E01-E02 - Pilot.mkv',
      [],
    ],
    [
      'two episodes, normalising off',
      'Copperline S02E11-12.mkv',
      {},
      { tv: { normalizeMultiEpisode: false } },
      'Season 02/Copperline - S02E11-12 - Pilot.mkv',
      [],
    ],
    // Neither the name nor the server numbers it: a guess, shown yellow with its reason.
    [
      'an OVA',
      'Copperline OVA 1.mkv',
      {},
      {},
      'Season 00/Copperline - S00E00 - Pilot.mkv',
      ['ova-detected', 'unknown-episode-number'],
    ],
    [
      'an OVA with its numbers',
      'Copperline S02E03 Special.mkv',
      {},
      {},
      'Season 00/Copperline - S00E03 - Pilot.mkv',
      ['ova-detected'],
    ],
    [
      'an OVA, detection off',
      'Copperline S02E03 Special.mkv',
      {},
      { tv: { detectOVAsSeason00: false } },
      'Season 02/Copperline - S02E03 - Pilot.mkv',
      [],
    ],
    [
      'a cut',
      'Copperline S01E01 Directors Cut.mkv',
      {},
      {},
      'Season 01/Copperline - S01E01 - Pilot.mkv',
      ['cut-detected'],
    ],
    [
      'episode 51',
      'Copperline S01E51.mkv',
      { index: 51 },
      {},
      'Season 01/Copperline - S01E51 - Pilot.mkv',
      ['high-episode-number'],
    ],
    ['episode 50', 'Copperline S01E50.mkv', {}, {}, 'Season 01/Copperline - S01E50 - Pilot.mkv', []],
    ['three digits read as two', 'Copperline.S01E101.mkv', {}, {}, 'Season 01/Copperline - S01E10 - Pilot.mkv', []],
    ['one digit each', 'copperline s1e5.mkv', {}, {}, 'Season 01/Copperline - S01E05 - Pilot.mkv', []],
    [
      'no episode code',
      'Copperline Pilot.mkv',
      {},
      {},
      'Season 00/Copperline - S00E00 - Pilot.mkv',
      ['unknown-episode-number'],
    ],
    [
      'a season without an episode number',
      'x.mkv',
      { season: 2 },
      {},
      'Season 02/Copperline - S02E00 - Pilot.mkv',
      ['unknown-episode-number'],
    ],
    [
      'numbers from a manual fix',
      'x.mkv',
      {},
      { manualFixes: [{ ratingKey: '201', mediaType: 'episode', overrides: { season: 1, episode: 7 }, createdAt: 1 }] },
      'Season 01/Copperline - S01E07 - Pilot.mkv',
      [],
    ],
    [
      'a season number of three digits',
      'x.mkv',
      { season: 112, index: 3 },
      {},
      'Season 112/Copperline - S112E03 - Pilot.mkv',
      [],
    ],
    [
      'a trailer',
      'Copperline S01E01 Trailer.mkv',
      {},
      {},
      'Extras/Copperline - S01E01 - Pilot.mkv',
      ['moved-to-extras'],
    ],
    [
      'a disc image',
      'Copperline S01E01.iso',
      {},
      {},
      'Season 01/Copperline - S01E01 - Pilot [ISO].iso',
      ['marked-iso'],
    ],
  ])('%s', async (_, name, numbers, settingsPatch, rest, flags) => {
    const item = { ...episode(`/tv/Copperline/${name}`), ...numbers };
    const row = await propose(item, context({ settingsPatch }));
    expect(row.proposed).toBe(rest.startsWith('Extras/') ? rest : 'Copperline/' + rest);
    expect(row.flags).toEqual(flags);
    expect(row.status).toBe((flags as string[]).includes('unknown-episode-number') ? 'warning' : 'good');
  });

  it.each([
    ['preserve', 'Copperline S01E01 {imdb-tt0100001} imdb-tt0100002.mkv', ' {imdb-tt0100001}'],
    ['preserve', 'Copperline S01E01 tmdb-3 {tmdb-4} tvdb-2 imdb-tt1.mkv', ' {tmdb-4} imdb-tt1 tvdb-2'],
    // The guid's ids as tokens; the file's own token of a kind the guid has gives way.
    ['auto_append_all', 'Copperline S01E01 {imdb-tt0100001} {tmdb-3}.mkv', ' {imdb-tt0100009} {tvdb-700009} {tmdb-3}'],
    // The placeholder is taken out of the template, its brackets stay.
    ['none', 'Copperline S01E01 {imdb-tt0100001}.mkv', '[]'],
  ])('ids %s from %s', async (ids, name, value) => {
    const item = episode(`/tv/Copperline/${name}`, { guid: 'x://imdb://tt0100009?tvdb://700009' });
    const row = await propose(
      item,
      context({ template: '{showTitle}[{ids}]{ext}', settingsPatch: { tv: { ids } }, seasonFolders: false }),
    );
    // Inside a group the placeholders of the ids value are filled in.
    expect(row.proposed).toBe(`Copperline/Copperline${value}.mkv`);
  });

  it.each([
    // Every token the name gets is there already: it stays where it stands.
    ['preserve', 'Copperline {tvdb-700001} - S01E01 - Pilot.mkv', 'Copperline {tvdb-700001} - S01E01 - Pilot.mkv'],
    ['auto_append_all', 'Copperline - S01E01 {imdb-tt0100009} - Pilot.mkv', null],
    // A name that lacks them gets them before the extension.
    ['preserve', 'copperline.s01e01 {tvdb-700001}.mkv', 'Copperline - S01E01 - Pilot {tvdb-700001}.mkv'],
  ])('ids %s with the default template: %s', async (ids, name, proposed) => {
    const item = episode(`/tv/Copperline/Season 01/${name}`, { guid: 'x://imdb://tt0100009' });
    const row = await propose(item, context({ settingsPatch: { tv: { ids } } }));
    expect(row.proposed).toBe(`Copperline/Season 01/${proposed ?? name}`);
  });

  it('takes the id placeholders out of the template when ids are off', async () => {
    const item = episode('/tv/Copperline/Copperline S01E01.mkv', { guid: 'x://imdb://tt0100009' });
    const template = '{showTitle} {imdb}{imdb:02}{thetvdb}{tmdb}{ids}x{ext}';
    const off = await propose(item, context({ template, settingsPatch: { tv: { ids: 'none' } } }));
    expect(off.proposed).toBe('Copperline/Season 01/Copperline x.mkv');
    const on = await propose(item, context({ template, settingsPatch: { tv: { ids: 'auto_append_all' } } }));
    expect(on.proposed).toBe('Copperline/Season 01/Copperline tt0100009tt0100009 {imdb-tt0100009}x.mkv');
  });

  it.each([
    ['auto_append_all', 'Copperline S01E01.mkv', 'Copperline - S01E01 - Pilot {imdb-tt0100009} {tvdb-700009}.mkv'],
    ['preserve', 'Copperline S01E01 {tmdb-3}.mkv', 'Copperline - S01E01 - Pilot {tmdb-3}.mkv'],
    ['preserve', 'Copperline S01E01.mkv', 'Copperline - S01E01 - Pilot.mkv'],
    ['none', 'Copperline S01E01 {tmdb-3}.mkv', 'Copperline - S01E01 - Pilot.mkv'],
  ])('the default template with ids %s: %s', async (ids, name, proposed) => {
    const item = episode(`/tv/Copperline/${name}`, { guid: 'x://imdb://tt0100009?tvdb://700009' });
    const row = await propose(item, context({ settingsPatch: { tv: { ids } }, seasonFolders: false }));
    expect(row.proposed).toBe(`Copperline/${proposed}`);
  });

  it('fills every value of the episode value set', async () => {
    const item = episode('/tv/Copperline/Copperline S02E03.mkv', {
      year: 2013,
      grandparentTitle: 'Copperline US',
      parentTitle: 'Season Two',
      parentIndex: 7,
    });
    const template = '{title},{season},{episode},{index},{year},{grandparentTitle},{parentTitle},{parentIndex}{ext}';
    const row = await propose(item, context({ template, seasonFolders: false }));
    expect(row.proposed).toBe('Copperline/Pilot,2,3,3,2013,Copperline US,Season Two,7.mkv');
    const bare = await propose(
      { ...episode('/tv/Copperline/Copperline.mkv'), parentIndex: undefined },
      context({ template: '{parentIndex},{grandparentTitle}{ext}', seasonFolders: false }),
    );
    expect(bare.proposed).toBe('Copperline/0,Copperline.mkv');
  });

  it('falls back to the show, numbers and title when the template cannot be rendered', async () => {
    const row = await propose(
      episode('/tv/Copperline/Copperline S01E02.mkv', { title: '[{title}{title}]' }),
      context({ template: '[{title}]{ext}' }),
    );
    expect(row.proposed).toBe('Copperline/Season 01/Copperline - S01E02 - [{title}{title}].mkv');
    expect(console.error).toHaveBeenCalledWith('Error rendering episode template:', expect.any(Error));
  });
});

describe('episode proposal: manual fixes', () => {
  const fixed = (overrides: Record<string, unknown>, mediaType = 'episode') => ({
    manualFixes: [{ ratingKey: '201', mediaType, overrides, createdAt: 1 }],
  });
  const ITEM = '/tv/Copperline/Season 1/Copperline S01E04.mkv';

  it.each([
    ['season 0', { season: 0 }, 'Copperline/Season 00/Copperline - S00E04 - Pilot.mkv'],
    ['episode 0', { episode: 0 }, 'Copperline/Season 01/Copperline - S01E00 - Pilot.mkv'],
    [
      'titles',
      { episodeTitle: 'Harbour', showTitle: 'Copper Line' },
      'Copperline/Season 01/Copper Line - S01E04 - Harbour.mkv',
    ],
    [
      'empty titles and numbers as text change nothing',
      { episodeTitle: '', showTitle: '', season: '3', episode: null },
      'Copperline/Season 01/Copperline - S01E04 - Pilot.mkv',
    ],
  ])('%s', async (_, overrides, proposed) => {
    const row = await propose(episode(ITEM), context({ settingsPatch: fixed(overrides) }));
    expect(row.proposed).toBe(proposed);
  });

  it('ignores a fix of another kind, and keeps the fixed values as the metadata', async () => {
    const other = await propose(episode(ITEM), context({ settingsPatch: fixed({ season: 0 }, 'movie') }));
    expect(other.proposed).toBe('Copperline/Season 01/Copperline - S01E04 - Pilot.mkv');
    const row = await propose(episode(ITEM), context({ settingsPatch: fixed({ season: 0, episodeTitle: 'Harbour' }) }));
    expect(row.metadata).toMatchObject({ season: 0, index: 4, title: 'Harbour' });
  });
});

// A name that begins with a full stop is hidden from file managers and media scanners: the
// episodes would vanish from the library after the next scan.
describe('episode proposal: no name begins with a full stop', () => {
  it.each([
    [
      '/tv/Or Else/Season 1/Or Else S01E01.mkv',
      '...Or Else',
      'After the Harbor',
      undefined,
      'Or Else/Season 01/Or Else - S01E01 - After the Harbor.mkv',
      'good',
    ],
    [
      '/tv/Misc/x S01E01.mkv',
      '...Or Else',
      '...And Then',
      undefined,
      'Or Else/Season 01/Or Else - S01E01 - And Then.mkv',
      'good',
    ],
    [
      '/tv/Or Else/Season 1/x S01E01.mkv',
      '... Or Else',
      'Wait...',
      '{title}{ext}',
      'Or Else/Season 01/Wait....mkv',
      'good',
    ],
    [
      '/tv/Or Else/Season 1/x S01E01.mkv',
      '...Or Else',
      'Pilot',
      '{grandparentTitle} {season}x{episode:02}{ext}',
      'Or Else/Season 01/Or Else 1x01.mkv',
      'good',
    ],
    ['/tv/Or Else/Season 1/x S01E01.mkv', 'Or Else', '...', '{title}{ext}', 'Or Else/Season 01/', 'error'],
  ])('%s of %j, %j', async (file, show, title, template, proposed, status) => {
    const row = await propose(episode(file, { title }, show), context(template === undefined ? {} : { template }));
    expect([row.proposed, row.status]).toEqual([proposed, status]);
  });
});

describe('episode proposal: the disc-image marker and spacing', () => {
  it.each([
    ['{showTitle} - S{season:02}E{episode:02} - {title} {ids}{ext}', 'Pilot', 'Copperline - S01E01 - Pilot [ISO].iso'],
    ['{showTitle} - S{season:02}E{episode:02} {title}{ext}', '', 'Copperline - S01E01 [ISO].iso'],
    [
      '{showTitle} - S{season:02}E{episode:02} - {title} {ids}{ext}',
      'Two  Tides',
      'Copperline - S01E01 - Two  Tides [ISO].iso',
    ],
  ])('%s with title %j', async (template, title, name) => {
    const row = await propose(
      episode('/tv/Copperline/Season 01/Copperline S01E01.iso', { title }),
      context({ template }),
    );
    expect([row.proposed, row.status]).toEqual(['Copperline/Season 01/' + name, 'good']);
  });
});

describe('episode proposal: metadata cannot leave the library', () => {
  it.each([
    ['../../.config/x', 'Pilot', 'ids none', '_.._.config_x/Season 01/config-x - S01E01 - Pilot.mkv'],
    ['AC/DC', 'Face/Off', 'ids none', 'AC_DC/Season 01/AC-DC - S01E01 - Face-Off.mkv'],
    ['AC/DC', 'Face/Off', 'preserve', 'AC_DC/Season 01/AC-DC - S01E01 - Face-Off.mkv'],
  ])('show %s, title %s (%s)', async (show, title, ids, proposed) => {
    const item = episode('/tv/Misc/x S01E01.mkv', { title }, show);
    const row = await propose(
      item,
      context({ settingsPatch: { tv: { ids: ids === 'preserve' ? 'preserve' : 'none' } } }),
    );
    expect([row.proposed, row.status]).toEqual([proposed, 'good']);
  });

  it.each([
    ['a show titled ".."', '..', DEFAULT_TEMPLATES.episode],
    ['a template starting with "/"', 'Copperline', '/' + DEFAULT_TEMPLATES.episode],
  ])('%s gives an error row', async (_, show, template) => {
    const row = await propose(
      episode('/tv/Misc/Copperline S01E01.mkv', {}, show),
      context({ template, settingsPatch: { tv: { ids: 'none' } } }),
    );
    expect(row.status).toBe('error');
    expect(row.flags).toEqual(['invalid-chars']);
  });
});
