import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../app';
import { resetTransport, type PlexLibraryDto, type PlexServerDto } from '../../ipc';
import { FOLDER_TEST_LIMIT_MS } from '../../state/libraries';
import { SettingsStore } from '../../state/settings';
import { resetSignIn } from '../../state/signin';
import { click, fakeBackend, memoryStorage, mount, settle, type Call } from '../../testing/mount';

const server: PlexServerDto = { name: 'Den', address: 'http://127.0.0.1:32400', machineIdentifier: 'm1', owned: true };

const TV: PlexLibraryDto = { key: '2', type: 'show', title: 'TV', roots: ['/data/tv', '/data/tv2'] };
const FILMS: PlexLibraryDto = { key: '1', type: 'movie', title: 'Films', roots: ['/data/films'] };
const EMPTY: PlexLibraryDto = { key: '3', type: 'artist', title: 'Music', roots: [] };

type Answer = (call: Call) => unknown;

// A backend whose settings document lives in memory and takes `save_settings` merges.
function backend(doc: Record<string, unknown>, overrides: Record<string, Answer> = {}) {
  const state = { doc };
  const calls = fakeBackend((call) => {
    const own = overrides[call.cmd];
    const answer = own ? own(call) : undefined;
    if (answer !== undefined) return answer;
    switch (call.cmd) {
      case 'get_settings':
        return structuredClone(state.doc);
      case 'save_settings':
        state.doc = { ...state.doc, ...(call.args.settings as object) };
        return null;
      case 'list_libraries':
        return [FILMS, TV, EMPTY];
      case 'test_mapping':
        return { ok: true, exists: true, writable: true, details: '' };
      default:
        return null;
    }
  });
  return { calls, state };
}

function open(token: string | null = 'tok') {
  const view = mount(<App settingsStore={new SettingsStore(memoryStorage())} />);
  act(() => {
    if (token !== null) window.__mq_frame!.setToken(token);
    window.__mq_frame!.selectServer(server);
  });
  return view;
}

const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const qa = (sel: string) => [...document.querySelectorAll(sel)] as HTMLElement[];
const tile = (key: string) => q(`.library-tile[data-key="${key}"]`)!;
const badge = (key: string) => tile(key).querySelector('.badge')!.textContent;
const openButton = (key: string) => tile(key).querySelector('.library-open') as HTMLButtonElement;
const commands = (calls: Call[], cmd: string) => calls.filter((c) => c.cmd === cmd);

const FINE = { ok: true, exists: true, writable: true, details: '' };
const GONE = { ok: false, exists: false, writable: false, details: 'local_root does not exist' };
// What the backend answers once its own limit passed without an answer from the share.
const SILENT = {
  ok: false,
  exists: false,
  writable: false,
  details: 'local_root did not answer within 5 s',
  answering: false,
};

// Folder tests that hang like a stat on a dead share until the test lets them answer (late).
function hangingTests() {
  const waiting: { folder: string; answer: (value: unknown) => void }[] = [];
  return {
    waiting,
    test: (c: Call) => new Promise((resolve) => waiting.push({ folder: c.args.localRoot as string, answer: resolve })),
    answerAll(value: unknown) {
      for (const w of waiting.splice(0)) w.answer(value);
    },
  };
}

// The page's own limit passes.
async function timeRunsOut() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(FOLDER_TEST_LIMIT_MS);
  });
  await settle();
}

function type(input: Element, value: string) {
  act(() => {
    (input as HTMLInputElement).value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const row = (root: string) => q(`.mapping-row[data-root="${root}"]`)!;
const field = (root: string) => row(root).querySelector('.mapping-input') as HTMLInputElement;

beforeEach(() => {
  window.__MQ_AUTOMATION__ = true;
});

afterEach(() => {
  resetTransport();
  vi.restoreAllMocks();
  resetSignIn();
  delete window.__MQ_AUTOMATION__;
  document.body.innerHTML = '';
});

describe('the Libraries screen', () => {
  it('lists the libraries with their mapping status once it is known', async () => {
    const { calls } = backend({
      pathMappings: [
        { server_id: 'm1', plex_root: '/data/tv2', local_root: '/mnt/tv2' },
        { server_id: 'm1', plex_root: '/data/films/', local_root: '/mnt/films' },
      ],
    });
    open();
    expect(q('.status-line')!.textContent).toBe('Loading libraries…');
    expect(qa('.library-tile')).toHaveLength(0);
    await settle();
    expect(q('.screen-heading')!.textContent).toBe('Select Library');
    expect(qa('.library-title').map((t) => t.textContent)).toEqual(['Films', 'TV', 'Music']);
    expect([badge('1'), badge('2'), badge('3')]).toEqual(['Needs Mapping', 'Mapped', 'Needs Mapping']);
    expect([openButton('1').disabled, openButton('2').disabled, openButton('3').disabled]).toEqual([true, false, true]);
    expect(qa('.library-meta').map((m) => m.textContent)).toEqual([
      'movie \u2014 Section 1 \u2014 1 root(s)',
      'show \u2014 Section 2 \u2014 2 root(s)',
      'artist \u2014 Section 3 \u2014 0 root(s)',
    ]);
    expect(q('.info-panel')!.textContent).toBe('Server: Den (http://127.0.0.1:32400)');
    expect(q('.status-line')).toBeNull();
    expect(commands(calls, 'list_libraries')[0].args).toEqual({ server: server.address, token: 'tok' });
  });

  it('shows a mapped library whose local folder is missing or no folder, and turns it Mapped once it is there', async () => {
    const there = new Set(['/mnt/films']);
    const { calls } = backend(
      {
        pathMappings: [
          { server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/films' },
          { server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' },
          { server_id: 'm1', plex_root: '/data/tv2', local_root: '/mnt/tv2/file.mkv' },
        ],
      },
      {
        test_mapping: (c) =>
          there.has(c.args.localRoot as string)
            ? { ok: true, exists: true, writable: true, details: '' }
            : c.args.localRoot === '/mnt/tv2/file.mkv'
              ? { ok: false, exists: true, writable: true, details: 'local_root is not a folder' }
              : { ok: false, exists: false, writable: false, details: 'local_root does not exist' },
      },
    );
    open();
    await settle();
    expect([badge('1'), badge('2'), badge('3')]).toEqual(['Mapped', 'Folder missing', 'Needs Mapping']);
    expect(tile('2').querySelector('.badge')!.getAttribute('title')).toBe(
      '/mnt/tv, /mnt/tv2/file.mkv do not exist or are not folders: renames there would fail.',
    );
    // Still open to look at; the Preview says the same in its header.
    expect(openButton('2').disabled).toBe(false);
    expect(commands(calls, 'test_mapping').map((c) => c.args.localRoot)).toEqual([
      '/mnt/films',
      '/mnt/tv',
      '/mnt/tv2/file.mkv',
    ]);

    // The folders are made and the mapping saved again: the tile is Mapped.
    there.add('/mnt/tv').add('/mnt/tv2/file.mkv');
    click(q('.map-paths')!);
    await settle();
    click(q('.mapping-save')!);
    await settle();
    expect(badge('2')).toBe('Mapped');
  });

  it.each([
    ['missing', { ok: false, exists: false, writable: false, details: 'local_root does not exist' }, true],
    ['a regular file', { ok: false, exists: true, writable: true, details: 'local_root is not a folder' }, true],
    ['a folder', { ok: true, exists: true, writable: true, details: '' }, false],
  ])("the Preview's header says so when the library's local folder is %s", async (_label, verdict, said) => {
    backend(
      { pathMappings: [{ server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/films' }] },
      { test_mapping: () => verdict },
    );
    open();
    await settle();
    click(openButton('1'));
    await settle();
    expect(window.__mq_frame!.state()).toMatchObject({ screen: 'preview', library: FILMS });
    const note = q('.preview-header .preview-folder-missing');
    expect(note?.textContent ?? null).toBe(
      said ? 'Local folder missing: /mnt/films does not exist or is not a folder; renames there would fail.' : null,
    );
  });

  describe('with a local folder on a share that does not answer', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it.each([
      ['the backend says so', false],
      ['the call never comes back', true],
    ])(
      'the tile says "Not answering" once the limit passed (%s), and a late answer changes nothing',
      async (_label, hangs) => {
        vi.useFakeTimers();
        const share = hangingTests();
        backend(
          {
            pathMappings: [
              { server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/nas/films' },
              { server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' },
            ],
          },
          { test_mapping: (c) => (c.args.localRoot === '/mnt/tv' ? FINE : hangs ? share.test(c) : SILENT) },
        );
        open();
        await settle();
        if (hangs) {
          // Not yet known: the tile says what it knew before, nothing more.
          expect(badge('1')).toBe('Mapped');
          await timeRunsOut();
        }
        expect([badge('1'), badge('2')]).toEqual(['Not answering', 'Mapped']);
        expect(tile('1').querySelector('.badge')!.getAttribute('title')).toBe(
          '/mnt/nas/films did not answer in time (a network share that stopped answering?): renames there would wait for it.',
        );
        // As with a missing folder, the library can still be opened: the Preview says the same.
        expect(openButton('1').disabled).toBe(false);
        share.answerAll(FINE);
        await settle();
        expect(badge('1')).toBe('Not answering');
      },
    );
  });

  it('asks without a token when none is held, and opens a mapped library', async () => {
    const { calls } = backend({ pathMappings: [{ server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' }] });
    open(null);
    await settle();
    expect(commands(calls, 'list_libraries')[0].args.token).toBeNull();
    click(openButton('2'));
    expect(window.__mq_frame!.state()).toMatchObject({ screen: 'shows', library: TV });
  });

  const PAGE_503 =
    '<html><head><title>503 Service Unavailable</title></head><body><h1>Service Unavailable</h1></body></html>';
  const DROPPED =
    'libraries request error: Failure { kind: Request, url: "https://localhost:32400/library/sections/?X-Plex-Token=<redacted>", ' +
    'detail: "Empty reply from server" } @ https://localhost:32400/library/sections/?X-Plex-Token=<redacted> | blocking fallback also failed';

  it.each([
    [
      `HTTP 503 Service Unavailable: ${PAGE_503}`,
      'Error: HTTP 503 Service Unavailable \u2014 the server is not available right now; try again shortly.',
      false,
    ],
    [DROPPED, 'Error: Could not reach the server: the server closed the connection without answering.', false],
    [
      'HTTP 401 Unauthorized: Unauthorized',
      'Error: HTTP 401 Unauthorized \u2014 sign-in is needed: the server did not accept the account token.',
      true,
    ],
    ['settings store is busy', 'Error: settings store is busy', false],
  ])('shows a failed listing %j as one line, the whole text under Details', async (text, line, signIn) => {
    backend({}, { list_libraries: () => Promise.reject(text) });
    open();
    await settle();
    expect(q('.error-line')!.textContent).toBe(line);
    expect(q('.error-line')!.textContent).not.toMatch(/[<>]|Failure \{/);
    const details = q('.load-error .error-details');
    if (line === `Error: ${text}`) expect(details).toBeNull();
    else expect(details!.querySelector('.error-full')!.textContent).toBe(text);
    expect(q('.sign-in-again-button') !== null).toBe(signIn);
    expect(q('.empty-line')).toBeNull();
    expect(q('.status-line:not(.error-line)')).toBeNull();
  });

  it('after a refused token, "Sign in again" signs in afresh and lists with the new token', async () => {
    const { calls } = backend(
      {},
      {
        list_libraries: (c) =>
          c.args.token !== 'fresh' ? Promise.reject('HTTP 401 Unauthorized: <html>no</html>') : undefined,
        plex_login: () => ({ status: 'pending', code: 'c', client_id: 'x', auth_url: 'https://example.invalid/' }),
        plex_login_status: () => ({ status: 'authorized', token: 'fresh' }),
      },
    );
    open('revoked');
    await settle();
    click(q('.sign-in-again-button')!);
    await settle();
    expect(q('.sign-in-again-note')!.textContent).toBe(
      'Plex login opened in your browser. Finish sign-in to continue\u2026',
    );
    expect((q('.sign-in-again-button') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 650));
    });
    await settle();
    const asked = commands(calls, 'list_libraries').map((c) => c.args.token);
    expect(asked).toEqual(['revoked', 'fresh']);
    // The new token is kept where the user keeps tokens (the keyring by default).
    expect(commands(calls, 'secure_save_token').map((c) => c.args)).toEqual([{ token: 'fresh' }]);
    expect(q('.error-line')).toBeNull();
    expect(qa('.library-title').map((t) => t.textContent)).toEqual(['Films', 'TV', 'Music']);
  });

  it('after a refused token, a failing sign-in says why in one line', async () => {
    backend(
      {},
      {
        list_libraries: () => Promise.reject('HTTP 401 Unauthorized'),
        plex_login: () => Promise.reject('create pin http 500 Internal Server Error: <html><body>oops</body></html>'),
      },
    );
    open('revoked');
    await settle();
    click(q('.sign-in-again-button')!);
    await settle();
    const notes = qa('.sign-in-again-note.error-line').map((n) => n.textContent);
    expect(notes).toEqual([
      'Sign-in failed: HTTP 500 Internal Server Error \u2014 the Plex account service ran into an error of its own.',
    ]);
    expect((q('.sign-in-again-button') as HTMLButtonElement).disabled).toBe(false);
    // Each failure's whole text under its own toggle, the load's right below its line.
    const toggles = qa('.load-error details > summary').map((n) => n.textContent);
    expect(toggles).toEqual(['Details', 'Sign-in details']);
    expect(q('.load-error > .error-line + details .error-full')!.textContent).toBe('HTTP 401 Unauthorized');
    expect(q('.sign-in-again-details .error-full')!.textContent).toBe(
      'create pin http 500 Internal Server Error: <html><body>oops</body></html>',
    );
  });

  it('says "No libraries found." for an empty or absent answer', async () => {
    backend({}, { list_libraries: () => null });
    open();
    await settle();
    expect(q('.empty-line')!.textContent).toBe('No libraries found.');
  });

  it('marks every library unmapped when the settings cannot be read', async () => {
    backend({}, { get_settings: () => Promise.reject('Failed to parse settings.json: x') });
    open();
    await settle();
    expect(qa('.badge').map((b) => b.textContent)).toEqual(['Needs Mapping', 'Needs Mapping', 'Needs Mapping']);
    expect(qa('.library-open').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe('the path-mapping dialog', () => {
  async function openDialog(doc: Record<string, unknown> = {}, overrides: Record<string, Answer> = {}) {
    const b = backend(doc, overrides);
    open();
    await settle();
    click(q('.map-paths')!);
    await settle();
    return b;
  }

  it("shows one block per library and one row per root, filled from this server's mappings", async () => {
    await openDialog({
      pathMappings: [
        { server_id: 'http://127.0.0.1:32400', plex_root: '/data/tv', local_root: '/address-form' },
        { server_id: 'm1', plex_root: '/data/tv', local_root: ' /mnt/tv ' },
      ],
    });
    expect(q('.mapping-dialog h2')!.textContent).toBe('Map Plex Paths');
    expect(qa('.mapping-library h3').map((h) => h.textContent)).toEqual([
      'Films (movie)',
      'TV (show)',
      'Music (artist)',
    ]);
    expect(qa('.mapping-table')[0].querySelectorAll('th')[1].textContent).toBe('Local Path');
    expect(field('/data/tv').value).toBe(' /mnt/tv ');
    expect(field('/data/films').value).toBe('');
    expect(field('/data/films').placeholder).toBe('e.g., Z:\\\\Series or /mnt/nas/Series');
    expect(qa('.mapping-row .mapping-pick')[0].textContent).toBe('Pick…');
  });

  it('says so when there are no libraries', async () => {
    await openDialog({}, { list_libraries: () => [] });
    expect(q('.mapping-scroll')!.textContent).toBe(
      'No libraries found. Try reloading libraries or ensure the Plex token is valid.',
    );
  });

  it('tests rows at once, each answer marking its own row', async () => {
    const answers: Record<string, (v: unknown) => void> = {};
    const failures: Record<string, (v: unknown) => void> = {};
    const { calls } = await openDialog(
      {},
      {
        test_mapping: (c) =>
          new Promise((resolve, reject) => {
            answers[c.args.plexRoot as string] = resolve;
            failures[c.args.plexRoot as string] = reject;
          }),
      },
    );
    type(field('/data/films'), '  /mnt/films ');
    for (const root of ['/data/films', '/data/tv', '/data/tv2']) click(row(root).querySelector('.mapping-test')!);
    expect(commands(calls, 'test_mapping').map((c) => c.args)).toEqual([
      // Typed text is tested (and stored) without the spaces around it.
      { serverId: 'm1', plexRoot: '/data/films', localRoot: '/mnt/films' },
      { serverId: 'm1', plexRoot: '/data/tv', localRoot: '' },
      { serverId: 'm1', plexRoot: '/data/tv2', localRoot: '' },
    ]);
    // Answers come back in another order than asked.
    answers['/data/tv']({ ok: false, exists: false, writable: false, details: 'local_root does not exist' });
    failures['/data/tv2']('stat failed: Permission denied');
    answers['/data/films']({ ok: true, exists: true, writable: true, details: '' });
    await settle();
    const mark = (root: string) => row(root).querySelector('.mark')?.textContent ?? null;
    const details = (root: string) => row(root).querySelector('.mapping-details')?.textContent ?? null;
    expect([mark('/data/films'), mark('/data/tv'), mark('/data/tv2')]).toEqual(['OK', 'Missing', 'Missing']);
    expect([details('/data/films'), details('/data/tv'), details('/data/tv2')]).toEqual([
      null,
      'local_root does not exist',
      'stat failed: Permission denied',
    ]);
    // Typing keeps the mark until the next test.
    type(field('/data/tv'), '/mnt/tv');
    expect(mark('/data/tv')).toBe('Missing');
  });

  it('marks a folder without write permission Read-only', async () => {
    await openDialog({}, { test_mapping: () => ({ ok: false, exists: true, writable: false, details: '' }) });
    click(row('/data/tv').querySelector('.mapping-test')!);
    await settle();
    expect(row('/data/tv').querySelector('.mark')!.textContent).toBe('Read-only');
    expect(row('/data/tv').querySelector('.mapping-details')).toBeNull();
  });

  it('does nothing on Test before the rows are read', async () => {
    let release!: (v: unknown) => void;
    // Only the dialog's own read is held: Home, shown first, reads the document too.
    let holding = false;
    const { calls } = backend(
      {},
      {
        get_settings: () => (holding ? new Promise((r) => (release = r)) : {}),
        test_mapping: () => ({ ok: true, exists: true, writable: true, details: '' }),
      },
    );
    open();
    await settle();
    holding = true;
    click(q('.map-paths')!);
    await settle();
    click(row('/data/tv').querySelector('.mapping-test')!);
    click(q('.mapping-save')!);
    await settle();
    expect(commands(calls, 'test_mapping')).toHaveLength(0);
    expect(commands(calls, 'save_settings')).toHaveLength(0);
    release({});
    await settle();
    click(row('/data/tv').querySelector('.mapping-test')!);
    expect(commands(calls, 'test_mapping')).toHaveLength(1);
  });

  it('takes a picked folder, and falls back to the prompt when the picker gives nothing', async () => {
    const picks: unknown[] = ['/mnt/picked', null, '', 'fail', null];
    const { calls } = await openDialog(
      {},
      {
        'plugin:dialog|open': () => {
          const next = picks.shift();
          return next === 'fail' ? Promise.reject('no portal') : next;
        },
      },
    );
    const prompt = vi.fn<(message?: string, initial?: string) => string | null>(() => null);
    window.prompt = prompt;
    const pick = async (root: string) => {
      click(row(root).querySelector('.mapping-pick')!);
      await settle();
    };
    await pick('/data/tv');
    expect(field('/data/tv').value).toBe('/mnt/picked');
    expect(prompt).not.toHaveBeenCalled();
    expect(commands(calls, 'plugin:dialog|open')[0].args).toMatchObject({ directory: true });

    prompt.mockReturnValueOnce(' /typed ');
    await pick('/data/tv'); // cancelled
    expect(prompt).toHaveBeenLastCalledWith('Enter local folder path for:\n/data/tv', '/mnt/picked');
    expect(field('/data/tv').value).toBe(' /typed ');

    prompt.mockReturnValueOnce(null);
    await pick('/data/tv2'); // empty answer, prompt cancelled
    expect(prompt).toHaveBeenLastCalledWith('Enter local folder path for:\n/data/tv2', '');
    expect(field('/data/tv2').value).toBe('');

    prompt.mockReturnValueOnce('');
    await pick('/data/tv'); // picker failed, prompt answered empty
    expect(field('/data/tv').value).toBe(' /typed ');
    expect(prompt).toHaveBeenCalledTimes(3);
  });

  it("saves the new list, invalidates every library's cache and turns the tile Mapped without reloading", async () => {
    const stored = [
      { server_id: 'other', plex_root: '/data/tv', local_root: '/o' },
      { server_id: 'm1', plex_root: '/data/films', local_root: '/old-films' },
      { server_id: 'http://127.0.0.1:32400', plex_root: '/data/films', local_root: '/address-form' },
    ];
    const { calls, state } = await openDialog(
      { pathMappings: stored },
      { invalidate_show_mapping_cache: (c) => (c.args.libraryId === '1' ? Promise.reject('busy') : null) },
    );
    expect(badge('2')).toBe('Needs Mapping');
    type(field('/data/films'), '   ');
    type(field('/data/tv'), ' /mnt/tv ');
    click(q('.mapping-save')!);
    await settle();
    expect(q('.mapping-dialog')).toBeNull();
    expect(state.doc.pathMappings).toEqual([
      stored[0],
      stored[2],
      { server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' },
    ]);
    expect(commands(calls, 'save_settings')[0].args).toEqual({ settings: { pathMappings: state.doc.pathMappings } });
    expect(commands(calls, 'invalidate_show_mapping_cache').map((c) => c.args)).toEqual([
      { serverId: 'm1', libraryId: '1' },
      { serverId: 'm1', libraryId: '2' },
      { serverId: 'm1', libraryId: '3' },
    ]);
    expect(badge('2')).toBe('Mapped');
    expect(openButton('2').disabled).toBe(false);
    expect(commands(calls, 'list_libraries')).toHaveLength(1);
  });

  it('refuses to save a local folder with "." or ".." segments and says which', async () => {
    const { calls, state } = await openDialog({ pathMappings: [] });
    type(field('/data/films'), '/mnt/Movies/../Music');
    type(field('/data/tv'), '/mnt/tv/.');
    type(field('/data/tv2'), '/mnt/tv2');
    click(q('.mapping-save')!);
    await settle();
    expect(q('.mapping-dialog')).not.toBeNull();
    expect(commands(calls, 'save_settings')).toHaveLength(0);
    expect(state.doc.pathMappings).toEqual([]);
    expect(q('.mapping-error')!.textContent).toBe(
      'Not saved: a local folder may not contain "." or ".." segments (/mnt/Movies/../Music, /mnt/tv/.).',
    );
    const mark = (root: string) => row(root).querySelector('.mark')?.textContent ?? null;
    expect([mark('/data/films'), mark('/data/tv'), mark('/data/tv2')]).toEqual(['Missing', 'Missing', null]);
    // Mended, it saves.
    type(field('/data/films'), '/mnt/Music');
    type(field('/data/tv'), '/mnt/tv');
    click(q('.mapping-save')!);
    await settle();
    expect(q('.mapping-dialog')).toBeNull();
    expect(state.doc.pathMappings).toEqual([
      { server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/Music' },
      { server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' },
      { server_id: 'm1', plex_root: '/data/tv2', local_root: '/mnt/tv2' },
    ]);
  });

  it('keeps a picked or stored folder exactly, spaces and all; typed text is trimmed', async () => {
    const stored = [{ server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/films ' }];
    const { calls, state } = await openDialog(
      { pathMappings: stored },
      {
        'plugin:dialog|open': () => ' /mnt/tv ',
        test_mapping: () => ({ ok: true, exists: true, writable: true, details: '' }),
      },
    );
    // The tile's own test of the stored folder came first.
    const tile = commands(calls, 'test_mapping').length;
    click(row('/data/tv').querySelector('.mapping-pick')!);
    await settle();
    type(field('/data/tv2'), '  /mnt/tv2\t');
    for (const root of ['/data/films', '/data/tv', '/data/tv2']) click(row(root).querySelector('.mapping-test')!);
    await settle();
    expect(
      commands(calls, 'test_mapping')
        .slice(tile)
        .map((c) => c.args.localRoot),
    ).toEqual(['/mnt/films ', ' /mnt/tv ', '/mnt/tv2']);
    click(q('.mapping-save')!);
    await settle();
    expect(state.doc.pathMappings).toEqual([
      { server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/films ' },
      { server_id: 'm1', plex_root: '/data/tv', local_root: ' /mnt/tv ' },
      { server_id: 'm1', plex_root: '/data/tv2', local_root: '/mnt/tv2' },
    ]);
  });

  // What the backend's test says of each typed folder: a folder, nothing, a regular file.
  const FOLDERS: Record<string, unknown> = {
    '/mnt/tv': { ok: true, exists: true, writable: true, details: '' },
    '/mnt/gone': { ok: false, exists: false, writable: false, details: 'local_root does not exist' },
    '/mnt/file.txt': { ok: false, exists: true, writable: true, details: 'local_root is not a folder' },
  };
  it.each<[string, string[], string | null, boolean]>([
    ['a good folder saves without a question', ['/mnt/tv'], null, true],
    [
      'a missing folder asks, and No stores nothing',
      ['/mnt/gone'],
      '/mnt/gone does not exist or is not a folder. Save anyway?',
      false,
    ],
    [
      'a missing folder asks, and Yes stores it',
      ['/mnt/gone'],
      '/mnt/gone does not exist or is not a folder. Save anyway?',
      true,
    ],
    [
      'a regular file asks, and No stores nothing',
      ['/mnt/file.txt'],
      '/mnt/file.txt does not exist or is not a folder. Save anyway?',
      false,
    ],
    [
      'two of them are asked about at once',
      ['/mnt/gone', '/mnt/file.txt'],
      '/mnt/gone does not exist or is not a folder.\n/mnt/file.txt does not exist or is not a folder.\nSave anyway?',
      false,
    ],
  ])('Save tests every folder first: %s', async (_label, typed, question, answer) => {
    const { calls, state } = await openDialog(
      { pathMappings: [] },
      { test_mapping: (c) => FOLDERS[c.args.localRoot as string] },
    );
    const confirm = vi.fn(() => answer);
    window.confirm = confirm;
    const roots = ['/data/tv', '/data/tv2'];
    typed.forEach((folder, i) => type(field(roots[i]), folder));
    click(q('.mapping-save')!);
    await settle();
    // Save's own tests; the tiles test the stored folders after it.
    expect(
      commands(calls, 'test_mapping')
        .slice(0, typed.length)
        .map((c) => c.args.localRoot),
    ).toEqual(typed);
    expect(confirm.mock.calls).toEqual(question === null ? [] : [[question]]);
    if (answer) {
      expect(q('.mapping-dialog')).toBeNull();
      // A folder saved although it is missing shows so on its tile.
      expect(badge('2')).toBe(typed.includes('/mnt/gone') ? 'Folder missing' : 'Mapped');
      expect(state.doc.pathMappings).toEqual(
        typed.map((f, i) => ({ server_id: 'm1', plex_root: roots[i], local_root: f })),
      );
    } else {
      expect(q('.mapping-dialog')).not.toBeNull();
      // The marks of the test Save made are left on the rows.
      const mark = (root: string) => row(root).querySelector('.mark')?.textContent ?? null;
      expect(typed.map((_, i) => mark(roots[i]))).toEqual(typed.map((f) => (f === '/mnt/tv' ? 'OK' : 'Missing')));
      expect(commands(calls, 'save_settings')).toHaveLength(0);
      expect((q('.mapping-save') as HTMLButtonElement).disabled).toBe(false);
    }
  });

  describe('with a folder on a share that does not answer', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it('Save says it is testing, then asks as for a missing folder; No stores nothing and late answers change nothing', async () => {
      vi.useFakeTimers();
      const share = hangingTests();
      const { calls, state } = await openDialog(
        { pathMappings: [] },
        {
          test_mapping: (c) =>
            c.args.localRoot === '/mnt/nas/tv' ? share.test(c) : FOLDERS[c.args.localRoot as string],
        },
      );
      const confirm = vi.fn(() => false);
      window.confirm = confirm;
      type(field('/data/tv'), '/mnt/nas/tv');
      type(field('/data/tv2'), '/mnt/gone');
      click(q('.mapping-save')!);
      await settle();
      expect((q('.mapping-save') as HTMLButtonElement).disabled).toBe(true);
      expect(q('.mapping-testing')!.textContent).toBe('Testing the local folders…');
      expect(confirm).not.toHaveBeenCalled();

      await timeRunsOut();
      expect(confirm.mock.calls).toEqual([
        [
          '/mnt/gone does not exist or is not a folder.\n' +
            '/mnt/nas/tv did not answer in time (a network share that stopped answering?).\nSave anyway?',
        ],
      ]);
      expect(q('.mapping-testing')).toBeNull();
      expect((q('.mapping-save') as HTMLButtonElement).disabled).toBe(false);
      const mark = (root: string) => row(root).querySelector('.mark')?.textContent ?? null;
      expect([mark('/data/tv'), mark('/data/tv2')]).toEqual(['Not answering', 'Missing']);
      expect(row('/data/tv').querySelector('.mapping-details')!.textContent).toBe(
        'local_root did not answer within 8 s',
      );

      // The user moves on: another folder for the row, tested at once and found good. The share
      // then wakes up and answers the first test: neither the row nor the document changes.
      type(field('/data/tv'), '/mnt/tv');
      click(row('/data/tv').querySelector('.mapping-test')!);
      await settle();
      expect(mark('/data/tv')).toBe('OK');
      share.answerAll(GONE);
      await settle();
      expect(mark('/data/tv')).toBe('OK');
      expect(q('.mapping-dialog')).not.toBeNull();
      expect(commands(calls, 'save_settings')).toHaveLength(0);
      expect(state.doc.pathMappings).toEqual([]);
    });

    it('Test marks the row "Not answering" once the limit passed, and a newer test of the row is not overwritten', async () => {
      vi.useFakeTimers();
      const share = hangingTests();
      await openDialog({}, { test_mapping: (c) => (c.args.localRoot === '/mnt/nas/tv' ? share.test(c) : FINE) });
      const mark = () => row('/data/tv').querySelector('.mark')?.textContent ?? null;
      type(field('/data/tv'), '/mnt/nas/tv');
      click(row('/data/tv').querySelector('.mapping-test')!);
      await settle();
      expect(mark()).toBeNull();
      await timeRunsOut();
      expect(mark()).toBe('Not answering');
      // Tested again and, before the page gives up, typed past and tested a good folder.
      click(row('/data/tv').querySelector('.mapping-test')!);
      type(field('/data/tv'), '/mnt/tv');
      click(row('/data/tv').querySelector('.mapping-test')!);
      await settle();
      expect(mark()).toBe('OK');
      await timeRunsOut();
      share.answerAll(GONE);
      await settle();
      expect(mark()).toBe('OK');
    });

    it('Yes stores the folder, and its tile says it does not answer', async () => {
      const { state } = await openDialog(
        { pathMappings: [] },
        { test_mapping: (c) => (c.args.localRoot === '/mnt/nas/tv' ? SILENT : FINE) },
      );
      window.confirm = vi.fn(() => true);
      type(field('/data/tv'), '/mnt/nas/tv');
      click(q('.mapping-save')!);
      await settle();
      expect(window.confirm).toHaveBeenCalledWith(
        '/mnt/nas/tv did not answer in time (a network share that stopped answering?). Save anyway?',
      );
      expect(q('.mapping-dialog')).toBeNull();
      expect(state.doc.pathMappings).toEqual([{ server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/nas/tv' }]);
      expect(badge('2')).toBe('Not answering');
    });
  });

  it('keeps the dialog open with the error text when the save fails, and saves on retry', async () => {
    let fail = true;
    const { calls } = await openDialog(
      {},
      {
        save_settings: () => (fail ? Promise.reject('Permission denied (os error 13)') : undefined),
      },
    );
    type(field('/data/tv'), '/mnt/tv');
    click(q('.mapping-save')!);
    await settle();
    expect(q('.mapping-dialog')).not.toBeNull();
    expect(q('.mapping-error')!.textContent).toBe('Not saved: permission was refused (Permission denied).');
    expect(q('.mapping-error-details .error-full')!.textContent).toBe('Permission denied (os error 13)');
    expect(field('/data/tv').value).toBe('/mnt/tv');
    expect((q('.mapping-save') as HTMLButtonElement).disabled).toBe(false);
    expect(commands(calls, 'invalidate_show_mapping_cache')).toHaveLength(0);
    fail = false;
    click(q('.mapping-save')!);
    await settle();
    expect(q('.mapping-dialog')).toBeNull();
    expect(badge('2')).toBe('Mapped');
  });

  it('saves the mappings when the stored document cannot be read (the backend keeps it aside)', async () => {
    const { calls } = await openDialog(
      {},
      { get_settings: () => Promise.reject('stream did not contain valid UTF-8') },
    );
    type(field('/data/tv'), '/mnt/tv');
    click(q('.mapping-save')!);
    await settle();
    expect(q('.mapping-dialog')).toBeNull();
    expect(commands(calls, 'save_settings').map((c) => c.args)).toEqual([
      { settings: { pathMappings: [{ server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' }] } },
    ]);
  });

  it('disables Save while saving', async () => {
    let release!: (v: unknown) => void;
    const { calls } = await openDialog({}, { save_settings: () => new Promise((r) => (release = r)) });
    click(q('.mapping-save')!);
    await settle();
    expect((q('.mapping-save') as HTMLButtonElement).disabled).toBe(true);
    click(q('.mapping-save')!);
    expect(commands(calls, 'save_settings')).toHaveLength(1);
    release(null);
    await settle();
    expect(q('.mapping-dialog')).toBeNull();
  });

  it('drops what was typed on Cancel and on Close; the backdrop does nothing', async () => {
    const { calls } = await openDialog();
    type(field('/data/tv'), '/mnt/tv');
    click(q('.mapping-backdrop')!);
    expect(q('.mapping-dialog')).not.toBeNull();
    click(q('.mapping-cancel')!);
    expect(q('.mapping-dialog')).toBeNull();
    click(q('.map-paths')!);
    await settle();
    expect(field('/data/tv').value).toBe('');
    click(q('.mapping-close')!);
    expect(q('.mapping-dialog')).toBeNull();
    expect(commands(calls, 'save_settings')).toHaveLength(0);
  });
});
