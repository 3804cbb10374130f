import { describe, expect, it } from 'vitest';
import {
  dialogRoots,
  hasDotSegment,
  rowLocalRoot,
  mappedStatus,
  mappingsToSave,
  serverId,
  storedLocalRoots,
  testMark,
  toLibraries,
  toLibrary,
} from './records';

const server = (address: string, machineIdentifier: string | null = null) => ({ address, machineIdentifier });

describe('serverId', () => {
  it.each([
    ['machine identifier, trimmed', server('http://nas:32400', '  abc123 \n'), 'abc123'],
    ['blank identifier falls back to the address', server('http://Nas:32400', '   '), 'nas'],
    ['http host lower-cased, port and slash dropped', server('http://MyNas:32400/'), 'mynas'],
    ['https host', server('https://Media.Example.org:443/web'), 'media.example.org'],
    ['IPv6 host keeps its brackets', server('http://[FE80::1]:32400'), '[fe80::1]'],
    ['IPv4 host', server('http://10.0.0.5:32400'), '10.0.0.5'],
    ['no scheme, digit first: does not parse, cut at the colon', server('10.0.0.5:32400'), '10.0.0.5'],
    ['parses with the scheme "nas" and no host: whole address', server('nas:32400'), 'nas:32400'],
    ['file URL without host: whole address', server('file:///srv/media'), 'file:///srv/media'],
    ['unparsable with http:// prefix', server('http://bad host:1'), 'bad host'],
    ['unparsable with https:// prefix and no colon', server('https://[oops'), '[oops'],
    ['upper-case scheme prefix is not stripped', server('HTTP://[x:1'), 'HTTP'],
    ['cut leaves nothing: whole address', server(':32400'), ':32400'],
    ['empty address, no identifier', server(''), ''],
    ['missing address', { address: undefined as unknown as string, machineIdentifier: null }, ''],
  ])('%s', (_name, input, expected) => {
    expect(serverId(input)).toBe(expected);
  });
});

describe('library entries', () => {
  it('turns key, type and title into text and keeps only a list of roots', () => {
    expect(toLibrary({ key: 7, type: 'show', title: 'TV', roots: ['/tv', 5, '/tv2'] })).toEqual({
      key: '7',
      type: 'show',
      title: 'TV',
      roots: ['/tv', '/tv2'],
    });
    expect(toLibrary({ key: '1', type: 'movie', title: 'Films', roots: '/films' }).roots).toEqual([]);
    expect(toLibrary({ key: '1', type: 'movie', title: 'Films' }).roots).toEqual([]);
    expect(toLibrary(null)).toEqual({ key: '', type: '', title: '', roots: [] });
    expect(toLibraries(null)).toEqual([]);
    expect(toLibraries({ not: 'a list' })).toEqual([]);
  });
});

describe('mappedStatus', () => {
  const lib = (key: string, roots: string[]) => ({ key, type: 'show', title: key, roots });
  const map = (server_id: string, plex_root: string) => ({ server_id, plex_root, local_root: '/mnt/x' });

  it.each([
    ['exact root of this server', [lib('1', ['/data/tv'])], [map('srv', '/data/tv')], { 1: true }],
    ['no roots: never mapped', [lib('1', [])], [map('srv', '')], { 1: false }],
    ['trailing slash is another folder', [lib('1', ['/data/tv'])], [map('srv', '/data/tv/')], { 1: false }],
    ['letter case counts', [lib('1', ['/data/TV'])], [map('srv', '/data/tv')], { 1: false }],
    ['surrounding spaces count', [lib('1', ['/data/tv'])], [map('srv', ' /data/tv')], { 1: false }],
    ['another server id form', [lib('1', ['/data/tv'])], [map('http://srv:32400', '/data/tv')], { 1: false }],
    ['server id case counts', [lib('1', ['/data/tv'])], [map('SRV', '/data/tv')], { 1: false }],
    ['any one of several roots', [lib('1', ['/a', '/b', '/c'])], [map('srv', '/b')], { 1: true }],
    [
      'each library on its own',
      [lib('1', ['/a']), lib('2', ['/b'])],
      [map('srv', '/b'), 'junk', { server_id: 'srv' }, null],
      { 1: false, 2: true },
    ],
  ])('%s', (_name, libraries, mappings, expected) => {
    expect(mappedStatus(libraries, mappings, 'srv')).toEqual(expected);
  });
});

describe('the dialog rows', () => {
  it('lists each root once, in library and root order', () => {
    const libs = [
      { key: '1', type: 'show', title: 'A', roots: ['/x', '/y'] },
      { key: '2', type: 'movie', title: 'B', roots: ['/y', '/z'] },
    ];
    expect(dialogRoots(libs)).toEqual(['/x', '/y', '/z']);
  });

  it('fills each root from the first entry of exactly this server', () => {
    const stored = [
      { server_id: 'other', plex_root: '/x', local_root: '/wrong' },
      { server_id: 'srv', plex_root: '/x', local_root: ' /mnt/x ' },
      { server_id: 'srv', plex_root: '/x', local_root: '/second' },
      { server_id: 'srv', plex_root: '/y/', local_root: '/slash' },
    ];
    expect(storedLocalRoots(['/x', '/y'], stored, 'srv')).toEqual({ '/x': ' /mnt/x ', '/y': '' });
  });
});

describe('mappingsToSave', () => {
  const entry = (server_id: string, plex_root: string, local_root: string, extra = {}) => ({
    server_id,
    plex_root,
    local_root,
    ...extra,
  });

  it.each([
    [
      "replaces this server's roots, keeps the rest in order, appends in root order",
      [
        entry('other', '/x', '/o1'),
        entry('srv', '/x', '/old-x'),
        entry('srv', '/keep', '/k', { platform: 'linux' }),
        entry('http://srv:32400', '/x', '/address-form'),
        entry('srv', '/y', '/old-y'),
      ],
      ['/x', '/y'],
      { '/x': '/new-x', '/y': '/new-y' },
      [
        entry('other', '/x', '/o1'),
        entry('srv', '/keep', '/k', { platform: 'linux' }),
        entry('http://srv:32400', '/x', '/address-form'),
        { server_id: 'srv', plex_root: '/x', local_root: '/new-x' },
        { server_id: 'srv', plex_root: '/y', local_root: '/new-y' },
      ],
    ],
    [
      'a cleared or blank row removes the mapping and adds none',
      [entry('srv', '/x', '/old-x'), entry('srv', '/y', '/old-y')],
      ['/x', '/y'],
      { '/x': '', '/y': '   ' },
      [],
    ],
    [
      'surrounding spaces are stored as typed',
      [],
      ['/x'],
      { '/x': '  /mnt/with spaces  ' },
      [{ server_id: 'srv', plex_root: '/x', local_root: '  /mnt/with spaces  ' }],
    ],
    [
      "one library's save leaves the server's other libraries alone",
      [entry('srv', '/movies', '/m'), entry('srv', '/tv', '/t')],
      ['/tv'],
      { '/tv': '/t2' },
      [entry('srv', '/movies', '/m'), { server_id: 'srv', plex_root: '/tv', local_root: '/t2' }],
    ],
    [
      'entries of another shape stay where they were',
      ['junk', null, { server_id: 'srv' }, entry('srv', '/x', '/old')],
      ['/x'],
      { '/x': '/new' },
      ['junk', null, { server_id: 'srv' }, { server_id: 'srv', plex_root: '/x', local_root: '/new' }],
    ],
  ])('%s', (_name, stored, roots, locals, expected) => {
    // Written as JSON: exactly these members in this order, no `platform` of our own.
    expect(JSON.stringify(mappingsToSave(stored, 'srv', roots, locals))).toBe(JSON.stringify(expected));
  });
});

describe('testMark', () => {
  it.each([
    [{ ok: true, exists: true, writable: true, details: '' }, 'OK'],
    [{ ok: false, exists: false, writable: false, details: 'local_root does not exist' }, 'Missing'],
    [{ ok: false, exists: true, writable: false, details: '' }, 'Read-only'],
    // There, but not usable as a folder: the details say why.
    [{ ok: false, exists: true, writable: true, details: 'local_root is not a folder' }, 'Missing'],
    [{ ok: false, exists: true, writable: false, details: 'local_root is not a folder' }, 'Missing'],
    [{ ok: false, exists: true, writable: true, details: '' }, null],
  ])('%j gives %s', (result, mark) => {
    expect(testMark(result)).toBe(mark);
  });
});

describe("a row's local folder", () => {
  it.each([
    [' /mnt/tv ', false, '/mnt/tv'],
    ['\t/mnt/tv\n', false, '/mnt/tv'],
    ['   ', false, ''],
    // Picked in the chooser or stored before: a folder whose name ends in a space stays that folder.
    ['/mnt/tv ', true, '/mnt/tv '],
  ])('%j (exact: %s) stands for %j', (value, exact, want) => {
    expect(rowLocalRoot(value, exact)).toBe(want);
  });

  it.each([
    ['/mnt/Movies/../Music', true],
    ['/mnt/./Movies', true],
    ['/mnt/Movies/..', true],
    ['..', true],
    ['C:\\Media\\..\\TV', true],
    ['/mnt/..Movies', false],
    ['/mnt/Movies.', false],
    ['/mnt/...', false],
    ['', false],
  ])('%j has a dot segment: %s', (path, want) => {
    expect(hasDotSegment(path)).toBe(want);
  });
});
