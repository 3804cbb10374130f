import { describe, expect, it } from 'vitest';
import { localFolderFor, localPathOf, localRootOf, mappingsOfServer, readMappings } from './mappings';

const doc = (pathMappings: unknown) => ({ pathMappings });

describe('path mappings in the Preview', () => {
  it('reads only entries with the three texts; a platform other than "windows" keeps case', () => {
    const read = readMappings(
      doc([
        { server_id: 'a', plex_root: '/p', local_root: '/l', platform: 'WINDOWS' },
        { server_id: 'a', plex_root: '/q', local_root: '/m', platform: 7 },
        { server_id: 5, plex_root: '/p', local_root: '/l' },
        'nonsense',
      ]),
    );
    expect(read.map((m) => [m.plex_root, m.caseless])).toEqual([
      ['/p', true],
      ['/q', false],
    ]);
    expect(readMappings(doc('x'))).toEqual([]);
    expect(readMappings(null)).toEqual([]);
  });

  it('finds the local folder by the exact server id and the longest root', () => {
    const list = readMappings(
      doc([
        { server_id: 'srv', plex_root: '/data', local_root: '/mnt/data' },
        { server_id: 'http://srv:32400', plex_root: '/data/tv/', local_root: '/wrong' },
        { server_id: 'srv', plex_root: '\\data\\tv\\', local_root: '/mnt/tv' },
        { server_id: 'srv', plex_root: '/data/tv', local_root: '/mnt/tv-second' },
        { server_id: 'srv', plex_root: '', local_root: '/empty' },
      ]),
    );
    expect(localFolderFor(list, 'srv', ['/data/tv', '/data'])).toBe('/mnt/tv');
    expect(localFolderFor(list, 'srv', ['/elsewhere'])).toBeNull();
    expect(localFolderFor(list, 'other', ['/data'])).toBeNull();
  });

  it('resolves a server path as the renaming engine does', () => {
    const list = mappingsOfServer(
      readMappings(
        doc([
          { server_id: 'nas', plex_root: '/data', local_root: '/mnt/all' },
          { server_id: 'http://nas:32400', plex_root: '/data/tv', local_root: '/mnt/tv/' },
          { server_id: 'nas:32400', plex_root: '/data/tv/x', local_root: '/not-selected' },
          { server_id: 'nas', plex_root: 'D:/MEDIA', local_root: '/mnt/win', platform: 'windows' },
        ]),
      ),
      'nas',
    );
    expect(list.map((m) => m.local_root)).toEqual(['/mnt/all', '/mnt/tv/', '/mnt/win']);
    expect(localPathOf('/data/tv/x/Show//S01E01.mkv', list)).toBe('/mnt/tv/x/Show/S01E01.mkv');
    expect(localPathOf('/data/film.mkv', list)).toBe('/mnt/all/film.mkv');
    expect(localPathOf('d:\\media\\a.mkv', list)).toBe('/mnt/win/a.mkv');
    // Already local, or resolved by nothing: as given.
    expect(localPathOf('/mnt/all/film.mkv', list)).toBe('/mnt/all/film.mkv');
    expect(localPathOf('/datax/film.mkv', list)).toBe('/datax/film.mkv');
    expect(localRootOf('/mnt/tv/x/a.mkv', list)).toBe('/mnt/tv/');
    expect(localRootOf('/elsewhere/a.mkv', list)).toBeNull();
  });
});
