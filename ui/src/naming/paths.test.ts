// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  episodeNumbersFromFileName,
  fileExtension,
  fileName,
  folderNames,
  localPathJoin,
  pathLength,
  rootRelativePath,
  underLibraryRoot,
} from './paths';

const WINDOWS_EPISODE = 'D:\\TV\\Copperline\\Season 1\\Copperline S01E01 Pilot.mkv';

describe('a Windows server path under root D:\\TV', () => {
  it('is read with "\\" as a separator by every helper', () => {
    expect(underLibraryRoot(WINDOWS_EPISODE, ['D:\\TV'])).toBe('D:\\TV');
    expect(rootRelativePath(WINDOWS_EPISODE, ['D:\\TV'])).toBe('Copperline/Season 1/Copperline S01E01 Pilot.mkv');
    expect(fileName(WINDOWS_EPISODE)).toBe('Copperline S01E01 Pilot.mkv');
    expect(fileExtension(WINDOWS_EPISODE)).toBe('.mkv');
    expect(episodeNumbersFromFileName(WINDOWS_EPISODE, 'Pilot')).toEqual({
      showTitleGuess: 'Copperline',
      season: 1,
      index: 1,
    });
    // Absolute on its own machine: left for the engine's path mappings.
    expect(localPathJoin(WINDOWS_EPISODE, '/mnt/tv')).toBe(WINDOWS_EPISODE);
  });
});

describe('fileExtension', () => {
  it.each([
    ['/m/Lanternfall.MKV', '.MKV'],
    ['/m/movie.tar.gz', '.gz'],
    ['/m/.hidden', '.hidden'],
    ['/m/Lanternfall', ''],
    ['/m/Lanternfall.', ''],
    ['/m/Lanternfall.v2/trailer', ''],
    ['D:\\m\\Lanternfall.v2\\trailer', ''],
    ['', ''],
  ])('%s', (path, expected) => {
    expect(fileExtension(path)).toBe(expected);
  });
});

describe('fileName', () => {
  it.each([
    ['/m/Lanternfall.mkv', 'Lanternfall.mkv'],
    ['D:\\m\\Lanternfall.mkv', 'Lanternfall.mkv'],
    ['/m\\mixed/a\\Lanternfall.mkv', 'Lanternfall.mkv'],
    ['Lanternfall.mkv', 'Lanternfall.mkv'],
    ['/m/dir/', '/m/dir/'],
    ['', ''],
  ])('%s', (path, expected) => {
    expect(fileName(path)).toBe(expected);
  });
});

describe('folderNames', () => {
  it.each([
    [WINDOWS_EPISODE, ['D:', 'TV', 'Copperline', 'Season 1']],
    [
      '/tv/Copperline (2008) {tvdb-700001}/Season 01/Copperline S01E01.mkv',
      ['tv', 'Copperline (2008) {tvdb-700001}', 'Season 01'],
    ],
    ['//nas\\tv//Copperline\\x.mkv', ['nas', 'tv', 'Copperline']],
    ['/Copperline S01E01.mkv', []],
    ['Copperline S01E01.mkv', []],
    ['', []],
  ])('%s', (path, folders) => {
    expect(folderNames(path)).toEqual(folders);
  });
});

describe('localPathJoin', () => {
  it.each([
    ['Movies/Lanternfall.mkv', '/mnt/media', '/mnt/media/Movies/Lanternfall.mkv'],
    ['\\Movies\\Lanternfall.mkv', '/mnt/media', '/mnt/media/Movies/Lanternfall.mkv'],
    ['\\\\nas\\share\\Lanternfall.mkv', '/mnt/media', '/mnt/media/nas/share/Lanternfall.mkv'],
    ['Movies\\Lanternfall.mkv', 'E:\\Media', 'E:/Media/Movies/Lanternfall.mkv'],
    ['/data/Lanternfall.mkv', '/mnt/media', '/data/Lanternfall.mkv'],
    ['c:/data/Lanternfall.mkv', '/mnt/media', 'c:/data/Lanternfall.mkv'],
    ['Movies\\Lanternfall.mkv', null, 'Movies\\Lanternfall.mkv'],
    ['Movies\\Lanternfall.mkv', undefined, 'Movies\\Lanternfall.mkv'],
    ['Movies\\Lanternfall.mkv', '', 'Movies\\Lanternfall.mkv'],
  ])('%s in %s', (path, local, expected) => {
    expect(localPathJoin(path, local)).toBe(expected);
  });
});

describe('underLibraryRoot and rootRelativePath', () => {
  it.each([
    ['/media/movies/A/a.mkv', ['/media', '/media/movies'], '/media/movies', 'A/a.mkv'],
    ['/media/movies/a.mkv', ['/media/movies/'], '/media/movies/', 'a.mkv'],
    // Equal once normalised: the first wins.
    ['/media/tv/a.mkv', ['/media/tv/', '/media/tv'], '/media/tv/', 'a.mkv'],
    ['/a.mkv', ['/'], '/', 'a.mkv'],
    ['D:\\TV\\a.mkv', ['D:/TV/'], 'D:/TV/', 'a.mkv'],
    // A root ends at a separator, and letter case counts.
    ['/media/moviesX/a.mkv', ['/media/movies'], null, '/media/moviesX/a.mkv'],
    ['/media/movies', ['/media/movies'], null, '/media/movies'],
    ['d:\\tv\\a.mkv', ['D:\\TV'], null, 'd:\\tv\\a.mkv'],
    // Not under any root: the path comes back as it was, backslashes included.
    ['D:\\TV\\a.mkv', [], null, 'D:\\TV\\a.mkv'],
    ['D:\\TV\\a.mkv', null, null, 'D:\\TV\\a.mkv'],
  ])('%s in %j', (path, roots, root, relative) => {
    expect(underLibraryRoot(path, roots)).toBe(root);
    expect(rootRelativePath(path, roots)).toBe(relative);
  });
});

describe('pathLength', () => {
  it.each([
    ['Lanternfall.mkv', 15],
    ['Cafe\u0301.mkv', 8],
    ['Caf\u00e9.mkv', 8],
    ['\u212b.mkv', 5],
    ['\u{1d11e}.mkv', 6],
  ])('%j', (path, length) => {
    expect(pathLength(path)).toBe(length);
  });
});

describe('episodeNumbersFromFileName', () => {
  it.each([
    ['/tv/Copperline/Season 1/Copperline S01E01 Pilot.mkv', null, 'Copperline', 1, 1],
    // Two digits at most: S01E101 is episode 10.
    ['/tv/Copperline.S01E101.mkv', null, 'Copperline', 1, 10],
    ['/tv/copperline s1e5.mkv', null, 'copperline', 1, 5],
    ['/tv/Copperline__Harbour..S02E03.x264.mkv', null, 'Copperline Harbour', 2, 3],
    ['/tv/Copperline S001E01.mkv', null, 'Copperline S001E01', undefined, undefined],
    ['/tv/Copperline Pilot.mkv', null, 'Copperline Pilot', undefined, undefined],
    // The last dot-segment is taken for the extension, even when it holds the episode code.
    ['/tv/Copperline.S01E01', null, 'Copperline', undefined, undefined],
    // Only the file name counts, not its folders.
    ['/tv/Show.S09E09/Copperline.mkv', null, 'Copperline', undefined, undefined],
    // Nothing before the code: the title's text before " - ", then a fixed guess.
    ['/tv/S01E02.mkv', 'Copperline - Pilot', 'Copperline', 1, 2],
    ['/tv/S01E02.mkv', '  Pilot  ', 'Pilot', 1, 2],
    ['/tv/S01E02.mkv', null, 'Unknown Show', 1, 2],
    ['/tv/._S01E02.mkv', ' - Pilot', 'Unknown Show', 1, 2],
  ])('%s (title %j)', (path, title, showTitleGuess, season, index) => {
    const expected: Record<string, unknown> = { showTitleGuess };
    if (season !== undefined) Object.assign(expected, { season, index });
    expect(episodeNumbersFromFileName(path, title)).toEqual(expected);
  });
});
