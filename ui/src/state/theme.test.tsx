import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { App } from '../app';
import { resetTransport } from '../ipc';
import { SETTINGS_KEY, SettingsStore } from './settings';
import { resolveTheme, toggledTheme } from './theme';
import { fakeBackend, memoryStorage, mount, settle } from '../testing/mount';

// A desktop colour scheme the test can switch, standing in for the web view's media query.
function fakeDesktop(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  window.matchMedia = ((media: string) => {
    expect(media).toBe('(prefers-color-scheme: dark)');
    return query;
  }) as unknown as typeof window.matchMedia;
  return {
    listeners,
    switchTo(next: boolean) {
      dark = next;
      act(() => listeners.forEach((fn) => fn()));
    },
  };
}

function start(theme: unknown) {
  const calls = fakeBackend(() => ({}));
  const storage = memoryStorage({ [SETTINGS_KEY]: JSON.stringify({ general: { theme } }) });
  const store = new SettingsStore(storage);
  const view = mount(<App settingsStore={store} />);
  const button = () => view.container.querySelector('.theme-button') as HTMLElement;
  return {
    calls,
    store,
    storage,
    view,
    rootClass: () => document.documentElement.className,
    icon: () => (button().querySelector('.icon-sun') ? 'sun' : button().querySelector('.icon-moon') ? 'moon' : '?'),
    toggle: () => act(() => button().click()),
  };
}

const originalMatchMedia = window.matchMedia;

beforeEach(() => {
  document.documentElement.className = '';
});

afterEach(() => {
  resetTransport();
  window.matchMedia = originalMatchMedia;
  document.body.innerHTML = '';
});

describe('theme resolution', () => {
  it.each<[unknown, boolean, string]>([
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
    [null, true, 'light'],
    ['sepia', true, 'light'],
    [undefined, true, 'light'],
  ])('%j with a dark desktop %j resolves to %s', (setting, desktopDark, resolved) => {
    expect(resolveTheme(setting, desktopDark)).toBe(resolved);
  });

  it.each<[unknown, 'dark' | 'light', string]>([
    ['system', 'dark', 'light'],
    ['system', 'light', 'dark'],
    ['dark', 'dark', 'light'],
    ['light', 'light', 'dark'],
    [null, 'light', 'dark'],
  ])('toggling %j shown as %s sets %s', (setting, resolved, next) => {
    expect(toggledTheme(setting, resolved)).toBe(next);
  });
});

describe('the theme layer', () => {
  it('follows the desktop while "system", stops after a toggle', async () => {
    const desktop = fakeDesktop(true);
    const t = start('system');
    await settle();
    expect(t.rootClass()).toBe('dark');
    expect(t.icon()).toBe('sun');
    desktop.switchTo(false);
    expect(t.rootClass()).toBe('light');
    expect(t.icon()).toBe('moon');
    t.toggle();
    expect(t.store.settings.general.theme).toBe('dark');
    expect(t.rootClass()).toBe('dark');
    expect(desktop.listeners.size).toBe(0);
    desktop.switchTo(true);
    desktop.switchTo(false);
    expect(t.rootClass()).toBe('dark');
  });

  it('toggles dark to light and saves it like any settings change', async () => {
    fakeDesktop(true);
    const t = start('dark');
    await settle();
    expect(t.rootClass()).toBe('dark');
    t.toggle();
    expect(t.rootClass()).toBe('light');
    expect(t.store.version).toBe(1);
    expect(JSON.parse(t.storage.data.get(SETTINGS_KEY)!).general.theme).toBe('light');
    const saves = t.calls.filter((c) => c.cmd === 'save_settings');
    expect(saves).toHaveLength(1);
    expect((saves[0].args.settings as { ui: { general: { theme: string } } }).ui.general.theme).toBe('light');
    t.toggle();
    expect(t.rootClass()).toBe('dark');
  });

  it.each([null, 'sepia', 42])('uses %j as given: the root gets "light", toggling sets "dark"', async (theme) => {
    fakeDesktop(true);
    const t = start(theme);
    await settle();
    expect(t.store.settings.general.theme).toBe(theme);
    expect(t.rootClass()).toBe('light');
    expect(t.icon()).toBe('moon');
    t.toggle();
    expect(t.store.settings.general.theme).toBe('dark');
    expect(t.rootClass()).toBe('dark');
  });

  it('starts in the theme the document holds once it arrives', async () => {
    fakeDesktop(false);
    fakeBackend((c) => (c.cmd === 'get_settings' ? { ui: { general: { theme: 'light' } } } : null));
    const view = mount(<App settingsStore={new SettingsStore(memoryStorage())} />);
    await settle();
    expect(document.documentElement.className).toBe('light');
    view.unmount();
  });
});
