import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTransport, setTransport, type PlexServerDto, type ScanResult } from '../../ipc';
import { SessionProvider, useAccountToken, type AccountToken } from '../../state/session';
import { SettingsProvider, SettingsStore } from '../../state/settings';
import { resetSignIn } from '../../state/signin';
import { ThemeProvider } from '../../state/theme';
import { memoryStorage, mount } from '../../testing/mount';
import { Home } from './Home';
import { ADDRESS_TEXT } from '../../state/home/address';
import { TEXT } from '../../state/home/store';
import { mergeServers as mergeOf } from '../../state/servers';

type Call = { cmd: string; args: Record<string, unknown>; at: number };
type Answer = (args: Record<string, unknown>) => unknown;

const T0 = 1_000_000;
const srv = (address: string, name = address, extra: Partial<PlexServerDto> = {}): PlexServerDto => ({
  name,
  address,
  machineIdentifier: null,
  owned: null,
  ...extra,
});
const A = srv('http://10.0.0.2:32400', 'Attic');
const B = srv('http://10.0.0.3:32400', 'Basement', { owned: true });
const C = srv('http://10.0.0.4:32400', 'Cellar');

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The backend: per-command answers (a function that throws rejects with what it threw; one that
// returns a promise answers when it settles). Every call is recorded with the fake clock's time.
function backend(answers: Record<string, Answer>) {
  const calls: Call[] = [];
  let listenId = 0;
  const all: Record<string, Answer> = {
    'plugin:event|listen': () => ++listenId,
    plex_discover: () => [],
    ...answers,
  };
  setTransport({
    call(cmd, args) {
      calls.push({ cmd, args, at: Date.now() - T0 });
      try {
        const answer = all[cmd] ? all[cmd](args) : null;
        return answer instanceof Promise ? answer : Promise.resolve(answer);
      } catch (err) {
        return Promise.reject(err);
      }
    },
  });
  return calls;
}

let account: AccountToken;
function Grab() {
  account = useAccountToken();
  return null;
}

function show(opts: { authPersistence?: string } = {}) {
  const onSelect = vi.fn();
  const settings = new SettingsStore(
    memoryStorage(
      opts.authPersistence
        ? { 'marquill.settings.v1': JSON.stringify({ general: { authPersistence: opts.authPersistence } }) }
        : {},
    ),
  );
  let visible = true;
  const tree = () => (
    <SettingsProvider store={settings}>
      <ThemeProvider>
        <SessionProvider>
          <Grab />
          {visible && <Home onSelectServer={onSelect} />}
        </SessionProvider>
      </ThemeProvider>
    </SettingsProvider>
  );
  const view = mount(tree());
  const $ = (css: string) => view.container.querySelector(css) as HTMLElement | null;
  const $$ = (css: string) => [...view.container.querySelectorAll(css)] as HTMLElement[];
  return {
    view,
    onSelect,
    $,
    $$,
    click(css: string) {
      const el = $(css);
      if (!el) throw new Error(`no ${css}`);
      act(() => el.click());
    },
    type(css: string, text: string) {
      const el = $(css) as HTMLInputElement;
      act(() => {
        el.value = text;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
    },
    submit(css: string) {
      const el = $(css) as HTMLFormElement;
      act(() => {
        el.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
      });
    },
    names: () => $$('.server-entry .server-name > span:first-child').map((e) => e.textContent),
    selected: () => $('.server-selected .server-address')?.textContent ?? null,
    message: () => $('.home-message')?.textContent ?? null,
    overlay: () => $('.discovering-overlay') !== null,
    hide() {
      visible = false;
      view.rerender(tree());
    },
    again() {
      visible = true;
      view.rerender(tree());
    },
  };
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const flush = () => advance(0);

function deliver(payload: unknown) {
  act(() => {
    window.__mq_ipc_deliver!([[0, 'scan_progress', JSON.stringify(payload)]]);
  });
}

const saved = (calls: Call[]) => calls.filter((c) => c.cmd === 'save_settings').map((c) => c.args.settings);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  resetSignIn();
  sessionStorage.clear();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  resetTransport();
  document.body.innerHTML = '';
});

describe('Home: texts', () => {
  it('shows its fixed texts, the empty list and the discovering overlay', async () => {
    const discovery = deferred<PlexServerDto[]>();
    backend({ plex_discover: () => discovery.promise });
    const h = show();
    await flush();
    expect(h.$('.home-title')!.textContent).toBe('Welcome');
    expect(h.$('.home-lead')!.textContent).toBe('Connect to your Plex server to begin.');
    expect(h.$('.servers-card h2')!.textContent).toBe('Discovered Servers');
    expect(h.$('.clear-list')!.textContent).toBe('Clear list');
    expect(h.$('.servers-empty')!.textContent).toBe(
      'No servers found via discovery.Try Advanced Scan to probe your local subnet, or add a server manually.',
    );
    expect(h.$('.manual-label')!.textContent).toBe('Add server manually');
    expect((h.$('.manual-input') as HTMLInputElement).placeholder).toBe('192.168.1.10 or http://192.168.1.10:32400');
    expect(h.$('.manual-add')!.textContent).toBe('Add');
    expect(h.$('.manual-form .hint')!.textContent).toBe('Uses the backend to validate reachability on port 32400.');
    expect(h.$('.continue-button')!.textContent).toBe('Continue');
    expect((h.$('.continue-button') as HTMLButtonElement).disabled).toBe(true);
    expect(h.$$('.home-actions button').map((b) => b.textContent)).toEqual(['Discover', 'Advanced Scan', 'Login']);

    await advance(350);
    expect(h.$$('.home-actions button').map((b) => b.textContent)).toEqual(['Discovering…', 'Advanced Scan', 'Login']);
    expect((h.$('.discover-button') as HTMLButtonElement).disabled).toBe(true);
    expect((h.$('.scan-button') as HTMLButtonElement).disabled).toBe(true);
    expect((h.$('.manual-add') as HTMLButtonElement).disabled).toBe(true);
    expect(h.$('.busy-bar')).not.toBeNull();
    expect(h.$('.servers-empty')!.textContent).toBe('Scanning your network for Plex servers…');
    expect(h.$('.discovering-overlay')!.textContent).toBe('Discovering Plex servers on your network…Cancel');

    discovery.resolve([]);
    await advance(400);
    expect(h.message()).toBe(TEXT.noServers);
    expect(TEXT.noServers).toBe(
      'No Plex servers found. Ensure the server is running and reachable, then try Discover or Add Manual.',
    );

    h.click('.scan-link');
    expect(h.$('.scan-dialog h2')!.textContent).toBe('Advanced Scan');
    expect(h.$('.scan-dialog .dialog-text')!.textContent).toBe(
      'Probes your local subnet for Plex on port 32400 (or a custom port). You can narrow the scan to specific hosts (comma or space separated).',
    );
    expect(h.$$('.scan-dialog .field > span').map((e) => e.textContent)).toEqual([
      'Target port (default 32400)',
      'Hosts to scan (optional)',
    ]);
    expect((h.$('.scan-port') as HTMLInputElement).placeholder).toBe('32400');
    expect((h.$('.scan-port') as HTMLInputElement).value).toBe('32400');
    expect((h.$('.scan-hosts') as HTMLInputElement).placeholder).toBe('e.g., 192.168.1.10 192.168.1.11');
    expect(h.$('.scan-dialog .hint')!.textContent).toBe(
      'Leave blank to scan the local /24; provide hosts to limit scanning.',
    );
    expect(h.$$('.scan-dialog .dialog-buttons button').map((b) => b.textContent)).toEqual(['Cancel', 'OK']);
  });

  it('draws entries with their address, the Owner tag, the selection and, once signed in, the connected mark', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    sessionStorage.setItem('selectedServerAddress', B.address);
    localStorage.setItem('plexToken', 'legacy');
    backend({});
    const h = show();
    await flush();
    expect(h.names()).toEqual(['Attic', 'Basement']);
    expect(h.$$('.server-address').map((e) => e.textContent)).toEqual([A.address, B.address]);
    expect(
      h.$$('.owner-tag').map((e) => e.closest('.server-entry')!.querySelector('.server-address')!.textContent),
    ).toEqual([B.address]);
    expect(h.selected()).toBe(B.address);
    expect(h.$$('.connected-mark').map((e) => e.getAttribute('title'))).toEqual([
      'Plex account connected',
      'Plex account connected',
    ]);
    expect(h.$$('.home-actions button').map((b) => b.textContent)).toEqual(['Discover', 'Advanced Scan', 'Logout']);
  });
});

describe('Home: restoring and discovering', () => {
  it('restores from session storage at once, then from the document, and discovers 350 ms after showing', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    sessionStorage.setItem('selectedServerAddress', 'HTTP://10.0.0.3:32400');
    const calls = backend({
      get_settings: () => ({ discovery: { servers: [C, A], lastSelectedAddress: A.address } }),
    });
    const h = show();
    expect(h.names()).toEqual(['Attic', 'Basement']);
    expect(h.selected()).toBe(B.address);
    await flush();
    expect(h.names()).toEqual(['Cellar', 'Attic']);
    expect(h.selected()).toBe(A.address);
    expect(sessionStorage.getItem('selectedServerAddress')).toBe(A.address);
    await advance(349);
    expect(calls.some((c) => c.cmd === 'plex_discover')).toBe(false);
    await advance(1);
    expect(calls.filter((c) => c.cmd === 'plex_discover')).toEqual([{ cmd: 'plex_discover', args: {}, at: 350 }]);
    // The discovery found nothing: the restored list stays, without a message.
    await advance(400);
    expect(h.names()).toEqual(['Cellar', 'Attic']);
    expect(h.message()).toBeNull();
  });

  it('ignores an unreadable session list and a failing document read', async () => {
    sessionStorage.setItem('discoveredServers', '{broken');
    backend({
      get_settings: () => {
        throw 'read failed';
      },
    });
    const h = show();
    await flush();
    expect(h.names()).toEqual([]);
    expect(h.message()).toBeNull();
  });

  it('replaces the list with a discovery answer without repeated addresses, keeping the selected address', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    sessionStorage.setItem('selectedServerAddress', B.address);
    const calls = backend({
      plex_discover: () => [B, srv('HTTP://10.0.0.3:32400', 'Basement twin'), C, A],
    });
    const h = show();
    await advance(350);
    expect(h.names()).toEqual(['Basement', 'Cellar', 'Attic']);
    // The selection follows the address to its new place, not the old place's new entry.
    expect(h.selected()).toBe(B.address);
    expect(JSON.parse(sessionStorage.getItem('discoveredServers')!)).toEqual([B, C, A]);
    expect(saved(calls)).toContainEqual({ discovery: { servers: [B, C, A] } });
    expect(saved(calls).at(-1)).toEqual({ discovery: { lastSelectedAddress: B.address } });
  });

  it('selects the first entry when the selected address is no longer found', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    sessionStorage.setItem('selectedServerAddress', A.address);
    backend({ plex_discover: () => [C, B] });
    const h = show();
    await advance(350);
    expect(h.names()).toEqual(['Cellar', 'Basement']);
    expect(h.selected()).toBe(C.address);
  });

  it("keeps the overlay at least 400 ms, and shows a failed discovery's text", async () => {
    backend({
      plex_discover: () => {
        throw 'boom';
      },
    });
    const h = show();
    await advance(350);
    // A failure with an empty list turns into the no-servers text.
    expect(h.message()).toBe(TEXT.noServers);
    await advance(399);
    expect(h.overlay()).toBe(true);
    await advance(1);
    expect(h.overlay()).toBe(false);

    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    h.hide();
    h.again();
    await advance(350);
    expect(h.message()).toBe('Discovery failed: boom');
    expect(h.names()).toEqual(['Attic']);
  });

  it('turns busy off when a slow discovery answers, not 400 ms after its start', async () => {
    const discovery = deferred<PlexServerDto[]>();
    backend({ plex_discover: () => discovery.promise });
    const h = show();
    await advance(350 + 1000);
    expect(h.overlay()).toBe(true);
    discovery.resolve([A]);
    await flush();
    expect(h.overlay()).toBe(false);
    expect(h.names()).toEqual(['Attic']);
  });

  it('Cancel hides the overlay at once; the late answer changes nothing and shows no message', async () => {
    const discovery = deferred<PlexServerDto[]>();
    backend({ plex_discover: () => discovery.promise });
    const h = show();
    await advance(350);
    h.click('.discovery-cancel');
    expect(h.overlay()).toBe(false);
    expect(h.$('.discover-button')!.textContent).toBe('Discover');
    discovery.resolve([]);
    await advance(1000);
    expect(h.message()).toBeNull();
    expect(h.overlay()).toBe(false);

    const second = deferred<PlexServerDto[]>();
    backend({ plex_discover: () => second.promise });
    h.click('.discover-button');
    h.click('.discovery-cancel');
    second.resolve([A]);
    await advance(1000);
    expect(h.names()).toEqual([]);
  });

  it('drops the answer of an earlier discovery once a newer one started, and its busy end too', async () => {
    const answers = [deferred<PlexServerDto[]>(), deferred<PlexServerDto[]>()];
    let n = 0;
    backend({ plex_discover: () => answers[n++].promise });
    const h = show();
    await advance(350);
    h.click('.discovery-cancel');
    h.click('.discover-button');
    answers[0].resolve([A]);
    await advance(500);
    expect(h.names()).toEqual([]);
    expect(h.overlay()).toBe(true);
    answers[1].resolve([B]);
    await flush();
    expect(h.names()).toEqual(['Basement']);
    expect(h.overlay()).toBe(false);
  });

  it('leaving Home before 350 ms starts no discovery; leaving during one drops its answer', async () => {
    const discovery = deferred<PlexServerDto[]>();
    const calls = backend({ plex_discover: () => discovery.promise });
    const h = show();
    await advance(200);
    h.hide();
    await advance(1000);
    expect(calls.some((c) => c.cmd === 'plex_discover')).toBe(false);

    h.again();
    await advance(350);
    h.hide();
    discovery.resolve([A]);
    await advance(1000);
    expect(sessionStorage.getItem('discoveredServers')).toBeNull();
    expect(saved(calls)).toEqual([]);
  });
});

describe('Home: manual add', () => {
  it('asks for an address when the field is empty', async () => {
    const calls = backend({});
    const h = show();
    await flush();
    h.type('.manual-input', '   ');
    h.submit('.manual-form');
    expect(h.message()).toBe('Please enter an IP or URL, e.g., 192.168.1.10 or http://192.168.1.10:32400');
    expect(calls.filter((c) => c.cmd === 'plex_discover')).toEqual([]);
  });

  it('merges the answer, selects the typed host exactly before a longer address, and keeps it', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([srv('http://127.0.0.50:32400', 'Fifty')]));
    const calls = backend({
      plex_discover: (a) =>
        a.hints ? [srv('http://127.0.0.1:32400', 'Fake'), srv('http://127.0.0.5:32400', 'Plex (127.0.0.5)')] : [],
    });
    const h = show();
    await advance(750);
    h.type('.manual-input', '  http://127.0.0.5:32400 ');
    h.click('.manual-add');
    await flush();
    expect(calls.filter((c) => c.cmd === 'plex_discover').at(-1)!.args).toEqual({ hints: ['http://127.0.0.5:32400'] });
    expect(h.names()).toEqual(['Fifty', 'Fake', 'Plex (127.0.0.5)']);
    expect(h.selected()).toBe('http://127.0.0.5:32400');
    expect(sessionStorage.getItem('selectedServerAddress')).toBe('http://127.0.0.5:32400');
    expect(saved(calls).slice(-2)).toEqual([
      {
        discovery: {
          servers: [
            srv('http://127.0.0.50:32400', 'Fifty'),
            srv('http://127.0.0.1:32400', 'Fake'),
            srv('http://127.0.0.5:32400', 'Plex (127.0.0.5)'),
          ],
        },
      },
      { discovery: { lastSelectedAddress: 'http://127.0.0.5:32400' } },
    ]);
  });

  it.each([
    [() => [], TEXT.unreachable],
    [() => null, TEXT.unreachable],
    [
      () => {
        throw 'hint refused';
      },
      'hint refused',
    ],
  ])('keeps the list and says why when the answer is empty or fails (%#)', async (answer, text) => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    backend({ plex_discover: (a) => (a.hints ? answer() : [A]) });
    const h = show();
    await advance(750);
    h.type('.manual-input', '10.9.9.9');
    h.click('.manual-add');
    await flush();
    expect(h.message()).toBe(text);
    expect(h.names()).toEqual(['Attic']);
  });

  it.each([
    ['file:///etc/passwd', ADDRESS_TEXT.scheme('file')],
    ['ftp://10.0.0.5', ADDRESS_TEXT.scheme('ftp')],
    ['::1', ADDRESS_TEXT.ipv6],
    ['http://[::1]:32400', ADDRESS_TEXT.ipv6],
    ['127.0.0.1:99999', ADDRESS_TEXT.port],
    ['http://127.0.0.1:0', ADDRESS_TEXT.port],
    ['127.0.0.1:', ADDRESS_TEXT.port],
    ['127.0.0.1:80a', ADDRESS_TEXT.port],
    ['10.0.0.5'.padEnd(20000, '5'), ADDRESS_TEXT.tooLong],
    ['http://user@10.0.0.5', ADDRESS_TEXT.userInfo],
    ['http://user:pw@127.0.0.1:32400', ADDRESS_TEXT.userInfo],
    ['10.0.0.5 10.0.0.6', ADDRESS_TEXT.malformed],
    ['http://', ADDRESS_TEXT.malformed],
  ])('refuses %j before asking the backend, and says why', async (typed, text) => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    const calls = backend({ plex_discover: () => [A] });
    const h = show();
    await advance(750);
    const asked = calls.filter((c) => c.cmd === 'plex_discover').length;
    h.type('.manual-input', typed);
    h.click('.manual-add');
    await flush();
    expect(h.message()).toBe(text);
    expect(calls.filter((c) => c.cmd === 'plex_discover')).toHaveLength(asked);
    expect(h.names()).toEqual(['Attic']);
    expect(h.$('.discovering-overlay')).toBeNull();
  });

  it('sends a scheme typed in capitals in lower case, and adds what answers', async () => {
    const calls = backend({
      plex_discover: (a) => (a.hints ? [srv('https://127.0.0.1:32400', 'Plex (127.0.0.1)')] : []),
    });
    const h = show();
    await advance(750);
    h.type('.manual-input', 'HTTPS://127.0.0.1:32400');
    h.click('.manual-add');
    await flush();
    expect(calls.filter((c) => c.cmd === 'plex_discover').at(-1)!.args).toEqual({ hints: ['https://127.0.0.1:32400'] });
    expect(h.message()).toBeNull();
    expect(h.selected()).toBe('https://127.0.0.1:32400');
  });

  it("says the typed server was not reached when only discovery's servers come back, keeps the selection and stores nothing as typed", async () => {
    const B = srv('http://127.0.0.2:32400', 'Basement');
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    sessionStorage.setItem('selectedServerAddress', B.address);
    const calls = backend({ plex_discover: () => [A, B] });
    const h = show();
    await advance(750);
    h.type('.manual-input', '127.0.0.9');
    h.click('.manual-add');
    await flush();
    expect(h.message()).toBe(TEXT.unreachable);
    expect(h.names()).toEqual(['Attic', 'Basement']);
    expect(h.selected()).toBe(B.address);
    expect(saved(calls).filter((d) => 'typedServers' in (d as { discovery: object }).discovery)).toEqual([]);
    expect(sessionStorage.getItem('typedServers')).toBeNull();
  });

  it('shows a failed manual add as one readable line, the whole text under Details', async () => {
    const text = 'HTTP 503 Service Unavailable: <html><head><title>busy</title></head></html>';
    backend({ plex_discover: (a) => (a.hints ? Promise.reject(text) : []) });
    const h = show();
    await advance(750);
    h.type('.manual-input', '10.0.0.5');
    h.click('.manual-add');
    await flush();
    expect(h.message()).toBe(
      'HTTP 503 Service Unavailable \u2014 the server is not available right now; try again shortly.',
    );
    expect(h.$('.home-message-details .error-full')!.textContent).toBe(text);
  });

  it('stays busy at least 300 ms and then turns busy off even after a Cancel and a newer discovery', async () => {
    const add = deferred<PlexServerDto[]>();
    const discovery = deferred<PlexServerDto[]>();
    backend({ plex_discover: (a) => (a.hints ? add.promise : discovery.promise) });
    const h = show();
    await advance(350);
    h.click('.discovery-cancel');
    await advance(500);
    h.type('.manual-input', '10.0.0.2');
    h.click('.manual-add');
    add.resolve([A]);
    await advance(299);
    expect(h.overlay()).toBe(true);
    await advance(1);
    expect(h.overlay()).toBe(false);
    expect(h.selected()).toBe(A.address);

    // A manual add is not governed by the run counter: Cancel does not stop it.
    const slow = deferred<PlexServerDto[]>();
    backend({ plex_discover: () => slow.promise });
    h.type('.manual-input', '10.0.0.3');
    h.click('.manual-add');
    h.click('.discovery-cancel');
    slow.resolve([B]);
    await advance(300);
    expect(h.names()).toEqual(['Attic', 'Basement']);
    expect(h.selected()).toBe(B.address);
  });
});

describe('Home: typed servers and damaged lists', () => {
  const typed = srv('http://127.0.0.1:32400', 'Typed');
  const local = srv('http://localhost:32400', 'Local Plex');

  it('keeps a typed server through later discoveries and a restart, with its selection', async () => {
    const calls = backend({ plex_discover: (a) => (a.hints ? [typed] : [local]) });
    const h = show();
    await advance(750);
    expect(h.names()).toEqual(['Local Plex']);
    h.type('.manual-input', '127.0.0.1');
    h.click('.manual-add');
    await advance(300);
    expect(h.selected()).toBe(typed.address);
    expect(saved(calls)).toContainEqual({ discovery: { typedServers: [typed] } });
    h.click('.discover-button');
    await advance(400);
    expect(h.names()).toEqual(['Local Plex', 'Typed']);
    expect(h.selected()).toBe(typed.address);

    // A restart: nothing in the session, the document as saved.
    h.hide();
    sessionStorage.clear();
    backend({
      get_settings: () => ({
        discovery: { servers: [local, typed], typedServers: [typed], lastSelectedAddress: typed.address },
      }),
      plex_discover: () => [local],
    });
    const again = show();
    await advance(750);
    expect(again.names()).toEqual(['Local Plex', 'Typed']);
    expect(again.selected()).toBe(typed.address);
  });

  // What discovery lists besides the typed server, the text typed, and the entry that must be
  // selected and kept as typed (none when the typed address did not answer).
  const den = srv('http://127.0.0.1:32400', 'Den');
  it.each<[string, string, PlexServerDto[], PlexServerDto | null]>([
    [
      'https beside the same host over http',
      'https://127.0.0.1:32400',
      [den, local, srv('https://127.0.0.1:32400', 'Plex (127.0.0.1)')],
      srv('https://127.0.0.1:32400', 'Plex (127.0.0.1)'),
    ],
    [
      'another port of a listed host',
      '127.0.0.1:32401',
      [den, srv('http://127.0.0.1:32401', 'Plex (127.0.0.1)')],
      srv('http://127.0.0.1:32401', 'Plex (127.0.0.1)'),
    ],
    ['the bare host of a discovered server', '127.0.0.1', [den, local], den],
    ['an address nothing answers', '127.0.0.9', [den, local], null],
    ['https where only http answers', 'https://127.0.0.1:32400', [den, local], null],
  ])('a typed address: %s (%s) is the entry selected and kept as typed', async (_label, text, answer, kept) => {
    const calls = backend({ plex_discover: (a) => (a.hints ? answer : [den, local]) });
    const h = show();
    await advance(750);
    expect(h.selected()).toBe(den.address);
    h.type('.manual-input', text);
    h.click('.manual-add');
    await advance(300);
    const typedSaves = saved(calls).filter((d) => 'typedServers' in (d as { discovery: object }).discovery);
    if (kept === null) {
      expect(h.message()).toBe(TEXT.unreachable);
      expect(h.selected()).toBe(den.address);
      expect(typedSaves).toEqual([]);
      return;
    }
    expect(h.message()).toBeNull();
    expect(h.selected()).toBe(kept.address);
    expect(typedSaves).toEqual([{ discovery: { typedServers: [kept] } }]);
    h.click('.discover-button');
    await advance(400);
    expect(h.selected()).toBe(kept.address);

    // A restart: nothing in the session, the document as saved.
    h.hide();
    sessionStorage.clear();
    const list = mergeOf([den, local], [kept]);
    backend({
      get_settings: () => ({ discovery: { servers: list, typedServers: [kept], lastSelectedAddress: kept.address } }),
      plex_discover: () => [den, local],
    });
    const again = show();
    await advance(750);
    expect(again.selected()).toBe(kept.address);
    expect(again.names()).toContain(kept.name);
  });

  it('keeps an address typed while a discovery runs', async () => {
    const discovery = deferred<PlexServerDto[]>();
    const add = deferred<PlexServerDto[]>();
    backend({ plex_discover: (a) => (a.hints ? add.promise : discovery.promise) });
    const h = show();
    h.type('.manual-input', '127.0.0.1');
    h.click('.manual-add');
    // The automatic discovery starts while the add waits; the add answers first.
    await advance(350);
    add.resolve([typed]);
    await advance(100);
    expect(h.names()).toEqual(['Typed']);
    discovery.resolve([local]);
    await advance(400);
    expect(h.names()).toEqual(['Local Plex', 'Typed']);
    expect(h.selected()).toBe(typed.address);
  });

  it('skips entries that are not server records in a stored list', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([null, 7, { name: 'No address' }, A]));
    backend({
      get_settings: () => ({
        discovery: { servers: [null, { address: 5 }, B], typedServers: [null], lastSelectedAddress: null },
      }),
      plex_discover: () => [],
    });
    const h = show();
    expect(h.names()).toEqual(['Attic']);
    await advance(750);
    expect(h.names()).toEqual(['Basement']);
    expect(h.selected()).toBe(B.address);
    expect(h.message()).toBeNull();
  });

  it('draws an empty list when the stored list holds only a null', async () => {
    backend({ get_settings: () => ({ discovery: { servers: [null] } }), plex_discover: () => [] });
    const h = show();
    await advance(750);
    expect(h.names()).toEqual([]);
    expect(h.message()).toBe(TEXT.noServers);
  });
});

describe('Home: selection and Clear list', () => {
  it('saves a chosen entry, and Clear list empties list, selection, session and document', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    const calls = backend({});
    const h = show();
    await flush();
    act(() => (h.$$('.server-entry input')[1] as HTMLInputElement).click());
    expect(h.selected()).toBe(B.address);
    expect(sessionStorage.getItem('selectedServerAddress')).toBe(B.address);
    expect(saved(calls).at(-1)).toEqual({ discovery: { lastSelectedAddress: B.address } });

    h.click('.clear-list');
    expect(h.names()).toEqual([]);
    expect((h.$('.continue-button') as HTMLButtonElement).disabled).toBe(true);
    expect(sessionStorage.getItem('discoveredServers')).toBeNull();
    expect(sessionStorage.getItem('selectedServerAddress')).toBeNull();
    expect(saved(calls).at(-1)).toEqual({ discovery: { servers: [], typedServers: [], lastSelectedAddress: null } });
  });
});

describe('Home: Advanced Scan', () => {
  const row = (ip: string, over: Partial<ScanResult> = {}): ScanResult => ({
    ip,
    address: `http://${ip}:32400`,
    reachable: false,
    is_plex: false,
    name: null,
    details: null,
    ...over,
  });

  async function openScan(h: ReturnType<typeof show>, port: string, hosts: string) {
    h.click('.scan-button');
    h.type('.scan-port', port);
    h.type('.scan-hosts', hosts);
    h.click('.scan-ok');
    await flush();
  }

  it('listens before scanning, shows live rows of its own run, and merges the servers found', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    const scan = deferred<ScanResult[]>();
    const calls = backend({ plex_scan_subnet: () => scan.promise });
    const h = show();
    await advance(750);
    await openScan(h, ' 32400 ', '127.0.0.2, 127.0.0.3  127.0.0.4');
    const cmds = calls.map((c) => c.cmd);
    expect(cmds.indexOf('plugin:event|listen')).toBeLessThan(cmds.indexOf('plex_scan_subnet'));
    const args = calls.find((c) => c.cmd === 'plex_scan_subnet')!.args;
    expect(args).toEqual({
      timeoutMs: 300,
      maxHosts: 3,
      includeHttps: true,
      runId: expect.stringMatching(/^\d+-[0-9a-f]*$/),
      hosts: ['127.0.0.2', '127.0.0.3', '127.0.0.4'],
      port: 32400,
    });
    expect(h.$('.scan-dialog')).toBeNull();
    expect(h.$('.scan-results h2')!.textContent).toBe('Advanced scan');
    expect(h.$('.results-close')!.textContent).toBe('Close');
    expect(h.$('.scan-running')!.textContent).toBe('Scanning local subnet for Plex…');
    expect((h.$('.scan-button') as HTMLButtonElement).disabled).toBe(true);
    expect(h.$('.scan-table')).toBeNull();

    const runId = args.runId as string;
    deliver({ run_id: runId, result: row('127.0.0.4') });
    deliver({ run_id: 'another-run', result: row('127.0.0.9', { reachable: true }) });
    deliver(null);
    deliver({ run_id: null, result: row('127.0.0.3', { reachable: true }) });
    deliver({ run_id: runId, result: row('127.0.0.3', { reachable: true, details: 'HTTP 404' }) });
    const statuses = () => h.$$('.scan-row').map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent));
    expect(statuses()).toEqual([
      ['127.0.0.4', 'No response', ''],
      ['127.0.0.3', 'Reached, not Plex', 'HTTP 404'],
    ]);

    scan.resolve([
      row('127.0.0.2', { reachable: true, is_plex: true, name: 'Fake Plex' }),
      row('127.0.0.3', { reachable: true, details: 'HTTP 404' }),
      row('127.0.0.4'),
    ]);
    await flush();
    expect(h.$('.scan-running')).toBeNull();
    expect(statuses()).toEqual([
      ['127.0.0.2', 'Plex found', 'Fake Plex'],
      ['127.0.0.3', 'Reached, not Plex', 'HTTP 404'],
      ['127.0.0.4', 'No response', ''],
    ]);
    expect(h.$$('.scan-status').map((e) => e.className)).toEqual([
      'scan-status status-found',
      'scan-status status-reached',
      'scan-status status-none',
    ]);
    expect(h.names()).toEqual(['Attic', 'Fake Plex']);
    expect(h.selected()).toBe(A.address);
    expect(saved(calls)).toContainEqual({
      discovery: { servers: [A, { name: 'Fake Plex', address: 'http://127.0.0.2:32400' }] },
    });
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
    // Events after the answer change nothing.
    deliver({ run_id: runId, result: row('127.0.0.5') });
    expect(statuses()).toHaveLength(3);
  });

  it('scans the local network with the default port when nothing usable is typed', async () => {
    const calls = backend({ plex_scan_subnet: () => [] });
    const h = show();
    await advance(750);
    await openScan(h, '70000', '  ');
    const args = calls.find((c) => c.cmd === 'plex_scan_subnet')!.args;
    expect(args).not.toHaveProperty('hosts');
    expect(args).toMatchObject({ maxHosts: 256, port: 32400 });
    expect(h.$('.scan-message')!.textContent).toBe(
      'Advanced scan did not find any Plex servers. You can try manual add or ensure Plex is reachable on the specified port.',
    );
    expect(h.$('.scan-empty')!.textContent).toBe('No results.');
    expect(h.names()).toEqual([]);
  });

  it("shows a failed scan and a probe's library error as one readable line, the whole text kept", async () => {
    const tls =
      'Request failed: request failed (https://127.0.0.3:32400/identity): error:0A00010B:SSL routines::wrong version number';
    let fail = true;
    backend({
      plex_scan_subnet: () => {
        if (fail) throw 'HTTP 502 Bad Gateway: <html><body><h1>502</h1></body></html>';
        return [row('127.0.0.3', { reachable: true, details: tls })];
      },
    });
    const h = show();
    await advance(750);
    await openScan(h, '', '127.0.0.3');
    expect(h.$('.scan-message')!.textContent).toBe(
      'HTTP 502 Bad Gateway \u2014 a gateway in front of the server got no usable answer from it.',
    );
    expect(h.$('.scan-message-details .error-full')!.textContent).toBe(
      'HTTP 502 Bad Gateway: <html><body><h1>502</h1></body></html>',
    );
    fail = false;
    h.click('.results-close');
    await openScan(h, '', '127.0.0.3');
    const cell = h.$('.scan-row .scan-details')!;
    expect(cell.textContent).toBe('The secure connection could not be set up (certificate or TLS failure).');
    expect(cell.getAttribute('title')).toBe(tls);
  });

  it("shows a failed scan's text and a scan without a listener still answers", async () => {
    backend({
      'plugin:event|listen': () => {
        throw 'not allowed';
      },
      plex_scan_subnet: () => {
        throw 'Invalid port';
      },
    });
    const h = show();
    await advance(750);
    await openScan(h, '8080', '');
    expect(h.$('.scan-message')!.textContent).toBe('Invalid port');
  });

  it('Cancel in the dialog closes it and the results; Close while scanning still merges the found servers', async () => {
    const first = deferred<ScanResult[]>();
    const second = deferred<ScanResult[]>();
    const scans = [first, second];
    let n = 0;
    const calls = backend({ plex_scan_subnet: () => scans[n++].promise });
    const h = show();
    await advance(750);
    h.click('.scan-button');
    h.click('.scan-cancel');
    expect(h.$('.scan-dialog')).toBeNull();
    expect(h.$('.scan-results')).toBeNull();
    expect(calls.some((c) => c.cmd === 'plex_scan_subnet')).toBe(false);

    await openScan(h, '32400', '10.0.0.2');
    const firstRun = calls.find((c) => c.cmd === 'plex_scan_subnet')!.args.runId;
    h.click('.results-close');
    expect(h.$('.scan-results')).toBeNull();
    expect((h.$('.scan-button') as HTMLButtonElement).disabled).toBe(false);

    // A second scan before the first answers: rows, message and listener are the second's.
    await openScan(h, '32400', '10.0.0.3');
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
    deliver({ run_id: firstRun, result: row('10.0.0.2') });
    expect(h.$$('.scan-row')).toHaveLength(0);
    first.resolve([row('10.0.0.2', { reachable: true, is_plex: true, name: 'Attic' })]);
    await flush();
    expect(h.names()).toEqual(['Attic']);
    expect(h.$('.scan-running')).not.toBeNull();
    expect(h.$$('.scan-row')).toHaveLength(0);
    second.resolve([row('10.0.0.3', { reachable: true, is_plex: true, name: null })]);
    await flush();
    expect(h.names()).toEqual(['Attic', 'Plex (10.0.0.3)']);
    expect(h.$$('.scan-row .scan-ip').map((e) => e.textContent)).toEqual(['10.0.0.3']);
  });

  it('stops listening when Home is left during a scan', async () => {
    const scan = deferred<ScanResult[]>();
    const calls = backend({ plex_scan_subnet: () => scan.promise });
    const h = show();
    await advance(750);
    await openScan(h, '', '10.0.0.2');
    h.hide();
    await flush();
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
    scan.resolve([row('10.0.0.2', { reachable: true, is_plex: true, name: 'Attic' })]);
    await flush();
    expect(sessionStorage.getItem('discoveredServers')).toBeNull();
  });
});

describe('Home: sign-in and Continue', () => {
  it('Login opens the sign-in once; Continue then joins it and opens the entry selected when pressed', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A, B]));
    const status = { value: { status: 'pending', token: null as string | null } };
    const calls = backend({
      plex_login: () => ({ status: 'pending', code: 'X', client_id: 'c', auth_url: 'u' }),
      plex_login_status: () => status.value,
    });
    const h = show();
    await advance(750);
    h.click('.login-button');
    await flush();
    expect(h.$('.signin-pending')!.textContent).toBe('Plex login opened in your browser. Finish sign-in to continue…');
    act(() => (h.$$('.server-entry input')[1] as HTMLInputElement).click());
    h.click('.continue-button');
    // Another choice after pressing does not change what Continue opens.
    act(() => (h.$$('.server-entry input')[0] as HTMLInputElement).click());
    await advance(500 + 1200);
    expect(h.onSelect).not.toHaveBeenCalled();
    status.value = { status: 'authorized', token: 'tok' };
    await advance(1200);
    expect(h.onSelect).toHaveBeenCalledTimes(1);
    expect(h.onSelect).toHaveBeenCalledWith(B);
    expect(calls.filter((c) => c.cmd === 'plex_login')).toHaveLength(1);
    expect(account.read()).toBe('tok');
    // The default choice keeps it in the keyring.
    expect(calls.filter((c) => c.cmd === 'secure_save_token').map((c) => c.args)).toEqual([{ token: 'tok' }]);
    expect(h.$('.signin-pending')).toBeNull();
    expect(h.$('.logout-button')!.textContent).toBe('Logout');
  });

  it('an expired sign-in leaves Home as it was and says so', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    backend({ plex_login_status: () => ({ status: 'expired', token: null }) });
    const h = show();
    await advance(750);
    h.click('.continue-button');
    await advance(500);
    expect(h.onSelect).not.toHaveBeenCalled();
    expect(h.$('.signin-expired')!.textContent).toBe('Login session expired. Try again.');
    expect(h.$('.login-button')).not.toBeNull();
    expect(h.names()).toEqual(['Attic']);
  });

  it('a failing login shows its text in the message box', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    backend({
      plex_login: () => {
        throw 'Failed to open browser: no handler';
      },
    });
    const h = show();
    await advance(750);
    h.click('.continue-button');
    await flush();
    expect(h.message()).toBe('Failed to open browser: no handler');
    expect(h.onSelect).not.toHaveBeenCalled();
  });

  it('a failing PIN request shows its status line and reason naming the account service, not its page', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    const text = 'create pin http 500 Internal Server Error: <html><body><h1>Internal Server Error</h1></body></html>';
    backend({ plex_login: () => Promise.reject(text) });
    const h = show();
    await advance(750);
    h.click('.login-button');
    await flush();
    expect(h.message()).toBe(
      'HTTP 500 Internal Server Error \u2014 the Plex account service ran into an error of its own.',
    );
    expect(h.$('.home-message-details .error-full')!.textContent).toBe(text);
  });

  it('with a token held, Continue goes straight on and a return to Home asks no store', async () => {
    sessionStorage.setItem('discoveredServers', JSON.stringify([A]));
    const calls = backend({ secure_get_token: () => 'kept' });
    const h = show();
    await flush();
    expect(h.$('.logout-button')).not.toBeNull();
    h.hide();
    calls.length = 0;
    h.again();
    expect(h.$('.logout-button')).not.toBeNull();
    h.click('.continue-button');
    await flush();
    expect(h.onSelect).toHaveBeenCalledWith(A);
    expect(calls.filter((c) => c.cmd.startsWith('secure_') || c.cmd.startsWith('plex_login'))).toEqual([]);
  });

  it('Logout with the choice "none" still clears the keyring entry and the document copy', async () => {
    localStorage.setItem('plexToken', 'legacy');
    const calls = backend({});
    const h = show({ authPersistence: 'none' });
    await flush();
    expect(account.read()).toBe('legacy');
    expect(localStorage.getItem('plexToken')).toBeNull();
    h.click('.logout-button');
    await flush();
    expect(
      calls.map((c) => c.cmd).filter((c) => ['save_settings', 'secure_clear_token', 'plex_logout'].includes(c)),
    ).toEqual(['save_settings', 'secure_clear_token', 'plex_logout']);
    expect(saved(calls)).toContainEqual({ auth: { plexToken: null } });
    expect(account.read()).toBeNull();
    expect(h.$('.login-button')).not.toBeNull();
  });
});
