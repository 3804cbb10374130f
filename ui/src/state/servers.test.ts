import { describe, expect, it } from 'vitest';
import type { PlexServerDto, ScanResult } from '../ipc';
import {
  documentList,
  hintAddress,
  keepOrFirst,
  mergeServers,
  readSessionList,
  scanHosts,
  scannedServers,
  scanPort,
  scanRunId,
  typedEntry,
  upsertRow,
} from './servers';
import { memoryStorage } from '../testing/mount';

const srv = (address: string, name = address): PlexServerDto => ({
  name,
  address,
  machineIdentifier: null,
  owned: null,
});

function session(entries: Record<string, string>) {
  const s = memoryStorage(entries);
  return { ...s, removeItem: (k: string) => void s.data.delete(k) };
}

describe('the server list', () => {
  it('keeps the first entry of an address compared case-insensitively, older entries first', () => {
    const merged = mergeServers(
      [srv('http://a:32400', 'A'), srv('HTTP://A:32400', 'A again')],
      [srv('http://b:32400', 'B'), srv('http://A:32400', 'A third'), srv('http://c:32400')],
    );
    expect(merged.map((s) => s.name)).toEqual(['A', 'B', 'http://c:32400']);
  });

  it('keeps the selected address while it is listed, else takes the first entry', () => {
    const list = [srv('http://a:32400'), srv('http://b:32400')];
    expect(keepOrFirst(list, 'HTTP://B:32400')).toBe('http://b:32400');
    expect(keepOrFirst(list, 'http://gone:32400')).toBe('http://a:32400');
    expect(keepOrFirst(list, null)).toBe('http://a:32400');
    expect(keepOrFirst([], 'http://a:32400')).toBeNull();
  });
});

describe('the typed server', () => {
  it.each([
    ['10.0.0.5', 'http://10.0.0.5:32400'],
    ['10.0.0.5:8080', 'http://10.0.0.5:8080'],
    ['10.0.0.5/', 'http://10.0.0.5:32400'],
    ['https://10.0.0.7:8443/', 'https://10.0.0.7:8443/'],
    ['Media-Box', 'http://Media-Box:32400'],
  ])('discovery lists %j as %j', (typed, address) => {
    expect(hintAddress(typed)).toBe(address);
  });

  const den = srv('http://127.0.0.1:32400', 'Den');
  const local = srv('http://localhost:32400', 'Local Plex');
  // Typed text, the list discovery answered, the entry that stands for the typed server.
  it.each<[string, PlexServerDto[], string | null]>([
    // The same host under another scheme or port is another server.
    [
      'https://127.0.0.1:32400',
      [den, local, srv('https://127.0.0.1:32400', 'Plex (127.0.0.1)')],
      'https://127.0.0.1:32400',
    ],
    ['https://127.0.0.1:32400', [den, local], null],
    ['127.0.0.1:32401', [den, srv('http://127.0.0.1:32401')], 'http://127.0.0.1:32401'],
    ['127.0.0.1:32401', [den], null],
    ['http://127.0.0.1:32400', [srv('https://127.0.0.1:32400')], null],
    // A bare host is the server port over http: the discovered entry of that address is it.
    ['127.0.0.1', [local, den], 'http://127.0.0.1:32400'],
    // Nothing answered at the typed address: none, not the first entry.
    ['127.0.0.9', [den, local], null],
    // A host that is the start of another is not that one.
    ['127.0.0.5', [srv('http://127.0.0.50:32400'), srv('http://127.0.0.5:32400')], 'http://127.0.0.5:32400'],
    ['127.0.0', [srv('http://127.0.0.1:32400')], null],
    // Letter case, default ports, a trailing slash or a path are the usual URL forms of one server.
    ['http://NAS.lan', [srv('http://nas.lan:80/')], 'http://nas.lan:80/'],
    ['https://nas.lan:443', [srv('https://NAS.LAN/web')], 'https://NAS.LAN/web'],
    ['nas.lan/', [srv('http://nas.lan:32400/')], 'http://nas.lan:32400/'],
    ['nas.lan', [srv('http://nas.lan')], null],
  ])('typed %j against %j is %j', (typed, listed, address) => {
    expect(typedEntry(listed, typed)?.address ?? null).toBe(address);
  });
});

describe('the Advanced Scan fields', () => {
  it.each([
    ['', 32400],
    ['   ', 32400],
    ['0', 32400],
    ['70000', 32400],
    ['-1', 32400],
    ['abc', 32400],
    [' 8080 ', 8080],
    ['8080x', 8080],
    ['65535', 65535],
    ['1', 1],
  ])('port text %j scans port %i', (text, port) => {
    expect(scanPort(text)).toBe(port);
  });

  it('splits hosts at runs of commas and white space; nothing typed gives no list', () => {
    expect(scanHosts('10.0.0.2, 10.0.0.3  10.0.0.4')).toEqual(['10.0.0.2', '10.0.0.3', '10.0.0.4']);
    expect(scanHosts(' ,10.0.0.2,,\t10.0.0.3\n')).toEqual(['10.0.0.2', '10.0.0.3']);
    expect(scanHosts('   ')).toBeNull();
    expect(scanHosts('')).toBeNull();
  });

  it('makes a run id from the time and the hex digits of a random fraction', () => {
    expect(scanRunId(1700000000123, 0.5)).toBe('1700000000123-8');
    expect(scanRunId(5, 0.75)).toBe('5-c');
    expect(scanRunId(5, 0)).toBe('5-');
    expect(scanRunId()).toMatch(/^\d+-[0-9a-f]*$/);
  });

  it('replaces a progress row of the same host and appends new ones', () => {
    const row = (ip: string, reachable: boolean): ScanResult => ({
      ip,
      address: `http://${ip}:32400`,
      reachable,
      is_plex: false,
      name: null,
      details: null,
    });
    const rows = upsertRow(upsertRow([], row('a', false)), row('b', false));
    expect(upsertRow(rows, row('a', true))).toEqual([row('a', true), row('b', false)]);
  });

  it('lists the rows that found a server, naming a nameless one after its host', () => {
    const rows: ScanResult[] = [
      { ip: '10.0.0.2', address: 'http://10.0.0.2:32400', reachable: true, is_plex: true, name: 'Den', details: null },
      { ip: '10.0.0.3', address: 'https://10.0.0.3:32400', reachable: true, is_plex: true, name: '', details: null },
      { ip: '10.0.0.4', address: 'http://10.0.0.4:32400', reachable: true, is_plex: true, name: null, details: null },
      {
        ip: '10.0.0.5',
        address: 'http://10.0.0.5:32400',
        reachable: true,
        is_plex: false,
        name: null,
        details: 'HTTP 404',
      },
      { ip: '10.0.0.6', address: 'http://10.0.0.6:32400', reachable: false, is_plex: true, name: 'Odd', details: null },
    ];
    expect(scannedServers(rows)).toEqual([
      { name: 'Den', address: 'http://10.0.0.2:32400' },
      { name: 'Plex (10.0.0.3)', address: 'https://10.0.0.3:32400' },
      { name: 'Plex (10.0.0.4)', address: 'http://10.0.0.4:32400' },
    ]);
  });
});

describe('the kept list', () => {
  const list = [srv('http://a:32400'), srv('http://b:32400')];

  it('restores from session storage only a non-empty JSON list', () => {
    const cases: Array<[Record<string, string>, ReturnType<typeof readSessionList>]> = [
      [
        { discoveredServers: JSON.stringify(list), selectedServerAddress: 'HTTP://B:32400' },
        { servers: list, selected: 'http://b:32400' },
      ],
      [{ discoveredServers: JSON.stringify(list) }, { servers: list, selected: 'http://a:32400' }],
      [
        { discoveredServers: JSON.stringify(list), selectedServerAddress: 'http://c' },
        { servers: list, selected: 'http://a:32400' },
      ],
      [{ discoveredServers: '[]' }, null],
      [{ discoveredServers: '{"a":1}' }, null],
      [{ discoveredServers: 'not json' }, null],
      [{}, null],
    ];
    for (const [entries, expected] of cases) expect(readSessionList(session(entries))).toEqual(expected);
    expect(readSessionList(null)).toBeNull();
  });

  it('restores from the settings document only a non-empty list', () => {
    expect(documentList({ discovery: { servers: list, lastSelectedAddress: 'http://B:32400' } })).toEqual({
      servers: list,
      selected: 'http://b:32400',
    });
    expect(documentList({ discovery: { servers: list, lastSelectedAddress: null } })?.selected).toBe('http://a:32400');
    for (const doc of [
      null,
      5,
      {},
      { discovery: null },
      { discovery: { servers: [] } },
      { discovery: { servers: 'x' } },
    ]) {
      expect(documentList(doc)).toBeNull();
    }
  });
});
