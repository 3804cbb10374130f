import { describe, expect, it } from 'vitest';
import { defaultsWith } from '../../testing/settings';
import {
  collectionLines,
  editionLines,
  folderStructureLines,
  musicLines,
  tvDetectionFeatures,
  tvEpisodeLines,
  tvStructureFeatures,
  tvStructureLines,
} from './mediaPreviews';

describe('the Collections Preview', () => {
  const grouped = [
    'Sky Regents Collection/Sky Regents: First Light (1977).mkv',
    'Sky Regents Collection/Sky Regents: The Iron Tide (1980).mkv',
    'The Mirrorfield (1999).mkv',
    'Brass Sentinel (1982).mkv',
  ];
  it.each<[string, Record<string, unknown>, string[]]>([
    ['defaults', {}, grouped],
    ['only if 2+: the shared collection still groups', { 'movies.collections.mode': 'if2plus' }, grouped],
    [
      'prefix _',
      { 'movies.collections.naming': 'prefix_' },
      [
        '_Sky Regents Collection/Sky Regents: First Light (1977).mkv',
        '_Sky Regents Collection/Sky Regents: The Iron Tide (1980).mkv',
        grouped[2],
        grouped[3],
      ],
    ],
    [
      'prefix Collection -',
      { 'movies.collections.naming': 'prefix_collection' },
      [
        'Collection - Sky Regents Collection/Sky Regents: First Light (1977).mkv',
        'Collection - Sky Regents Collection/Sky Regents: The Iron Tide (1980).mkv',
        grouped[2],
        grouped[3],
      ],
    ],
    [
      'suffix (Collection)',
      { 'movies.collections.naming': 'suffix_collection', 'movies.collections.mode': 'if2plus' },
      [
        'Sky Regents Collection (Collection)/Sky Regents: First Light (1977).mkv',
        'Sky Regents Collection (Collection)/Sky Regents: The Iron Tide (1980).mkv',
        grouped[2],
        grouped[3],
      ],
    ],
    [
      'collections off',
      { 'movies.collections.enabled': false, 'movies.collections.naming': 'prefix_' },
      ['Sky Regents: First Light (1977).mkv', 'Sky Regents: The Iron Tide (1980).mkv', grouped[2], grouped[3]],
    ],
  ])('%s', (_, changes, expected) => {
    expect(collectionLines(defaultsWith(changes).movies)).toEqual(expected);
  });
});

describe('the Folder Structure Preview', () => {
  const titles = ['The Mirrorfield', 'Aurora: The Deep Current', 'Driftsand', 'Brass Sentinel 2049', 'An Idle Tempest'];
  const under = (folders: string[]) => titles.map((t, i) => `${folders[i]}/${t}`);
  it.each<[string, Record<string, unknown>, string[]]>([
    ['defaults: each in its own folder', {}, under(titles)],
    ['own folders off', { 'movies.ownFolderPerMovie': false }, titles],
    ['alphabetical, articles ignored', { 'movies.folderStructure': 'alpha' }, under(['M', 'A', 'D', 'B', 'I'])],
    [
      'alphabetical, articles included',
      { 'movies.folderStructure': 'alpha', 'movies.alphaArticleHandling': 'include' },
      under(['T', 'A', 'D', 'B', 'A']),
    ],
    ['alphabet ranges', { 'movies.folderStructure': 'alpha_ranges' }, under(['M-P', 'A-D', 'A-D', 'A-D', 'I-L'])],
    [
      'alphabet ranges, articles included',
      { 'movies.folderStructure': 'alpha_ranges', 'movies.alphaArticleHandling': 'include' },
      under(['Q-T', 'A-D', 'A-D', 'A-D', 'A-D']),
    ],
    [
      'by genre',
      { 'movies.folderStructure': 'genre' },
      under(['Sci-Fi', 'Adventure', 'Sci-Fi', 'Sci-Fi', 'Documentary']),
    ],
    ['by decade', { 'movies.folderStructure': 'year_decade' }, under(['1990s', '2020s', '2020s', '2010s', '2000s'])],
    [
      'reorganize all draws as intelligent',
      { 'movies.folderStructure': 'genre', 'movies.folderStructureBehavior': 'reorganize_all' },
      under(['Sci-Fi', 'Adventure', 'Sci-Fi', 'Sci-Fi', 'Documentary']),
    ],
    [
      'preserve existing keeps the titles',
      { 'movies.folderStructure': 'alpha', 'movies.folderStructureBehavior': 'preserve_existing' },
      titles,
    ],
    [
      'year prefix in its own folder',
      { 'movies.chronologicalPrefix': 'year' },
      [
        'The Mirrorfield/1999 - The Mirrorfield',
        'Aurora: The Deep Current/2022 - Aurora: The Deep Current',
        'Driftsand/2021 - Driftsand',
        'Brass Sentinel 2049/2017 - Brass Sentinel 2049',
        'An Idle Tempest/2006 - An Idle Tempest',
      ],
    ],
    [
      'year prefix with preserve existing',
      { 'movies.chronologicalPrefix': 'year', 'movies.folderStructureBehavior': 'preserve_existing' },
      [
        '1999 - The Mirrorfield',
        '2022 - Aurora: The Deep Current',
        '2021 - Driftsand',
        '2017 - Brass Sentinel 2049',
        '2006 - An Idle Tempest',
      ],
    ],
    [
      'collection order prefixes like year',
      { 'movies.chronologicalPrefix': 'collection_order', 'movies.folderStructure': 'alpha' },
      [
        'M/1999 - The Mirrorfield',
        'A/2022 - Aurora: The Deep Current',
        'D/2021 - Driftsand',
        'B/2017 - Brass Sentinel 2049',
        'I/2006 - An Idle Tempest',
      ],
    ],
    ['an unknown structure gives empty lines', { 'movies.folderStructure': 'by_mood' }, ['', '', '', '', '']],
  ])('%s', (_, changes, expected) => {
    expect(folderStructureLines(defaultsWith(changes).movies)).toEqual(expected);
  });
});

describe('the Editions Preview', () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'defaults',
      {},
      [
        'The Mirrorfield (1999) {edition-extended}.mkv',
        'Brass Sentinel (1982) {edition-directors-cut}.mkv',
        'Nightwake (1979) {edition-theatrical}.mkv',
        'Driftsand (2021) {edition-extended} {imdb-tt0100005}.mkv',
      ],
    ],
    [
      'expand, always add',
      { 'movies.editions.mode': 'expand', 'movies.ids': 'auto_append_all' },
      [
        'The Mirrorfield (1999) - Extended Edition {imdb-tt0100002} {tmdb-800002}.mkv',
        "Brass Sentinel (1982) - Director's Cut {imdb-tt0100003} {tvdb-700002}.mkv",
        'Nightwake (1979) - Theatrical Cut {imdb-tt0100004} {tmdb-800003}.mkv',
        'Driftsand (2021) - Extended Edition {imdb-tt0100005} {tmdb-800004}.mkv',
      ],
    ],
    [
      'both, no ids',
      { 'movies.editions.mode': 'both', 'movies.ids': 'none' },
      [
        'The Mirrorfield (1999) - Extended Edition {edition-extended}.mkv',
        "Brass Sentinel (1982) - Director's Cut {edition-directors-cut}.mkv",
        'Nightwake (1979) - Theatrical Cut {edition-theatrical}.mkv',
        'Driftsand (2021) - Extended Edition {edition-extended}.mkv',
      ],
    ],
    [
      'no edition, ids kept',
      { 'movies.editions.mode': 'none' },
      [
        'The Mirrorfield (1999).mkv',
        'Brass Sentinel (1982).mkv',
        'Nightwake (1979).mkv',
        'Driftsand (2021) {imdb-tt0100005}.mkv',
      ],
    ],
  ])('%s', (_, changes, expected) => {
    expect(editionLines(defaultsWith(changes).movies)).toEqual(expected);
  });
});

describe('the TV Structure Preview', () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'defaults',
      {},
      [
        'Copperline/Season 01/Copperline - S01E01 - Pilot.mkv',
        'Quiet Hollow/Season 03/Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv',
        'The Annex/Season 02/The Annex - S02E01 - The Plaques.mkv',
      ],
    ],
    [
      'mini-series not as TV',
      { 'tv.treatMiniSeriesAsTv': false },
      [
        'Copperline/Season 01/Copperline - S01E01 - Pilot.mkv',
        'Quiet Hollow/Season 03/Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv',
        'The Annex/The Plaques.mkv',
      ],
    ],
    [
      'no season folders',
      { 'tv.seasonFolders': false },
      [
        'Copperline - S01E01 - Pilot.mkv',
        'Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv',
        'The Annex - S02E01 - The Plaques.mkv',
      ],
    ],
  ])('%s', (_, changes, expected) => {
    expect(tvStructureLines(defaultsWith(changes).tv)).toEqual(expected);
  });
});

describe('the TV Episode Preview', () => {
  const names = [
    'Copperline - S01E01 - Pilot.mkv',
    'Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv',
    'The Annex - S02E01 - The Plaques.mkv',
    'Wardens of the Wall - S00E01 - OVA 1.mkv',
    'Tempest Clock - S08E01E02 - Deep Breath (Episodes 1-2).mkv',
    'Crown of Ashes - S08E06 - The Last Coronation.mkv',
  ];
  const shows = ['Copperline', 'Quiet Hollow', 'The Annex', 'Wardens of the Wall', 'Tempest Clock', 'Crown of Ashes'];
  const seasons = ['01', '03', '02', '00', '08', '08'];

  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'defaults',
      {},
      [
        'Copperline {tvdb-700003}/Season 01/Copperline - S01E01 - Pilot.mkv',
        'Quiet Hollow {tvdb-700003}/Season 03/Quiet Hollow - S03E08 - The Siege of Marrow Hill.mkv',
        'The Annex {tvdb-700003}/Season 02/The Annex - S02E01 - The Plaques.mkv',
        'Wardens of the Wall {tvdb-700003}/Season 00/Wardens of the Wall - S00E01 - OVA 1.mkv',
        'Tempest Clock {tvdb-700003}/Season 08/Tempest Clock - S08E01E02 - Deep Breath (Episodes 1-2).mkv',
        'Crown of Ashes {tvdb-700003}/Season 08/Crown of Ashes - S08E06 - The Last Coronation.mkv [CUT]',
      ],
    ],
    [
      'always add ids',
      { 'tv.ids': 'auto_append_all' },
      names.map(
        (n, i) =>
          `${shows[i]} {tvdb-700003}/Season ${seasons[i]}/${n}${i === 5 ? ' [CUT]' : ''} {imdb-tt1234567} {tvdb-123456}`,
      ),
    ],
    [
      'no ids',
      { 'tv.ids': 'none' },
      names.map((n, i) => `${shows[i]} {tvdb-700003}/Season ${seasons[i]}/${n}${i === 5 ? ' [CUT]' : ''}`),
    ],
    [
      'detection off',
      { 'tv.detectOVAsSeason00': false, 'tv.normalizeMultiEpisode': false, 'tv.detectCuts': false },
      [
        ...[0, 1, 2].map((i) => `${shows[i]} {tvdb-700003}/Season ${seasons[i]}/${names[i]}`),
        'Wardens of the Wall {tvdb-700003}/Season 01/Wardens of the Wall - S01E01 - OVA 1.mkv',
        'Tempest Clock {tvdb-700003}/Season 08/Tempest Clock - S08E01-02 - Deep Breath.mkv',
        'Crown of Ashes {tvdb-700003}/Season 08/Crown of Ashes - S08E06 - The Last Coronation.mkv',
      ],
    ],
    [
      'no season folders',
      { 'tv.seasonFolders': false, 'tv.ids': 'none' },
      names.map((n, i) => `${shows[i]} {tvdb-700003}/${n}${i === 5 ? ' [CUT]' : ''}`),
    ],
  ])('%s', (_, changes, expected) => {
    expect(tvEpisodeLines(defaultsWith(changes))).toEqual(expected);
  });

  it.each<[string, string, string, string]>([
    [
      'numbers padded to two without a width',
      '{showTitle} S{season}E{episode}',
      'preserve',
      'Copperline {tvdb-700003}/Season 01/Copperline S01E01',
    ],
    [
      'a width of its own',
      '{season:3}x{episode:1} {title} ({year}){ext}',
      'preserve',
      'Copperline {tvdb-700003}/Season 01/001x1 Pilot (2008).mkv',
    ],
    [
      'an optional group stays with its brackets',
      '{showTitle}[ ({year})] - {title}{ext}',
      'preserve',
      'Copperline {tvdb-700003}/Season 01/Copperline[ (2008)] - Pilot.mkv',
    ],
    [
      'other placeholders stay',
      '{showTitle} {resolution}{ext}',
      'preserve',
      'Copperline {tvdb-700003}/Season 01/Copperline {resolution}.mkv',
    ],
    [
      'id placeholders removed with no ids',
      '{showTitle} {imdb-{imdbId}}{thetvdb}{tmdbId} {ids}{ext}',
      'none',
      'Copperline {tvdb-700003}/Season 01/Copperline } .mkv',
    ],
    [
      'id placeholders kept otherwise',
      '{showTitle} {tmdbId}{ext}',
      'preserve',
      'Copperline {tvdb-700003}/Season 01/Copperline {tmdbId}.mkv',
    ],
    [
      'a width too large for the page leaves the digits',
      '{season:2000000000}',
      'preserve',
      'Copperline {tvdb-700003}/Season 01/1',
    ],
  ])('%s', (_, template, ids, first) => {
    expect(tvEpisodeLines(defaultsWith({ 'templates.episode': template, 'tv.ids': ids }))[0]).toBe(first);
  });

  it.each<[string, Record<string, unknown>, string[], string[]]>([
    [
      'defaults',
      {},
      [
        '• OVAs/Specials → Season 00',
        '• Multi-episode normalization',
        '• Cut/edition detection',
        '• Episode count validation',
      ],
      ['• Season folders', '• IDs in folder names'],
    ],
    [
      'everything off',
      {
        'tv.detectOVAsSeason00': false,
        'tv.normalizeMultiEpisode': false,
        'tv.detectCuts': false,
        'tv.warnEpisodeCountMismatch': false,
        'tv.seasonFolders': false,
        'tv.treatMiniSeriesAsTv': false,
        'tv.ids': 'none',
      },
      [],
      ['• No season folders (episodes in series folder)', '• Mini-series as movies', '• No IDs'],
    ],
    [
      'only count validation, ids in file names',
      {
        'tv.detectOVAsSeason00': false,
        'tv.normalizeMultiEpisode': false,
        'tv.detectCuts': false,
        'tv.ids': 'auto_append_all',
      },
      ['• Episode count validation'],
      ['• Season folders', '• IDs in filenames'],
    ],
  ])('feature lists: %s', (_, changes, detection, structure) => {
    const tv = defaultsWith(changes).tv;
    expect([tvDetectionFeatures(tv), tvStructureFeatures(tv)]).toEqual([detection, structure]);
  });
});

describe('the Music Organization Preview', () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    [
      'defaults',
      {},
      [
        'Pellucid Arcade/Borrowed Circuits/01 - Hand the Night Back.mp3',
        'Rufus Caldwater/Shade of Indigo/02 - So What.mp3',
        'Glass Orchard/Plain Machine/03 - Let Down.mp3',
      ],
    ],
    [
      'format off',
      { 'music.formatAAT': false },
      ['01 - Hand the Night Back.mp3', '02 - So What.mp3', '03 - Let Down.mp3'],
    ],
    [
      'format and numbering off',
      { 'music.formatAAT': false, 'music.normalizeTrackNumbers': false },
      ['Hand the Night Back.mp3', 'So What.mp3', 'Let Down.mp3'],
    ],
    [
      'numbering off',
      { 'music.normalizeTrackNumbers': false },
      [
        'Pellucid Arcade/Borrowed Circuits/Hand the Night Back.mp3',
        'Rufus Caldwater/Shade of Indigo/So What.mp3',
        'Glass Orchard/Plain Machine/Let Down.mp3',
      ],
    ],
    [
      'disc folders off change nothing',
      { 'music.discSubfolders': false },
      [
        'Pellucid Arcade/Borrowed Circuits/01 - Hand the Night Back.mp3',
        'Rufus Caldwater/Shade of Indigo/02 - So What.mp3',
        'Glass Orchard/Plain Machine/03 - Let Down.mp3',
      ],
    ],
  ])('%s', (_, changes, expected) => {
    expect(musicLines(defaultsWith(changes).music)).toEqual(expected);
  });
});
