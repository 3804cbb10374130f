import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTransport } from '../../ipc';
import { SessionProvider, useAccountToken, type AccountToken } from '../../state/session';
import { DEFAULT_SETTINGS, type UiSettings } from '../../state/settings';
import { click, fakeBackend, mount, settle, type Call } from '../../testing/mount';
import { defaultsWith } from '../../testing/settings';
import { GeneralTab } from './GeneralTab';
import { MiscTab } from './MiscTab';
import { withMember, type SettingsGroup } from './tabs';

type Update = [SettingsGroup, unknown];

let alerts: string[];
beforeEach(() => {
  alerts = [];
  window.alert = (m?: unknown) => {
    alerts.push(String(m));
  };
});

afterEach(() => {
  resetTransport();
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.innerHTML = '';
  localStorage.clear();
});

// The tab under test, fed with `settings`; every group update is recorded and, like the
// overlay's working copy, shown again.
function showTab(Tab: typeof GeneralTab, settings: UiSettings = DEFAULT_SETTINGS) {
  const updates: Update[] = [];
  let session: AccountToken | null = null;
  function Probe() {
    session = useAccountToken();
    return null;
  }
  let current = settings;
  const draw = () => (
    <SessionProvider>
      <Probe />
      <Tab
        settings={current}
        onGroup={(group, value) => {
          updates.push([group, value]);
          current = { ...current, [group]: value };
          view.rerender(draw());
        }}
      />
    </SessionProvider>
  );
  const view = mount(draw());
  return { view, updates, session: () => session!, current: () => current };
}

const q = (root: ParentNode, css: string) => root.querySelector(css) as HTMLElement;
const all = (root: ParentNode, css: string) => [...root.querySelectorAll(css)] as HTMLElement[];
const textsOf = (root: ParentNode, css: string) => all(root, css).map((e) => e.textContent);
const switchNamed = (root: ParentNode, name: string) => q(root, `[role=switch][aria-label="${name}"]`);
const optionNamed = (root: ParentNode, group: string, label: string) =>
  all(root, `[role=radiogroup][aria-label="${group}"] [role=radio]`).find((o) => o.textContent === label)!;

function type(input: HTMLInputElement, text: string) {
  act(() => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('the General tab', () => {
  it('shows every section, row and option in order with its text', () => {
    const { view } = showTab(GeneralTab);
    const root = view.container;
    expect(textsOf(root, '.settings-section-title')).toEqual([
      'Plex Login Persistence',
      'General Behavior',
      'Support & Diagnostics',
      'Filename Encoding',
      'Conflict Handling',
      'Safety',
      'Subtitles',
      'Safety & Processing Preview',
      'Default Load Limits',
    ]);
    expect(textsOf(root, '.settings-label')).toEqual([
      'Preview before renaming',
      'Save rename log (txt/csv/json)',
      'Auto-create rollback log (undo)',
      'Export diagnostic bundle for bug reports',
      'Mode',
      'Highlight non\u2011Latin in preview',
      'Path length check (warn >200, block >255)',
      'Reserved filenames check (Windows: CON, AUX, …)',
      'Permissions check before renaming',
      'Rename subtitles with video',
      'Preserve language codes & suffixes',
      'Language code handling',
      'Skip subtitles',
      'Convert to UTF-8',
      'Backup before conversion',
      'Skip uncertain encoding detection',
      'Movies default limit',
      'TV Shows default limit',
      'Music default limit',
    ]);
    expect(all(root, '[role=radiogroup]').map((g) => textsOf(g, '[role=radio]'))).toEqual([
      ["Don't remember (most secure)", 'Remember in OS Keychain (recommended)', 'Remember in app config (less secure)'],
      ['Keep Unicode', 'Transliterate → ASCII', 'Force ASCII only'],
      ['Skip', 'Overwrite', 'Append suffix (2)'],
      ['Preserve', 'Normalize (ISO-639-2)', 'Strip'],
    ]);
    expect(textsOf(root, '.settings-switch-labelled')).toEqual(['txt', 'csv', 'json']);
    expect(textsOf(root, 'button.btn')).toEqual(['Clear saved Plex credentials', 'Export bundle', 'Open logs folder']);
    expect(textsOf(root, '.settings-example-intro')).toEqual(['How safety settings affect processing:']);
    expect(textsOf(root, '.settings-example-heading')).toEqual(['Sample scenarios:', 'Safety results:']);
    expect(textsOf(root, '.settings-example-sample')).toEqual([
      'Very long movie title that exceeds path limits',
      'CON.txt (Windows reserved name)',
      'Movie with ñáéíóú characters',
      'File with overwrite conflict',
    ]);
    expect(all(root, '.settings-example-result').map((r) => [r.textContent, r.className])).toEqual([
      ['🟩 GOOD', 'settings-example-result result-good'],
      ['🟥 ERROR (reserved name)', 'settings-example-result result-error'],
      ['🟩 GOOD (Unicode kept)', 'settings-example-result result-good'],
      ['⏭️ WARNING (skipped)', 'settings-example-result result-warning'],
    ]);
    expect(
      all(root, 'input[type=number]').map((i) => [
        (i as HTMLInputElement).value,
        i.getAttribute('min'),
        i.getAttribute('max'),
      ]),
    ).toEqual([
      ['200', '50', '10000'],
      ['20', '50', '10000'],
      ['200', '50', '10000'],
    ]);
  });

  it.each<[string, string, unknown]>([
    ['Preview before renaming', 'previewBeforeRename', false],
    ['Auto-create rollback log (undo)', 'autoRollbackLog', false],
    ['Highlight non\u2011Latin in preview', 'encoding.highlightNonLatin', false],
    ['Path length check (warn >200, block >255)', 'safety.pathLengthCheck', false],
    ['Reserved filenames check (Windows: CON, AUX, …)', 'safety.reservedNamesCheck', false],
    ['Permissions check before renaming', 'safety.permissionsCheck', false],
    ['Rename subtitles with video', 'subtitles.renameWithVideo', false],
    ['Preserve language codes & suffixes', 'subtitles.preserveLanguageCodes', false],
    ['Skip subtitles', 'subtitles.skipSubtitles', true],
    ['Convert to UTF-8', 'subtitles.convertToUtf8', true],
    ['Backup before conversion', 'subtitles.backupBeforeConversion', false],
    ['Skip uncertain encoding detection', 'subtitles.skipUncertainEncoding', false],
  ])('the switch %j hands back the group with %s = %j', (label, path, value) => {
    const { view, updates } = showTab(GeneralTab);
    click(switchNamed(view.container, label));
    expect(updates).toEqual([['general', withMember(DEFAULT_SETTINGS.general, path.split('.'), value)]]);
  });

  it.each(['txt', 'csv', 'json'] as const)('the rename log switch %s flips its own key', (kind) => {
    const { view, updates } = showTab(GeneralTab);
    const labelled = all(view.container, '.settings-switch-labelled').find((l) => l.textContent === kind)!;
    click(q(labelled, '[role=switch]'));
    const before = DEFAULT_SETTINGS.general.saveRenameLog[kind];
    expect(updates).toEqual([['general', withMember(DEFAULT_SETTINGS.general, ['saveRenameLog', kind], !before)]]);
  });

  it.each<[string, string, string, string]>([
    ['Plex Login Persistence', 'Remember in app config (less secure)', 'authPersistence', 'file'],
    ['Mode', 'Transliterate → ASCII', 'encoding.mode', 'transliterate'],
    ['Conflict Handling', 'Append suffix (2)', 'conflictHandling', 'suffix2'],
    ['Language code handling', 'Normalize (ISO-639-2)', 'subtitles.languageCodeHandling', 'normalize'],
  ])('the options %j: %j hands back %s = %j', (group, label, path, value) => {
    const { view, updates } = showTab(GeneralTab);
    click(optionNamed(view.container, group, label));
    expect(updates).toEqual([['general', withMember(DEFAULT_SETTINGS.general, path.split('.'), value)]]);
  });

  it.each([undefined, null, ''])('shows a persistence of %j as the keychain', (value) => {
    const { view } = showTab(GeneralTab, defaultsWith({ 'general.authPersistence': value }));
    const chosen = all(view.container, '[role=radiogroup][aria-label="Plex Login Persistence"] [aria-checked=true]');
    expect(textsOf(chosen[0].parentNode!, '[aria-checked=true]')).toEqual(['Remember in OS Keychain (recommended)']);
  });

  it('shows the conversion warning only while "Convert to UTF-8" is on', () => {
    const { view } = showTab(GeneralTab);
    const warning = () => view.container.querySelector('.settings-warning');
    expect(warning()).toBeNull();
    click(switchNamed(view.container, 'Convert to UTF-8'));
    expect(warning()!.textContent).toBe(
      'Warning: Automatic conversion may mis-detect encodings and corrupt characters. Enable only if you see garbled text.',
    );
    expect(q(warning()!, 'strong').textContent).toBe('Warning:');
    expect(warning()!.previousElementSibling!.textContent).toBe('Convert to UTF-8');
    click(switchNamed(view.container, 'Convert to UTF-8'));
    expect(warning()).toBeNull();
  });

  it('turns the reserved name result green when its check is switched off', () => {
    const { view } = showTab(GeneralTab);
    click(switchNamed(view.container, 'Reserved filenames check (Windows: CON, AUX, …)'));
    const second = all(view.container, '.settings-example-result')[1];
    expect([second.textContent, second.className]).toEqual(['🟩 GOOD', 'settings-example-result result-good']);
  });

  it("stores what a load limit field begins with, and keeps the field's own text", () => {
    const { view, updates, current } = showTab(GeneralTab);
    const tv = q(view.container, 'input[aria-label="TV Shows default limit"]') as HTMLInputElement;
    const steps: Array<[string, number]> = [
      ['35', 35],
      ['0', 200],
      ['3.7', 3],
      ['-5', 200],
      ['20000', 20000],
      ['', 200],
    ];
    for (const [text, stored] of steps) {
      type(tv, text);
      expect(current().general.pagination.defaultShowLimit).toBe(stored);
      expect(tv.value).toBe(text);
    }
    expect(updates.every(([group]) => group === 'general')).toBe(true);
    expect(current().general.pagination.defaultMovieLimit).toBe(200);
  });

  it('shows a load limit changed from elsewhere', () => {
    const { view } = showTab(GeneralTab);
    const movies = () => q(view.container, 'input[aria-label="Movies default limit"]') as HTMLInputElement;
    type(movies(), '3.7');
    view.rerender(
      <SessionProvider>
        <GeneralTab settings={defaultsWith({ 'general.pagination.defaultMovieLimit': 500 })} onGroup={() => {}} />
      </SessionProvider>,
    );
    expect(movies().value).toBe('500');
  });

  describe('"Clear saved Plex credentials"', () => {
    it("empties the keyring, the settings document, the old storage key and the page's token, in order", async () => {
      const order: string[] = [];
      const calls = fakeBackend((c) => {
        order.push(c.cmd);
        return null;
      });
      localStorage.setItem('plexToken', 'old');
      const tab = showTab(GeneralTab, defaultsWith({ 'general.authPersistence': 'file' }));
      act(() => tab.session().set('tok'));
      click(q(tab.view.container, '.settings-clear-credentials'));
      await settle();
      expect(calls).toEqual([
        { cmd: 'secure_clear_token', args: {} },
        { cmd: 'save_settings', args: { settings: { auth: { plexToken: null } } } },
      ]);
      expect(localStorage.getItem('plexToken')).toBeNull();
      expect(tab.session().read()).toBeNull();
      expect(tab.updates).toEqual([]);
      expect(alerts).toEqual([]);
    });

    it('goes on past every failing step and reports nothing', async () => {
      const calls = fakeBackend((c) => Promise.reject(`${c.cmd} failed`));
      vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
        throw new Error('SecurityError');
      });
      const tab = showTab(GeneralTab);
      act(() => tab.session().set('tok'));
      click(q(tab.view.container, '.settings-clear-credentials'));
      await settle();
      expect(calls.map((c) => c.cmd)).toEqual(['secure_clear_token', 'save_settings']);
      expect(tab.session().read()).toBeNull();
      expect(alerts).toEqual([]);
    });
  });

  describe('"Export bundle"', () => {
    function exportWith(chosen: string | null, exportAnswer: (c: Call) => unknown = (c) => c.args.targetPath) {
      const calls = fakeBackend((c) => {
        if (c.cmd === 'plugin:dialog|save') return chosen;
        if (c.cmd === 'export_diagnostic_bundle_zip') return exportAnswer(c);
        return null;
      });
      const { view } = showTab(GeneralTab);
      click(q(view.container, '.settings-export-bundle'));
      return calls;
    }

    it("proposes today's UTC name, appends .zip and shows the written path", async () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2026-03-03T12:00:00Z'));
      const calls = exportWith('/home/u/bundle');
      await settle();
      expect(calls).toEqual([
        {
          cmd: 'plugin:dialog|save',
          args: {
            defaultPath: 'marquill-diagnostics-2026-03-03.zip',
            filters: [{ name: 'Diagnostic bundles', extensions: ['zip'] }],
          },
        },
        { cmd: 'export_diagnostic_bundle_zip', args: { targetPath: '/home/u/bundle.zip' } },
      ]);
      expect(alerts).toEqual(['Diagnostic bundle saved.\n\nPath: /home/u/bundle.zip']);
    });

    it('stops silently when the dialog is cancelled', async () => {
      const calls = exportWith(null);
      await settle();
      expect(calls.map((c) => c.cmd)).toEqual(['plugin:dialog|save']);
      expect(alerts).toEqual([]);
    });

    it('shows the error text of a failed export', async () => {
      exportWith('/ro/bundle.zip', () =>
        Promise.reject('Failed to write /ro/bundle.zip: Read-only file system (os error 30)'),
      );
      await settle();
      expect(alerts).toEqual([
        'Failed to export diagnostic bundle: Failed to write /ro/bundle.zip: Read-only file system (os error 30)',
      ]);
    });

    it('shows the error text of a refused dialog', async () => {
      fakeBackend((c) => (c.cmd === 'plugin:dialog|save' ? Promise.reject('no display') : null));
      const { view } = showTab(GeneralTab);
      click(q(view.container, '.settings-export-bundle'));
      await settle();
      expect(alerts).toEqual(['Failed to export diagnostic bundle: no display']);
    });
  });

  describe('"Open logs folder"', () => {
    it('reveals the log directory', async () => {
      const calls = fakeBackend((c) =>
        c.cmd === 'get_logs_directory_path' ? '/home/u/.local/share/marquill/logs' : null,
      );
      const { view } = showTab(GeneralTab);
      click(q(view.container, '.settings-open-logs'));
      await settle();
      expect(calls).toEqual([
        { cmd: 'get_logs_directory_path', args: {} },
        { cmd: 'plugin:opener|reveal_item_in_dir', args: { path: '/home/u/.local/share/marquill/logs' } },
      ]);
      expect(alerts).toEqual([]);
    });

    it.each<[string, (c: Call) => unknown, string]>([
      ['the path query', (c) => (c.cmd === 'get_logs_directory_path' ? Promise.reject('no home') : null), 'no home'],
      [
        'the reveal',
        (c) => (c.cmd === 'get_logs_directory_path' ? '/l' : Promise.reject('no file manager')),
        'no file manager',
      ],
    ])('shows the error text when %s fails', async (_, answer, text) => {
      fakeBackend(answer);
      const { view } = showTab(GeneralTab);
      click(q(view.container, '.settings-open-logs'));
      await settle();
      expect(alerts).toEqual([`Failed to open logs folder: ${text}`]);
    });
  });
});

describe('the Misc tab', () => {
  it('shows every section, row, option and hint in order with its text', () => {
    const { view } = showTab(MiscTab);
    const root = view.container;
    expect(textsOf(root, '.settings-section-title')).toEqual([
      'Unmatched Files',
      'Non-Media Files',
      'Advanced Warnings',
      'Character Replacement',
      'File Handling Preview',
      'Cache Management',
    ]);
    expect(all(root, '[role=radiogroup]').map((g) => textsOf(g, '[role=radio]'))).toEqual([
      ['Leave in place', 'Move to Unmatched/', 'Move to Extras/', 'Delete (⚠ confirm)'],
      ['Skip', 'Move to Extras/', 'Delete (⚠ confirm)'],
    ]);
    expect(textsOf(root, '.settings-label')).toEqual([
      'Path length check',
      'Reserved names check',
      'Non-media detection (.txt, .nfo, .jpg)',
      'Separators (:)',
      'Quotes (")',
      'Wildcards (* ?)',
      'Brackets (< >)',
      'General (\\ / |)',
      'Reset cached libraries',
    ]);
    expect(textsOf(root, '.settings-section-line')).toEqual([
      'Configure how invalid characters in filenames are replaced during renaming.',
      'Clear cached data for TV show libraries. This will force the app to re-analyze show locations on next load.',
    ]);
    expect(all(root, 'select').map((s) => [...(s as HTMLSelectElement).options].map((o) => [o.value, o.text]))).toEqual(
      [
        [
          ['-', '-'],
          ['_', '_'],
          ['remove', 'Remove'],
        ],
        [
          ["'", "'"],
          ['`', '`'],
          ['remove', 'Remove'],
        ],
        [
          ['-', '-'],
          ['remove', 'Remove'],
        ],
        [
          ['()', '( )'],
          ['[]', '[ ]'],
          ['remove', 'Remove'],
        ],
        [
          ['-', '-'],
          ['_', '_'],
          ['remove', 'Remove'],
        ],
      ],
    );
    expect(all(root, 'select').map((s) => (s as HTMLSelectElement).value)).toEqual(['-', "'", '-', '()', '-']);
    expect(textsOf(root, '.settings-hint')).toEqual([
      'e.g. "Ember Coast: Landfall" → "Ember Coast - Landfall"',
      'Swap double quotes with single quotes',
      'Replace asterisks and question marks',
      'Convert angle brackets to parentheses or square brackets',
      'Replace backslashes, forward slashes, and pipes',
    ]);
    expect(all(root, '.settings-replacement').map((c) => c.classList.contains('settings-replacement-wide'))).toEqual([
      false,
      false,
      false,
      false,
      true,
    ]);
    expect(textsOf(root, '.settings-example-intro')).toEqual(['How file handling settings work:']);
    expect(textsOf(root, '.settings-example-heading')).toEqual(['Sample files:', 'File types:', 'Handling result:']);
    expect(textsOf(root, '.settings-example-sample')).toEqual([
      'Movie.Not.In.Plex.mkv',
      'Unmatched video',
      'movie.nfo',
      'Metadata file',
      'poster.jpg',
      'Image file',
      'CON.txt',
      'Reserved name',
    ]);
    expect(
      all(root, '.settings-example-result').map((r) => [
        r.textContent,
        r.className.replace('settings-example-result ', ''),
      ]),
    ).toEqual([
      ['✅ Left in place', 'result-good'],
      ['⏭️ WARNING (skipped)', 'result-warning'],
      ['⏭️ WARNING (skipped)', 'result-warning'],
      ['🟥 ERROR (reserved)', 'result-error'],
    ]);
    expect(textsOf(root, '.settings-buttons button')).toEqual(['Reset Cache', 'Show Cache Path']);
  });

  it.each<[string, string, string, string]>([
    ['Unmatched Files', 'Move to Extras/', 'unmatchedHandling', 'move_extras'],
    ['Non-Media Files', 'Delete (⚠ confirm)', 'nonMediaHandling', 'delete'],
  ])('the options %j: %j hands back %s = %j', (group, label, path, value) => {
    const { view, updates } = showTab(MiscTab);
    click(optionNamed(view.container, group, label));
    expect(updates).toEqual([['misc', withMember(DEFAULT_SETTINGS.misc, [path], value)]]);
  });

  it('turns the first result amber when unmatched files move to Extras/', () => {
    const { view } = showTab(MiscTab);
    click(optionNamed(view.container, 'Unmatched Files', 'Move to Extras/'));
    const first = all(view.container, '.settings-example-result')[0];
    expect([first.textContent, first.className]).toEqual([
      '📁 WARNING (moved)',
      'settings-example-result result-warning',
    ]);
  });

  it.each<[string, string]>([
    ['Path length check', 'pathLength'],
    ['Reserved names check', 'reservedNames'],
    ['Non-media detection (.txt, .nfo, .jpg)', 'nonMediaDetection'],
  ])('the switch %j flips warnings.%s', (label, key) => {
    const { view, updates } = showTab(MiscTab);
    click(switchNamed(view.container, label));
    expect(updates).toEqual([['misc', withMember(DEFAULT_SETTINGS.misc, ['warnings', key], false)]]);
  });

  it('turns the last result green when the reserved names warning is off', () => {
    const { view } = showTab(MiscTab);
    click(switchNamed(view.container, 'Reserved names check'));
    const last = all(view.container, '.settings-example-result')[3];
    expect([last.textContent, last.className]).toEqual(['✅ GOOD (processed)', 'settings-example-result result-good']);
  });

  it.each<[number, string, string]>([
    [0, 'remove', 'separators'],
    [1, '`', 'quotes'],
    [2, 'remove', 'wildcards'],
    [3, '[]', 'brackets'],
    [4, '_', 'general'],
  ])('drop-down %i: %j is stored in characterReplacement.%s', (index, value, key) => {
    const { view, updates } = showTab(MiscTab);
    const select = all(view.container, 'select')[index] as HTMLSelectElement;
    act(() => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(updates).toEqual([['misc', withMember(DEFAULT_SETTINGS.misc, ['characterReplacement', key], value)]]);
  });

  describe('"Reset Cache"', () => {
    const dialog = () => document.querySelector('.reset-cache-dialog') as HTMLElement | null;

    function openReset(answer: (c: Call) => unknown = () => null) {
      const calls = fakeBackend(answer);
      const tab = showTab(MiscTab);
      click(q(tab.view.container, '.settings-reset-cache'));
      return { calls, tab };
    }

    it('asks first, and "Cancel" sends nothing', async () => {
      const { calls } = openReset();
      expect(q(dialog()!, 'h3').textContent).toBe('Reset Cache');
      expect(q(dialog()!, '.settings-confirm-subheading').textContent).toBe('marquill');
      expect(q(dialog()!, '.settings-confirm-text').textContent).toBe(
        'Are you sure you want to reset all cached library data? This will require re-analyzing show locations on next load.',
      );
      expect(q(dialog()!, '.icon-warning')).not.toBeNull();
      expect(textsOf(dialog()!, 'button')).toEqual(['Cancel', 'OK']);
      click(q(dialog()!, '.reset-cache-cancel'));
      await settle();
      expect(dialog()).toBeNull();
      expect(calls).toEqual([]);
    });

    it('"OK" clears every cache, says so and closes', async () => {
      const { calls } = openReset();
      click(q(dialog()!, '.reset-cache-ok'));
      await settle();
      expect(calls).toEqual([{ cmd: 'clear_all_show_mapping_caches', args: {} }]);
      expect(alerts).toEqual(['Cache cleared successfully!']);
      expect(dialog()).toBeNull();
    });

    it('a failure is shown, its text goes to the console, and the question stays', async () => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      openReset(() => Promise.reject('Permission denied (os error 13)'));
      click(q(dialog()!, '.reset-cache-ok'));
      await settle();
      expect(alerts).toEqual(['Failed to clear cache. Check console for details.']);
      expect(error.mock.calls.flat()).toContain('Permission denied (os error 13)');
      expect(dialog()).not.toBeNull();
    });
  });

  describe('"Show Cache Path"', () => {
    it('shows the folder', async () => {
      const calls = fakeBackend(() => '/home/u/.cache/marquill/show_cache');
      const { view } = showTab(MiscTab);
      click(q(view.container, '.settings-show-cache-path'));
      await settle();
      expect(calls).toEqual([{ cmd: 'get_cache_directory_path', args: {} }]);
      expect(alerts).toEqual(['Cache directory: /home/u/.cache/marquill/show_cache']);
    });

    it('shows "unknown" when the query fails, with a console warning', async () => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      fakeBackend(() => Promise.reject('no home'));
      const { view } = showTab(MiscTab);
      click(q(view.container, '.settings-show-cache-path'));
      await settle();
      expect(alerts).toEqual(['Cache directory: unknown']);
      expect(warn).toHaveBeenCalled();
    });
  });
});
