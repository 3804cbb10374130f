import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { App } from './app';
import { resetTransport, type PlexLibraryDto, type PlexServerDto } from './ipc';
import { gotoHome, gotoSettings, takeInitialShow } from './state/flow';
import { SETTINGS_KEY, SettingsStore } from './state/settings';
import { fakeBackend, memoryStorage, mount, settle, type Call } from './testing/mount';

const server: PlexServerDto = { name: 'Den', address: 'http://127.0.0.1:32400', machineIdentifier: 'm1', owned: true };
const shows: PlexLibraryDto = { key: '2', type: 'show', title: 'TV', roots: ['/tv'] };
const movies: PlexLibraryDto = { key: '1', type: 'movie', title: 'Films', roots: ['/films'] };

const titles = (calls: Call[]) => calls.filter((c) => c.cmd === 'plugin:window|set_title').map((c) => c.args.title);

function frame() {
  const hooks = window.__mq_frame!;
  const run = (fn: () => void) => act(fn);
  return {
    state: () => hooks.state(),
    selectServer: (s: PlexServerDto) => run(() => hooks.selectServer(s)),
    selectLibrary: (l: PlexLibraryDto) => run(() => hooks.selectLibrary(l)),
    selectShow: (x: Record<string, unknown>) => run(() => hooks.selectShow(x)),
    back: () => run(() => hooks.back()),
    home: () => run(() => window.__goto_home!()),
    settings: () => run(() => window.__goto_settings!()),
  };
}

function startApp(doc: unknown = {}, local: Record<string, string> = {}, answer?: (c: Call) => unknown) {
  const calls = fakeBackend((c) => (c.cmd === 'get_settings' ? doc : answer ? answer(c) : null));
  const storage = memoryStorage(local);
  const view = mount(<App settingsStore={new SettingsStore(storage)} />);
  return { calls, storage, view };
}

beforeEach(() => {
  window.__MQ_AUTOMATION__ = true;
});

afterEach(() => {
  resetTransport();
  delete window.__MQ_AUTOMATION__;
  delete window.__initialShow;
  document.body.innerHTML = '';
});

describe('the frame', () => {
  it('titles each screen once each time it is shown, following the screen flow', async () => {
    const { calls, view } = startApp();
    await settle();
    const f = frame();
    f.selectServer(server);
    f.selectLibrary(shows);
    const show = { ratingKey: '77', title: 'Lanternfall' };
    f.selectShow(show);
    expect(window.__initialShow).toBe(show);
    f.back(); // Preview reached through Shows goes back to Shows
    f.back();
    f.selectLibrary(movies);
    f.back(); // a movie library's Preview goes back to Libraries
    f.selectLibrary(movies);
    f.home();
    expect(f.state()).toMatchObject({ screen: 'home', server, library: movies });
    f.selectServer(server);
    await settle();
    expect(titles(calls)).toEqual(
      [
        'Home',
        'Libraries',
        'Shows',
        'Preview',
        'Shows',
        'Libraries',
        'Preview',
        'Libraries',
        'Preview',
        'Home',
        'Libraries',
      ].map((s) => `Marquill \u2014 ${s}`),
    );
    expect(takeInitialShow()).toBe(show);
    expect(window.__initialShow).toBeUndefined();
    view.unmount();
  });

  it('draws Home for a screen whose library is missing', async () => {
    const { container } = startApp().view;
    const f = frame();
    f.selectServer(server);
    f.selectShow({ ratingKey: '1' });
    expect(f.state().screen).toBe('preview');
    expect(container.querySelector('.screen-home')).not.toBeNull();
    expect(container.querySelector('.screen-preview')).toBeNull();
  });

  it('opens Settings over the Preview and closes back onto the same Preview', async () => {
    const { calls, view } = startApp();
    const f = frame();
    f.selectServer(server);
    f.selectLibrary(movies);
    const preview = view.container.querySelector('.screen-preview');
    expect(preview).not.toBeNull();
    act(() => {
      (view.container.querySelector('.settings-button') as HTMLElement).click();
    });
    expect(view.container.querySelector('.settings-overlay')).not.toBeNull();
    expect(f.state()).toMatchObject({ screen: 'preview', settingsOpen: true });
    act(() => {
      (view.container.querySelector('.overlay-close') as HTMLElement).click();
    });
    await settle();
    expect(view.container.querySelector('.settings-overlay')).toBeNull();
    expect(view.container.querySelector('.screen-preview')).toBe(preview);
    expect(titles(calls).filter((t) => t === 'Marquill \u2014 Preview')).toHaveLength(1);
  });

  it('shows the Home button everywhere but on Home, and it goes Home', () => {
    const { container } = startApp().view;
    expect(container.querySelector('.home-button')).toBeNull();
    frame().selectServer(server);
    expect(container.querySelector('.screen-libraries')).not.toBeNull();
    act(() => {
      (container.querySelector('.home-button') as HTMLElement).click();
    });
    expect(container.querySelector('.screen-home')).not.toBeNull();
  });

  it('removes __goto_settings on unmount, and a missing hook does nothing', () => {
    const { view } = startApp();
    expect(typeof window.__goto_settings).toBe('function');
    expect(typeof window.__goto_home).toBe('function');
    view.unmount();
    expect(window.__goto_settings).toBeUndefined();
    delete window.__goto_home;
    expect(() => {
      gotoSettings();
      gotoHome();
    }).not.toThrow();
  });

  it('goes on when the title cannot be set', async () => {
    const { container } = startApp({}, {}, (c) => {
      if (c.cmd === 'plugin:window|set_title') throw 'plugin:window|set_title not allowed';
      return null;
    }).view;
    await settle();
    frame().selectServer(server);
    await settle();
    expect(container.querySelector('.screen-libraries')).not.toBeNull();
  });

  it('still shows Home when the settings document holds {"ui":{"general":null}}', async () => {
    const { view, storage } = startApp({ ui: { general: null } }, { [SETTINGS_KEY]: '{"general":{"theme":"light"}}' });
    await settle();
    expect(view.container.querySelector('.screen-home')).not.toBeNull();
    expect(document.documentElement.className).toBe('dark');
    expect(JSON.parse(storage.data.get(SETTINGS_KEY)!).general.theme).toBe('dark');
  });
});
