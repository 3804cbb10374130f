import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTransport } from '../../ipc';
import { SessionProvider } from '../../state/session';
import { DEFAULT_SETTINGS, SETTINGS_KEY, SettingsProvider, SettingsStore, type UiSettings } from '../../state/settings';
import { ThemeProvider } from '../../state/theme';
import { click, fakeBackend, key, memoryStorage, mount, settle, type Call } from '../../testing/mount';
import { LAST_TAB_KEY, withMember } from './tabs';
import { SettingsOverlay } from './SettingsOverlay';

let alerts: string[];
let calls: Call[];
let dialogAnswer: () => unknown;
let writeAnswer: () => unknown;

beforeEach(() => {
  alerts = [];
  window.alert = (m?: unknown) => {
    alerts.push(String(m));
  };
  dialogAnswer = () => null;
  writeAnswer = () => null;
  calls = fakeBackend((c) => {
    if (c.cmd === 'plugin:dialog|save') return dialogAnswer();
    if (c.cmd === 'write_text_file') return writeAnswer();
    if (c.cmd === 'get_settings') return {};
    return null;
  });
});

afterEach(() => {
  resetTransport();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
  document.body.removeAttribute('style');
  localStorage.clear();
});

// The overlay inside the page's providers, opened and closed like the frame does.
function openOverlay(local: Record<string, string> = {}, prepare: (store: SettingsStore) => void = () => {}) {
  const storage = memoryStorage(local);
  const store = new SettingsStore(storage);
  prepare(store);
  let open: (v: boolean) => void = () => {};
  function Harness() {
    const [isOpen, setOpen] = useState(true);
    open = setOpen;
    return isOpen ? <SettingsOverlay onClose={() => setOpen(false)} /> : null;
  }
  const view = mount(
    <SettingsProvider store={store}>
      <ThemeProvider>
        <SessionProvider>
          <Harness />
        </SessionProvider>
      </ThemeProvider>
    </SettingsProvider>,
  );
  return {
    store,
    storage,
    view,
    reopen: () => act(() => open(true)),
    isOpen: () => document.querySelector('.settings-overlay') !== null,
  };
}

const q = (css: string) => document.querySelector(css) as HTMLElement;
const status = () => q('.settings-status').textContent;
const saveButton = () => q('.settings-save') as HTMLButtonElement;
const cancelButton = () => q('.settings-cancel') as HTMLButtonElement;
const unsavedDialog = () => document.querySelector('.unsaved-dialog') as HTMLElement | null;
const switchNamed = (name: string) => q(`[role=switch][aria-label="${name}"]`);
const tabNamed = (label: string) =>
  [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === label) as HTMLElement;
const saveCalls = () => calls.filter((c) => c.cmd === 'save_settings');

function mouse(target: EventTarget, type: string, x: number, y: number, button = 0) {
  const event = new MouseEvent(type, { clientX: x, clientY: y, button, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

// The import reads the file after the chooser's change event has ended (a task later).
async function pickFile(text: string) {
  const input = q('.settings-import-file') as HTMLInputElement;
  const file = new File([text], 'settings.json', { type: 'application/json' });
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  act(() => {
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
}

describe('the Settings overlay', () => {
  it('draws its frame: heading, header buttons, the five tabs and the footer', async () => {
    openOverlay();
    await settle();
    expect(q('#settings-heading').textContent).toBe('Settings');
    expect(q('.settings-theme').title).toBe('Toggle theme');
    expect(q('.settings-theme .icon-sun')).not.toBeNull();
    expect(q('.overlay-close').title).toBe('Close (unsaved changes will be lost)');
    expect([...document.querySelectorAll('[role=tab]')].map((t) => t.textContent)).toEqual([
      'General',
      'Movies',
      'TV Shows',
      'Music',
      'Misc',
    ]);
    expect(status()).toBe('Settings are up to date');
    expect(q('.settings-export').title).toBe('Export settings to JSON file');
    expect(q('.settings-export').textContent).toBe('Export');
    expect(q('.settings-import').title).toBe('Import settings from JSON file');
    expect(q('.settings-import').textContent).toBe('Import');
    expect(cancelButton().textContent).toBe('Close');
    expect(saveButton().textContent).toBe('Save & Close');
    expect(saveButton().disabled).toBe(true);
    expect(saveButton().classList.contains('btn-accent')).toBe(false);
  });

  it('shows a moon on its theme button in the light theme', async () => {
    openOverlay({ [SETTINGS_KEY]: '{"general":{"theme":"light"}}' });
    await settle();
    expect(q('.settings-theme .icon-moon')).not.toBeNull();
  });

  describe('tabs', () => {
    it('opens on General and remembers each tab shown', async () => {
      openOverlay();
      expect(tabNamed('General').getAttribute('aria-selected')).toBe('true');
      expect(localStorage.getItem(LAST_TAB_KEY)).toBe('general');
      click(tabNamed('Misc'));
      expect(tabNamed('Misc').classList.contains('settings-tab-current')).toBe(true);
      expect(q('.settings-tab-misc')).not.toBeNull();
      expect(localStorage.getItem(LAST_TAB_KEY)).toBe('misc');
    });

    it('opens again on the tab shown last', async () => {
      const first = openOverlay();
      click(tabNamed('Misc'));
      click(q('.overlay-close'));
      expect(first.isOpen()).toBe(false);
      first.view.unmount();
      openOverlay();
      expect(q('.settings-tab-misc')).not.toBeNull();
      expect(tabNamed('Misc').getAttribute('aria-selected')).toBe('true');
    });

    it('remembers a tab chosen right before the overlay closes', async () => {
      const { isOpen } = openOverlay();
      await settle();
      // Outside act(): the close comes before the next frame.
      tabNamed('Misc').click();
      for (let i = 0; i < 5; i++) await Promise.resolve();
      q('.overlay-close').click();
      await settle();
      expect(isOpen()).toBe(false);
      expect(localStorage.getItem(LAST_TAB_KEY)).toBe('misc');
    });

    it('opens on General when the last tab cannot be read, and ignores a refused write', () => {
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
        throw new Error('SecurityError');
      });
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
        throw new Error('QuotaExceededError');
      });
      openOverlay();
      expect(q('.settings-tab-general')).not.toBeNull();
      click(tabNamed('TV Shows'));
      expect(tabNamed('TV Shows').getAttribute('aria-selected')).toBe('true');
    });
  });

  it('keeps the page behind from scrolling while open', () => {
    document.body.style.overflow = 'scroll';
    const { isOpen } = openOverlay();
    expect(document.body.style.overflow).toBe('hidden');
    click(q('.overlay-close'));
    expect(isOpen()).toBe(false);
    expect(document.body.style.overflow).toBe('scroll');
  });

  describe('closing', () => {
    it('closes at once on Escape when nothing changed', () => {
      const { isOpen } = openOverlay();
      const event = key(document.body, 'Escape');
      expect(event.defaultPrevented).toBe(true);
      expect(isOpen()).toBe(false);
      expect(unsavedDialog()).toBeNull();
    });

    it.each([
      ['Escape', () => key(document.body, 'Escape')],
      ["the footer's Cancel", () => click(cancelButton())],
      ["the header's close button", () => click(q('.overlay-close'))],
    ])('asks before dropping changes (%s)', (_, request) => {
      const { isOpen } = openOverlay();
      click(switchNamed('Preview before renaming'));
      expect(status()).toBe('You have unsaved changes');
      expect(cancelButton().textContent).toBe('Cancel');
      request();
      expect(isOpen()).toBe(true);
      const dialog = unsavedDialog()!;
      expect(dialog.querySelector('h3')!.textContent).toBe('Unsaved Changes');
      expect(dialog.querySelector('.settings-confirm-text')!.textContent).toBe(
        'You have unsaved changes. Are you sure you want to close without saving?',
      );
      expect(dialog.querySelector('.icon-warning')).not.toBeNull();
      expect([...dialog.querySelectorAll('button')].map((b) => b.textContent)).toEqual([
        'Cancel',
        'Close Without Saving',
      ]);
    });

    it("keeps the change on the dialog's Cancel and on a click beside it", () => {
      const { isOpen } = openOverlay();
      click(switchNamed('Preview before renaming'));
      click(cancelButton());
      click(unsavedDialog()!.querySelector('.unsaved-cancel')!);
      expect(unsavedDialog()).toBeNull();
      expect(isOpen()).toBe(true);
      expect(switchNamed('Preview before renaming').getAttribute('aria-checked')).toBe('false');

      click(cancelButton());
      // A press inside the panel that ends beside it is no click beside it.
      mouse(unsavedDialog()!.querySelector('.settings-confirm-panel')!, 'mousedown', 5, 5);
      click(unsavedDialog()!);
      expect(unsavedDialog()).not.toBeNull();
      mouse(unsavedDialog()!, 'mousedown', 1, 1);
      click(unsavedDialog()!);
      expect(unsavedDialog()).toBeNull();
      expect(isOpen()).toBe(true);
      expect(status()).toBe('You have unsaved changes');
    });

    it('"Close Without Saving" drops the change: the store and the settings document keep the old value', async () => {
      const { isOpen, reopen, store } = openOverlay();
      await settle();
      click(switchNamed('Preview before renaming'));
      click(cancelButton());
      click(unsavedDialog()!.querySelector('.unsaved-discard')!);
      expect(isOpen()).toBe(false);
      expect(unsavedDialog()).toBeNull();
      await settle();
      expect(store.settings.general.previewBeforeRename).toBe(true);
      expect(store.version).toBe(0);
      expect(saveCalls()).toEqual([]);
      reopen();
      expect(switchNamed('Preview before renaming').getAttribute('aria-checked')).toBe('true');
      expect(status()).toBe('Settings are up to date');
    });

    it('does nothing on a click on its own darkened backdrop', () => {
      const { isOpen } = openOverlay();
      mouse(q('.settings-overlay'), 'mousedown', 1, 1);
      click(q('.settings-overlay'));
      expect(isOpen()).toBe(true);
      click(switchNamed('Skip subtitles'));
      mouse(q('.settings-overlay'), 'mousedown', 1, 1);
      click(q('.settings-overlay'));
      expect(isOpen()).toBe(true);
      expect(unsavedDialog()).toBeNull();
    });
  });

  describe('Save & Close', () => {
    it('hands the working copy to the store, which saves it, and closes', async () => {
      const stored = withMember(DEFAULT_SETTINGS, ['movies', 'editions', 'createMultipleTags'], false);
      const { store, isOpen } = openOverlay({ [SETTINGS_KEY]: JSON.stringify(stored) });
      await settle();
      click(switchNamed('Preview before renaming'));
      click(tabNamed('Misc'));
      click(switchNamed('Reserved names check'));
      expect(store.version).toBe(0);
      expect(saveButton().disabled).toBe(false);
      expect(saveButton().classList.contains('btn-accent')).toBe(true);
      click(saveButton());
      // Closed once the document holds the change.
      await settle();
      expect(isOpen()).toBe(false);
      const expected = withMember(
        withMember(stored, ['general', 'previewBeforeRename'], false),
        ['misc', 'warnings', 'reservedNames'],
        false,
      );
      expect(store.settings).toEqual(expected);
      expect(store.version).toBe(1);
      expect(saveCalls()).toEqual([{ cmd: 'save_settings', args: { settings: { ui: expected } } }]);
    });

    it('tells a failed save and stays open with the changes pending; a later save closes', async () => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      let fail: string | null = 'stream did not contain valid UTF-8';
      calls = fakeBackend((c) => {
        if (c.cmd === 'save_settings' && fail !== null) return Promise.reject(fail);
        if (c.cmd === 'get_settings') return {};
        return null;
      });
      const { isOpen } = openOverlay();
      await settle();
      click(switchNamed('Skip subtitles'));
      click(saveButton());
      expect(saveButton().textContent).toBe('Saving...');
      await settle();
      expect(alerts).toEqual(['Failed to save settings: stream did not contain valid UTF-8']);
      expect(isOpen()).toBe(true);
      expect(status()).toBe('You have unsaved changes');
      expect(saveButton().disabled).toBe(false);
      expect(error).toHaveBeenCalled();

      fail = null;
      click(saveButton());
      await settle();
      expect(isOpen()).toBe(false);
      expect(alerts).toHaveLength(1);
    });
  });

  describe('the theme while the overlay is open', () => {
    it('saves a toggle at once and keeps the pending changes; Save & Close stores both', async () => {
      const { store } = openOverlay();
      await settle();
      click(switchNamed('Skip subtitles'));
      click(q('.settings-theme'));
      await settle();
      expect(store.settings.general.theme).toBe('light');
      expect(store.settings.general.subtitles.skipSubtitles).toBe(false);
      expect(document.documentElement.classList.contains('light')).toBe(true);
      expect(q('.settings-theme .icon-moon')).not.toBeNull();
      expect(status()).toBe('You have unsaved changes');
      expect(switchNamed('Skip subtitles').getAttribute('aria-checked')).toBe('true');
      click(saveButton());
      expect(store.settings.general.theme).toBe('light');
      expect(store.settings.general.subtitles.skipSubtitles).toBe(true);
    });

    it('a Save & Close clicked right after the theme button keeps the new theme', async () => {
      const { store } = openOverlay();
      await settle();
      click(switchNamed('Skip subtitles'));
      // Outside act(): the page's own schedule, the next click before the next frame.
      q('.settings-theme').click();
      for (let i = 0; i < 5; i++) await Promise.resolve();
      saveButton().click();
      await settle();
      expect(store.settings.general.theme).toBe('light');
      expect(store.settings.general.subtitles.skipSubtitles).toBe(true);
    });

    it('a toggle without changes leaves the overlay up to date', async () => {
      const { store } = openOverlay();
      await settle();
      click(q('.settings-theme'));
      await settle();
      expect(store.settings.general.theme).toBe('light');
      expect(status()).toBe('Settings are up to date');
      expect(saveButton().disabled).toBe(true);
    });
  });

  it('keeps every key typed into a load limit, each rendered before the next arrives', async () => {
    const { store } = openOverlay();
    await settle();
    const tv = q('input[aria-label="TV Shows default limit"]') as HTMLInputElement;
    // Outside act(): renders and effects run on the page's own schedule, as in the window.
    for (const text of ['3', '35', '350']) {
      tv.value = text;
      tv.dispatchEvent(new Event('input', { bubbles: true }));
      for (let i = 0; i < 5; i++) await Promise.resolve();
    }
    await settle();
    expect(tv.value).toBe('350');
    click(saveButton());
    expect(store.settings.general.pagination.defaultShowLimit).toBe(350);
  });

  it('follows the store while nothing is changed', async () => {
    const { store } = openOverlay();
    await settle();
    act(() => void store.update(withMember(store.settings, ['general', 'safety', 'permissionsCheck'], false)));
    await settle();
    expect(switchNamed('Permissions check before renaming').getAttribute('aria-checked')).toBe('false');
    expect(status()).toBe('Settings are up to date');
  });

  describe('Export', () => {
    it('writes the working copy with a two-space indent to exactly the chosen path', async () => {
      openOverlay();
      await settle();
      click(switchNamed('Skip subtitles'));
      dialogAnswer = () => '/home/u/exports/my settings';
      click(q('.settings-export'));
      await settle();
      const dialogCall = calls.find((c) => c.cmd === 'plugin:dialog|save')!;
      expect(dialogCall.args).toEqual({
        defaultPath: 'marquill-settings.json',
        filters: [{ name: 'JSON', extensions: ['json'] }],
      });
      const write = calls.find((c) => c.cmd === 'write_text_file')!;
      const expected: UiSettings = withMember(DEFAULT_SETTINGS, ['general', 'subtitles', 'skipSubtitles'], true);
      expect(write.args).toEqual({ path: '/home/u/exports/my settings', contents: JSON.stringify(expected, null, 2) });
      expect(alerts).toEqual(['Settings exported successfully!']);
      expect(status()).toBe('You have unsaved changes');
    });

    it('does nothing more when the dialog is cancelled', async () => {
      openOverlay();
      click(q('.settings-export'));
      await settle();
      expect(calls.filter((c) => c.cmd === 'write_text_file')).toEqual([]);
      expect(alerts).toEqual([]);
    });

    it.each([
      [
        'a refused dialog',
        () => {
          dialogAnswer = () => Promise.reject('no display');
        },
      ],
      [
        'a failed write',
        () => {
          dialogAnswer = () => '/nope/settings.json';
          writeAnswer = () => Promise.reject('No such file or directory (os error 2)');
        },
      ],
    ])('reports %s', async (_, arrange) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      arrange();
      openOverlay();
      click(q('.settings-export'));
      await settle();
      expect(alerts).toEqual(['Failed to export settings. Please try again.']);
    });
  });

  describe('Import', () => {
    it('opens the chooser of a hidden JSON file input', () => {
      openOverlay();
      const input = q('.settings-import-file') as HTMLInputElement;
      expect(input.type).toBe('file');
      expect(input.accept).toBe('.json');
      expect(input.hidden).toBe(true);
      const opened = vi.spyOn(input, 'click').mockImplementation(() => {});
      click(q('.settings-import'));
      expect(opened).toHaveBeenCalledTimes(1);
    });

    it('merges a file holding only the theme into the working copy, not yet the store', async () => {
      const { store } = openOverlay();
      await settle();
      click(switchNamed('Skip subtitles'));
      await pickFile('{"general":{"theme":"light"}}');
      await settle();
      expect(alerts).toEqual(['Settings imported successfully!']);
      expect(status()).toBe('You have unsaved changes');
      expect(store.settings.general.theme).toBe('dark');
      click(saveButton());
      expect(store.settings).toEqual(
        withMember(
          withMember(DEFAULT_SETTINGS, ['general', 'theme'], 'light'),
          ['general', 'subtitles', 'skipSubtitles'],
          true,
        ),
      );
    });

    it('shows an imported load limit in its field', async () => {
      openOverlay();
      await pickFile('{"general":{"pagination":{"defaultShowLimit":75}}}');
      await settle();
      expect((q('input[aria-label="TV Shows default limit"]') as HTMLInputElement).value).toBe('75');
    });

    it.each([
      ['not JSON', 'theme=light'],
      ['a list', '[1,2]'],
      ['a bare value', '"x"'],
      ['empty', ''],
    ])('refuses a file that is %s and changes nothing', async (_, text) => {
      const { store } = openOverlay();
      await pickFile(text);
      await settle();
      expect(alerts).toEqual(['Failed to parse settings JSON. Please check the file format and try again.']);
      expect(status()).toBe('Settings are up to date');
      expect(saveButton().disabled).toBe(true);
      expect(store.version).toBe(0);
    });

    it('takes a file whose group is null without breaking anything', async () => {
      const { store } = openOverlay();
      await settle();
      await pickFile('{"general":null,"misc":{"warnings":5}}');
      await settle();
      expect(alerts).toEqual(['Settings imported successfully!']);
      expect(status()).toBe('You have unsaved changes');
      click(switchNamed('Skip subtitles'));
      click(tabNamed('Misc'));
      expect(document.querySelectorAll('.settings-example-result')).toHaveLength(4);
      click(saveButton());
      expect(store.settings).toEqual(withMember(DEFAULT_SETTINGS, ['general', 'subtitles', 'skipSubtitles'], true));
    });

    it('ignores a chooser closed without a file', async () => {
      openOverlay();
      const input = q('.settings-import-file') as HTMLInputElement;
      Object.defineProperty(input, 'files', { value: [], configurable: true });
      act(() => {
        input.dispatchEvent(new Event('change', { bubbles: true }));
      });
      await settle();
      expect(alerts).toEqual([]);
      expect(status()).toBe('Settings are up to date');
    });
  });

  describe('Import of files it cannot keep', () => {
    // A settings file of about `bytes` bytes of manual fixes, as Edit Metadata records them.
    function fixesFile(bytes: number): string {
      const fixes: string[] = [];
      let size = 20;
      for (let i = 0; size < bytes; i++) {
        const fix = JSON.stringify({
          ratingKey: String(100000 + i),
          mediaType: 'movie',
          overrides: { title: `Harbour Light ${i}`, year: 1950 + (i % 70), editionTitle: '' },
          createdAt: 1_700_000_000_000 + i,
        });
        size += fix.length + 1;
        fixes.push(fix);
      }
      return `{"manualFixes":[${fixes.join(',')}]}`;
    }

    const deep = (levels: number) => '['.repeat(levels) + ']'.repeat(levels);
    it.each([
      [
        'larger than 10 MiB, unread',
        `{"general":{"theme":"${'a'.repeat(10 * 1024 * 1024)}"}}`,
        'The settings file is too large to import (the limit is 1 MiB).',
      ],
      [
        'of 6 MB of manual fixes, more than the page can keep',
        fixesFile(6_000_000),
        'The settings file is too large to import (the limit is 1 MiB).',
      ],
      [
        'of 1 MiB of manual fixes, which with the rest of the settings is more than 1 MiB',
        fixesFile(1024 * 1024),
        'The settings file is too large to import (the limit is 1 MiB).',
      ],
      [
        'an array 100,000 levels deep in the parsers',
        `{"movies":{"editions":{"parsers":${deep(100000)}}}}`,
        'The settings file is nested too deeply to be settings, and was not imported.',
      ],
      [
        '33 levels deep',
        `{"manualFixes":${deep(32)}}`,
        'The settings file is nested too deeply to be settings, and was not imported.',
      ],
    ])('refuses a file %s and changes nothing', async (_, text, message) => {
      const { store } = openOverlay();
      await settle();
      await pickFile(text);
      await settle();
      expect(alerts).toEqual([message]);
      expect(status()).toBe('Settings are up to date');
      expect(saveButton().disabled).toBe(true);
      expect(store.version).toBe(0);
      expect(saveCalls()).toEqual([]);
    });

    it('takes settings just under 1 MiB, also from a file larger than that written with indents', async () => {
      const indented = JSON.stringify(JSON.parse(fixesFile(800 * 1024)), null, 2);
      expect(indented.length).toBeGreaterThan(1024 * 1024);
      for (const text of [fixesFile(1024 * 1024 - 8 * 1024), indented]) {
        alerts.length = 0;
        const { store, view } = openOverlay();
        await settle();
        await pickFile(text);
        await settle();
        expect(alerts).toEqual(['Settings imported successfully!']);
        click(saveButton());
        const kept = new TextEncoder().encode(JSON.stringify(store.settings)).length;
        expect(kept).toBeGreaterThan(780 * 1024);
        expect(kept).toBeLessThanOrEqual(1024 * 1024);
        view.unmount();
      }
    });

    it('takes a file as deep as the settings themselves nest', async () => {
      openOverlay();
      await settle();
      await pickFile(`{"manualFixes":${deep(31)}}`);
      await settle();
      expect(alerts).toEqual(['Settings imported successfully!']);
    });
  });

  describe('dragging by the header', () => {
    const panel = () => q('.settings-panel');
    const head = () => q('.settings-head');

    // The panel as the window lays it out: 1024 × 700, centred in a 1300 × 800 window.
    function layOut() {
      vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1300);
      vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(800);
      vi.spyOn(panel(), 'getBoundingClientRect').mockImplementation(() => {
        const m = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(panel().style.transform);
        const [x, y] = m ? [Number(m[1]), Number(m[2])] : [0, 0];
        return {
          left: 138 + x,
          top: 50 + y,
          width: 1024,
          height: 700,
          right: 1162 + x,
          bottom: 750 + y,
          x: 138 + x,
          y: 50 + y,
          toJSON() {},
        } as DOMRect;
      });
    }

    it('follows the pointer once it has moved more than 3 pixels, and stays where it is dropped', () => {
      openOverlay();
      layOut();
      const press = mouse(head(), 'mousedown', 500, 70);
      expect(press.defaultPrevented).toBe(true);
      mouse(document, 'mousemove', 503, 72);
      expect(panel().style.transform).toBe('');
      mouse(document, 'mousemove', 800, 70);
      expect(panel().style.transform).toBe('translate(300px, 0px)');
      expect(head().classList.contains('settings-head-dragging')).toBe(true);
      expect(document.body.style.userSelect).toBe('none');
      mouse(window, 'mouseup', 800, 70);
      expect(head().classList.contains('settings-head-dragging')).toBe(false);
      expect(document.body.style.userSelect).toBe('');
      mouse(document, 'mousemove', 900, 200);
      expect(panel().style.transform).toBe('translate(300px, 0px)');
      // A second drag starts from where the first one left the panel.
      mouse(head(), 'mousedown', 800, 70);
      mouse(document, 'mousemove', 700, 100);
      mouse(document, 'mouseup', 700, 100);
      expect(panel().style.transform).toBe('translate(200px, 30px)');
    });

    it('never starts on a header button, nor for a press that did not move', () => {
      openOverlay();
      layOut();
      mouse(q('.overlay-close'), 'mousedown', 1140, 70);
      mouse(document, 'mousemove', 700, 300);
      mouse(document, 'mouseup', 700, 300);
      expect(panel().style.transform).toBe('');
      mouse(q('.settings-theme'), 'mousedown', 1100, 70);
      mouse(document, 'mousemove', 700, 300);
      expect(panel().style.transform).toBe('');
      mouse(document, 'mouseup', 700, 300);
      mouse(head(), 'mousedown', 500, 70);
      mouse(document, 'mouseup', 502, 71);
      mouse(document, 'mousemove', 900, 300);
      expect(panel().style.transform).toBe('');
    });

    it.each<[string, number, number, string]>([
      ['far right and down', 5000, 5000, 'translate(1062px, 650px)'],
      ['far left and up', -5000, -5000, 'translate(-924px, -600px)'],
    ])('stops %s with 100 pixels of the panel in the window', (_, dx, dy, transform) => {
      openOverlay();
      layOut();
      mouse(head(), 'mousedown', 500, 70);
      mouse(document, 'mousemove', 500 + dx, 70 + dy);
      mouse(document, 'mouseup', 500 + dx, 70 + dy);
      expect(panel().style.transform).toBe(transform);
    });

    it('returns to the centre when the store changes', async () => {
      const { store } = openOverlay();
      await settle();
      layOut();
      mouse(head(), 'mousedown', 500, 70);
      mouse(document, 'mousemove', 800, 70);
      expect(panel().style.transform).toBe('translate(300px, 0px)');
      click(q('.settings-theme'));
      await settle();
      expect(store.settings.general.theme).toBe('light');
      expect(panel().style.transform).toBe('');
      expect(head().classList.contains('settings-head-dragging')).toBe(false);
      mouse(document, 'mousemove', 900, 70);
      expect(panel().style.transform).toBe('');
    });
  });
});
