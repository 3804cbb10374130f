import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, type UiSettings } from '../../state/settings';
import { defaultsWith } from '../../testing/settings';
import { clampOffset, dragBounds } from './drag';
import { fileHandlingResults, safetyResults } from './examples';
import { bundleTarget, diagnosticBundleName } from './GeneralTab';
import { limitFromText } from './layout';
import { LAST_TAB_KEY, readLastTab, withMember } from './tabs';
import { exportText, importedSettings } from './transfer';

const texts = (results: { text: string; tone: string }[]) => results.map((r) => [r.text, r.tone]);

describe('the Safety & Processing Preview results', () => {
  it('read as the defaults promise', () => {
    expect(texts(safetyResults(DEFAULT_SETTINGS))).toEqual([
      ['🟩 GOOD', 'good'],
      ['🟥 ERROR (reserved name)', 'error'],
      ['🟩 GOOD (Unicode kept)', 'good'],
      ['⏭️ WARNING (skipped)', 'warning'],
    ]);
  });

  it.each<[string, Record<string, unknown>, number, [string, string]]>([
    ['path length check off', { 'general.safety.pathLengthCheck': false }, 0, ['🟩 GOOD', 'good']],
    ['reserved names check off', { 'general.safety.reservedNamesCheck': false }, 1, ['🟩 GOOD', 'good']],
    ['reserved names check not a boolean', { 'general.safety.reservedNamesCheck': 'yes' }, 1, ['🟩 GOOD', 'good']],
    ['ASCII only', { 'general.encoding.mode': 'ascii' }, 2, ['🟥 ERROR (non-ASCII)', 'error']],
    ['transliterate', { 'general.encoding.mode': 'transliterate' }, 2, ['🟨 WARNING (transliterated)', 'warning']],
    ['an unknown mode', { 'general.encoding.mode': 'klingon' }, 2, ['🟩 GOOD (Unicode kept)', 'good']],
    ['overwrite', { 'general.conflictHandling': 'overwrite' }, 3, ['🔄 WARNING (overwritten)', 'warning']],
    ['suffix', { 'general.conflictHandling': 'suffix2' }, 3, ['🔢 WARNING (renamed)', 'warning']],
    ['an unknown conflict choice', { 'general.conflictHandling': null }, 3, ['🔢 WARNING (renamed)', 'warning']],
  ])('%s', (_, changes, row, expected) => {
    expect(texts(safetyResults(defaultsWith(changes)))[row]).toEqual(expected);
  });
});

describe('the File Handling Preview results', () => {
  it('read as the defaults promise', () => {
    expect(texts(fileHandlingResults(DEFAULT_SETTINGS))).toEqual([
      ['✅ Left in place', 'good'],
      ['⏭️ WARNING (skipped)', 'warning'],
      ['⏭️ WARNING (skipped)', 'warning'],
      ['🟥 ERROR (reserved)', 'error'],
    ]);
  });

  it.each<[string, Record<string, unknown>, Array<[string, string]>]>([
    ['move to Unmatched/', { 'misc.unmatchedHandling': 'move_unmatched' }, [['📁 WARNING (moved)', 'warning']]],
    ['move to Extras/', { 'misc.unmatchedHandling': 'move_extras' }, [['📁 WARNING (moved)', 'warning']]],
    ['delete unmatched', { 'misc.unmatchedHandling': 'delete' }, [['🗑️ WARNING (deleted)', 'warning']]],
    ['an unmatched value outside the choices', { 'misc.unmatchedHandling': 'toString' }, [['', 'good']]],
    [
      'non-media moved',
      { 'misc.nonMediaHandling': 'move_extras' },
      [
        ['✅ Left in place', 'good'],
        ['📁 WARNING (moved)', 'warning'],
        ['📁 WARNING (moved)', 'warning'],
      ],
    ],
    [
      'non-media deleted',
      { 'misc.nonMediaHandling': 'delete' },
      [
        ['✅ Left in place', 'good'],
        ['🗑️ WARNING (deleted)', 'warning'],
        ['🗑️ WARNING (deleted)', 'warning'],
      ],
    ],
    [
      'a non-media value outside the choices',
      { 'misc.nonMediaHandling': 5 },
      [
        ['✅ Left in place', 'good'],
        ['', 'good'],
        ['', 'good'],
      ],
    ],
  ])('%s', (_, changes, expected) => {
    expect(texts(fileHandlingResults(defaultsWith(changes))).slice(0, expected.length)).toEqual(expected);
  });

  it('turns the reserved name green when its warning is off', () => {
    expect(texts(fileHandlingResults(defaultsWith({ 'misc.warnings.reservedNames': false })))[3]).toEqual([
      '✅ GOOD (processed)',
      'good',
    ]);
  });
});

describe('load limit fields', () => {
  it.each([
    ['35', 35],
    ['0', 200],
    ['', 200],
    ['abc', 200],
    ['3.7', 3],
    ['-5', 200],
    ['-0', 200],
    ['20000', 20000],
    ['10', 10],
    ['12abc', 12],
  ])('%j stores %j', (text, stored) => {
    expect(limitFromText(text)).toBe(stored);
  });
});

describe('the diagnostic bundle name', () => {
  it.each([
    ['2026-03-03T00:00:00Z', 'marquill-diagnostics-2026-03-03.zip'],
    // Late evening west of Greenwich is already the next day in UTC.
    ['2026-03-03T23:59:59-05:00', 'marquill-diagnostics-2026-03-04.zip'],
    ['0999-12-31T12:00:00Z', 'marquill-diagnostics-0999-12-31.zip'],
  ])('on %s proposes %s', (at, name) => {
    expect(diagnosticBundleName(new Date(at))).toBe(name);
  });

  it.each([
    ['bundle', 'bundle.zip'],
    ['bundle.zip', 'bundle.zip'],
    ['bundle.ZIP', 'bundle.ZIP.zip'],
    ['/tmp/a.zip.d/bundle', '/tmp/a.zip.d/bundle.zip'],
  ])('%j is written as %j', (chosen, target) => {
    expect(bundleTarget(chosen)).toBe(target);
  });
});

describe('the last tab', () => {
  const storage = (value: string | null, fails = false) => ({
    getItem: (key: string) => {
      if (fails) throw new Error('SecurityError');
      return key === LAST_TAB_KEY ? value : null;
    },
    setItem: () => {},
  });

  it.each<[string | null, boolean, string]>([
    ['misc', false, 'misc'],
    ['tv', false, 'tv'],
    [null, false, 'general'],
    ['templates', false, 'general'],
    ['toString', false, 'general'],
    ['misc', true, 'general'],
  ])('stored %j (read fails: %j) opens %j', (value, fails, tab) => {
    expect(readLastTab(storage(value, fails))).toBe(tab);
  });
});

describe('a group with one member replaced', () => {
  it('copies the objects on the way and shares the rest', () => {
    const general = DEFAULT_SETTINGS.general;
    const next = withMember(general, ['safety', 'pathLengthCheck'], false);
    expect(next.safety).toEqual({ ...general.safety, pathLengthCheck: false });
    expect(next.subtitles).toBe(general.subtitles);
    expect(general.safety.pathLengthCheck).toBe(true);
  });
});

describe('importing a settings file', () => {
  const imported = (value: unknown, working: UiSettings = DEFAULT_SETTINGS) => importedSettings(working, value);

  it('merges a general group holding only the theme over the working copy', () => {
    const working = defaultsWith({ 'general.previewBeforeRename': false });
    expect(imported({ general: { theme: 'light' } }, working)).toEqual(
      defaultsWith({ 'general.previewBeforeRename': false, 'general.theme': 'light' }),
    );
  });

  it.each([
    ['a list', [1, 2]],
    ['null', null],
    ['a number', 5],
    ['a text', 'x'],
  ])('refuses %s', (_, value) => {
    expect(imported(value)).toBeNull();
  });

  it.each<[string, unknown, Record<string, unknown>]>([
    ['skips a group that is null', { general: null, music: { formatAAT: false } }, { 'music.formatAAT': false }],
    ['skips groups given as scalars or lists', { general: 5, movies: [1], templates: 'x' }, {}],
    [
      'skips a nested group that is not an object',
      { general: { safety: null, pagination: 7, theme: 'light' } },
      { 'general.theme': 'light' },
    ],
    ['skips a list given as something else', { manualFixes: null, movies: { editions: { parsers: { a: 1 } } } }, {}],
    ['takes a list whole', { movies: { editions: { parsers: [] } } }, { 'movies.editions.parsers': [] }],
    [
      'keeps null and wrong-typed leaves',
      { general: { theme: null, previewBeforeRename: 'yes' } },
      { 'general.theme': null, 'general.previewBeforeRename': 'yes' },
    ],
  ])('%s', (_, value, changes) => {
    expect(imported(value)).toEqual(defaultsWith(changes));
  });

  it('takes members it does not know, so an export of a newer version round-trips', () => {
    const next = imported({ general: { future: { a: 1 } }, extra: true }) as unknown as Record<string, unknown>;
    expect((next.general as Record<string, unknown>).future).toEqual({ a: 1 });
    expect(next.extra).toBe(true);
  });

  it('skips __proto__, constructor and prototype at every level', () => {
    const value = JSON.parse(
      '{"__proto__":{"polluted":1},"constructor":{"prototype":{"polluted":2}},"general":{"__proto__":{"theme":"light"},"prototype":1}}',
    );
    const next = imported(value)!;
    expect(next).toEqual(DEFAULT_SETTINGS);
    expect(Object.getPrototypeOf(next)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(next.general)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('reads back what an export wrote', () => {
    const working = defaultsWith({ 'misc.characterReplacement.separators': 'remove', 'general.theme': 'system' });
    const text = exportText(working);
    expect(text.split('\n')[1]).toBe('  "general": {');
    expect(imported(JSON.parse(text))).toEqual(working);
  });
});

describe('drag bounds', () => {
  // A 1024 × 700 panel centred in a 1300 × 800 window sits at (138, 50).
  const bounds = dragBounds({ left: 138, top: 50, width: 1024, height: 700 }, { width: 1300, height: 800 });

  it('keep 100 pixels of the panel inside the window on every side', () => {
    expect(bounds).toEqual({ minX: -924, maxX: 1062, minY: -600, maxY: 650 });
    const far = clampOffset({ x: 5000, y: 5000 }, bounds);
    expect(138 + far.x).toBe(1300 - 100);
    expect(50 + far.y).toBe(800 - 100);
    const near = clampOffset({ x: -5000, y: -5000 }, bounds);
    expect(138 + near.x + 1024).toBeGreaterThanOrEqual(100);
    expect(50 + near.y + 700).toBeGreaterThanOrEqual(100);
  });

  it('leave an offset inside them alone', () => {
    expect(clampOffset({ x: 300, y: -20 }, bounds)).toEqual({ x: 300, y: -20 });
  });
});
