import { afterEach, describe, expect, it } from 'vitest';
import { resetTransport, setTransport } from '../../ipc';
import {
  DEFAULT_SETTINGS,
  SETTINGS_KEY,
  SettingsStore,
  deepMerge,
  loadLocalSettings,
  pageSize,
  upsertManualFix,
  type ManualFix,
  type UiSettings,
} from './index';

type Call = { cmd: string; args: Record<string, unknown> };

// A backend that answers get_settings with `doc` (or rejects with `fail`) and records calls.
function backend(doc: unknown, { fail, failSave }: { fail?: string; failSave?: boolean } = {}) {
  const calls: Call[] = [];
  setTransport({
    call(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === 'get_settings') return fail ? Promise.reject(fail) : Promise.resolve(doc);
      if (cmd === 'save_settings' && failSave) return Promise.reject('disk full');
      return Promise.resolve(null);
    },
  });
  return calls;
}

function memoryStorage(initial?: string | null, { readFails = false, writeFails = false } = {}) {
  const data = new Map<string, string>();
  if (initial !== undefined && initial !== null) data.set(SETTINGS_KEY, initial);
  return {
    data,
    getItem(key: string) {
      if (readFails) throw new Error('SecurityError');
      return data.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      if (writeFails) throw new Error('QuotaExceededError');
      data.set(key, value);
    },
  };
}

// The defaults with some members replaced, written as path → value.
function defaultsWith(changes: Record<string, unknown> = {}): UiSettings {
  const out = JSON.parse(JSON.stringify(DEFAULT_SETTINGS));
  for (const [path, value] of Object.entries(changes)) {
    const keys = path.split('.');
    let at = out;
    for (const k of keys.slice(0, -1)) at = at[k];
    at[keys[keys.length - 1]] = value;
  }
  return out;
}

const threeParsers = [
  { id: 'extended', name: 'Extended Edition', category: 'content', enabled: false },
  { id: 'imax', name: 'IMAX Edition', category: 'technical', enabled: true },
  { id: 'odd', name: 'Odd', category: 'other', enabled: true },
];

const fix = (ratingKey: string, createdAt = 1): ManualFix => ({
  ratingKey,
  mediaType: 'movie',
  overrides: { title: `T${ratingKey}` },
  createdAt,
});

afterEach(() => resetTransport());

describe('defaults', () => {
  it('hold the 24 edition parsers in order, content on and technical off', () => {
    const parsers = DEFAULT_SETTINGS.movies.editions.parsers;
    expect(parsers.map((p) => p.id)).toEqual([
      'directors-cut',
      'extended',
      'unrated',
      'theatrical',
      'remastered',
      'special',
      'collectors',
      'deluxe',
      'anniversary',
      'ultimate',
      'diamond',
      'platinum',
      'gold',
      'silver',
      'steelbook',
      'criterion',
      'imax',
      '4k',
      'hdr',
      'atmos',
      'bluray',
      'dvd',
      'web',
      'hdtv',
    ]);
    expect(parsers.slice(0, 16).every((p) => p.category === 'content' && p.enabled)).toBe(true);
    expect(parsers.slice(16).every((p) => p.category === 'technical' && !p.enabled)).toBe(true);
    expect(parsers.find((p) => p.id === 'atmos')!.name).toBe('Dolby Atmos Edition');
    expect(parsers.find((p) => p.id === 'collectors')!.name).toBe("Collector's Edition");
  });

  it('hold the three templates and the values other parts read', () => {
    expect(DEFAULT_SETTINGS.templates).toEqual({
      movie: '{title}[ ({year})]{ext}',
      episode: '{showTitle} - S{season:02}E{episode:02} - {title}{ext}',
      music: '{artist}/{album}/{trackNumber:02} - {track}{ext}',
    });
    expect(DEFAULT_SETTINGS.general.theme).toBe('dark');
    expect(DEFAULT_SETTINGS.general.authPersistence).toBe('secure');
    expect(DEFAULT_SETTINGS.general.pagination).toEqual({
      defaultMovieLimit: 200,
      defaultShowLimit: 20,
      defaultMusicLimit: 200,
    });
    expect(DEFAULT_SETTINGS.misc.characterReplacement).toEqual({
      separators: '-',
      quotes: "'",
      wildcards: '-',
      brackets: '()',
      general: '-',
    });
    expect(Object.keys(DEFAULT_SETTINGS)).toEqual([
      'general',
      'movies',
      'tv',
      'music',
      'misc',
      'templates',
      'manualFixes',
    ]);
    expect(DEFAULT_SETTINGS.manualFixes).toEqual([]);
  });

  it('cannot be changed in place', () => {
    expect(() => {
      (DEFAULT_SETTINGS.general as { theme: string }).theme = 'light';
    }).toThrow(TypeError);
    expect(() => DEFAULT_SETTINGS.manualFixes.push(fix('1'))).toThrow(TypeError);
  });
});

describe('deep merge', () => {
  it.each([
    ['objects merge member by member', { a: { x: 1, y: 2 }, b: 1 }, { a: { y: 3 } }, { a: { x: 1, y: 3 }, b: 1 }],
    ['lists replace whole', { l: [1, 2, 3] }, { l: [9] }, { l: [9] }],
    [
      'null, false, 0 and "" replace',
      { a: { x: 1 }, b: true, c: 5, d: 'x' },
      { a: null, b: false, c: 0, d: '' },
      { a: null, b: false, c: 0, d: '' },
    ],
    ['an object over a scalar starts empty', { a: 5 }, { a: { x: 1 } }, { a: { x: 1 } }],
    ['a base that is no object counts as empty', null, { a: 1 }, { a: 1 }],
    ['an incoming list brings nothing', { a: 1 }, [7, 8], { a: 1 }],
    ['an incoming scalar brings nothing', { a: 1 }, 'text', { a: 1 }],
  ])('%s', (_, base, incoming, expected) => {
    expect(deepMerge(base, incoming)).toEqual(expected);
  });

  it('skips __proto__, constructor and prototype at every level', () => {
    const incoming = JSON.parse(
      '{"__proto__":{"polluted":1},"constructor":{"prototype":{"polluted":2}},"g":{"__proto__":{"polluted":3},"prototype":1,"ok":true}}',
    );
    const merged = deepMerge({ g: { keep: 1 } }, incoming);
    expect(merged).toEqual({ g: { keep: 1, ok: true } });
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(merged.g)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(merged)).toEqual(['g']);
  });

  it('leaves both inputs unchanged', () => {
    const base = { a: { x: 1 } };
    const incoming = { a: { y: 2 } };
    deepMerge(base, incoming);
    expect(base).toEqual({ a: { x: 1 } });
    expect(incoming).toEqual({ a: { y: 2 } });
  });
});

describe('loading the local copy', () => {
  it.each<[string, string | null, Record<string, unknown>]>([
    ['no copy', null, {}],
    ['an empty copy', '', {}],
    ['text that is not JSON', 'light', {}],
    ['a broken object', '{"general":', {}],
    ['a list', '[1, 2]', {}],
    ['only the theme', '  {"general":{"theme":"light"}}', { 'general.theme': 'light' }],
    ['a null theme stays null', '{"general":{"theme":null}}', { 'general.theme': null }],
    ['a text where a boolean belongs stays', '{"tv":{"seasonFolders":"yes"}}', { 'tv.seasonFolders': 'yes' }],
    [
      'its manual fixes replace the empty list',
      JSON.stringify({ manualFixes: [fix('7')] }),
      { manualFixes: [fix('7')] },
    ],
    [
      'three parsers stay three',
      JSON.stringify({ movies: { editions: { parsers: threeParsers } } }),
      { 'movies.editions.parsers': threeParsers },
    ],
    ['a null group reads as its default', '{"general":null}', {}],
    [
      'groups stored as a scalar or a list read as their default',
      '{"general":5,"movies":[1],"templates":"x","misc":true}',
      {},
    ],
    [
      'a nested group stored as null reads as its default',
      '{"general":{"pagination":null,"theme":"light"}}',
      { 'general.theme': 'light' },
    ],
    [
      'lists stored as something else read as their default',
      '{"manualFixes":{"a":1},"movies":{"editions":{"parsers":null}}}',
      {},
    ],
  ])('%s', (_, text, changes) => {
    expect(loadLocalSettings(memoryStorage(text))).toEqual(defaultsWith(changes));
  });

  it('uses the defaults when storage cannot be read, or there is none', () => {
    expect(loadLocalSettings(memoryStorage('{"general":{"theme":"light"}}', { readFails: true }))).toBe(
      DEFAULT_SETTINGS,
    );
    expect(loadLocalSettings(null)).toBe(DEFAULT_SETTINGS);
  });
});

describe('the store', () => {
  it("merges the document's ui member once, writes it locally, and leaves the version alone", async () => {
    const calls = backend({
      ui: { general: { theme: 'light' }, movies: { editions: { parsers: threeParsers } } },
      discovery: {},
    });
    const storage = memoryStorage('{"general":{"authPersistence":"file"}}');
    const store = new SettingsStore(storage);
    let notified = 0;
    store.subscribe(() => notified++);
    expect(store.settings.general.authPersistence).toBe('file');
    await store.mergeDocument();
    await store.mergeDocument();
    const expected = defaultsWith({
      'general.theme': 'light',
      'general.authPersistence': 'file',
      'movies.editions.parsers': threeParsers,
    });
    expect(store.settings).toEqual(expected);
    expect(JSON.parse(storage.data.get(SETTINGS_KEY)!)).toEqual(expected);
    expect(store.version).toBe(0);
    expect(notified).toBe(1);
    expect(calls).toEqual([{ cmd: 'get_settings', args: {} }]);
  });

  it.each<[string, unknown, string | undefined]>([
    ['an empty document', {}, undefined],
    ['a null ui', { ui: null }, undefined],
    ['a zero ui', { ui: 0 }, undefined],
    ['an empty-text ui', { ui: '' }, undefined],
    ['a document that is a list', [1], undefined],
    ['a failed read', null, 'Failed to parse settings.json: EOF while parsing an object at line 1 column 1'],
  ])('keeps the local settings after %s', async (_, doc, fail) => {
    backend(doc, { fail });
    const storage = memoryStorage('{"general":{"theme":"light"}}');
    const store = new SettingsStore(storage);
    const before = store.settings;
    await store.mergeDocument();
    expect(store.settings).toBe(before);
    expect(storage.data.get(SETTINGS_KEY)).toBe('{"general":{"theme":"light"}}');
  });

  it('reads a document whose ui.general is null with the general defaults', async () => {
    backend({ ui: { general: null, tv: { ids: 'none' } } });
    const store = new SettingsStore(memoryStorage(null));
    await store.mergeDocument();
    expect(store.settings).toEqual(defaultsWith({ 'tv.ids': 'none' }));
  });

  it('updates: replaces the object, counts, writes locally and sends save_settings without waiting', async () => {
    const calls = backend({});
    const storage = memoryStorage(null);
    const store = new SettingsStore(storage);
    const first = { ...store.settings, general: { ...store.settings.general, theme: 'light' as const } };
    store.update(first);
    expect(store.settings).toBe(first);
    expect(store.version).toBe(1);
    expect(JSON.parse(storage.data.get(SETTINGS_KEY)!)).toEqual(first);
    const second = { ...first, tv: { ...first.tv, seasonFolders: false } };
    store.update(second);
    expect(store.version).toBe(2);
    expect(calls).toEqual([
      { cmd: 'save_settings', args: { settings: { ui: first } } },
      { cmd: 'save_settings', args: { settings: { ui: second } } },
    ]);
  });

  it("tells a failed save once until a save goes through, and answers each save's outcome", async () => {
    backend({}, { failSave: true });
    const alerts: string[] = [];
    const store = new SettingsStore(memoryStorage(null), (m) => alerts.push(m));
    expect(await store.update(store.settings)).toBe('disk full');
    expect(await store.update(store.settings)).toBe('disk full');
    expect(alerts).toEqual(['Failed to save settings: disk full']);
    // A caller that tells the failure itself.
    expect(await store.update(store.settings, { report: false })).toBe('disk full');
    backend({});
    expect(await store.update(store.settings)).toBe(null);
    backend({}, { failSave: true });
    await store.update(store.settings);
    expect(alerts).toHaveLength(2);
  });

  it('updates while saving fails, storage refuses writes, or the update holds a null group', async () => {
    backend({}, { failSave: true });
    const storage = memoryStorage(null, { writeFails: true });
    const store = new SettingsStore(storage);
    const next = { ...store.settings, music: null } as unknown as UiSettings;
    store.update(next);
    await Promise.resolve();
    expect(store.version).toBe(1);
    expect(store.settings.music).toEqual(DEFAULT_SETTINGS.music);
    expect(storage.data.size).toBe(0);
  });

  it('does not count the document merge as an update, after or before one', async () => {
    backend({ ui: { general: { theme: 'light' } } });
    const store = new SettingsStore(memoryStorage(null));
    store.update({ ...store.settings, music: { ...store.settings.music, formatAAT: false } });
    await store.mergeDocument();
    expect(store.version).toBe(1);
    expect(store.settings.music.formatAAT).toBe(false);
    expect(store.settings.general.theme).toBe('light');
  });
});

describe('manual-fix upsert', () => {
  const base = (list: unknown) => ({ ...DEFAULT_SETTINGS, manualFixes: list as ManualFix[] });
  it.each<[string, unknown, ManualFix, unknown[]]>([
    ['appends a new key', [fix('1'), fix('2')], fix('3', 0), [fix('1'), fix('2'), fix('3', 99)]],
    [
      'replaces an existing key in place',
      [fix('1'), fix('2'), fix('3')],
      { ...fix('2', 0), overrides: { year: 1999 } },
      [fix('1'), { ...fix('2', 99), overrides: { year: 1999 } }, fix('3')],
    ],
    [
      'collapses a key that an import holds twice',
      [fix('2'), fix('1'), fix('2')],
      fix('2', 0),
      [fix('2', 99), fix('1')],
    ],
    ['starts a list when there is none', null, fix('1', 0), [fix('1', 99)]],
    ['passes odd entries by', [null, 5, fix('1')], fix('1', 0), [null, 5, fix('1', 99)]],
  ])('%s', (_, list, given, expected) => {
    const settings = base(list);
    const next = upsertManualFix(settings, given, 99);
    expect(next.manualFixes).toEqual(expected);
    expect(next).not.toBe(settings);
    expect(next.general).toBe(settings.general);
    expect(settings.manualFixes).toEqual(list);
  });
});

describe('page sizes', () => {
  it.each([
    [20, 20],
    [1, 1],
    [0, 200],
    [-5, 200],
    [2.5, 200],
    ['50', 200],
    [null, 200],
    [undefined, 200],
    [Number.NaN, 200],
    [Number.POSITIVE_INFINITY, 200],
  ])('%j counts as %j', (value, expected) => {
    expect(pageSize(value)).toBe(expected);
  });
});
