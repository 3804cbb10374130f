import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../app';
import { resetTransport, type PlexLibraryDto, type PlexServerDto, type ShowMappingCache } from '../../ipc';
import { SETTINGS_KEY, SettingsStore } from '../../state/settings';
import { click, fakeBackend, memoryStorage, mount, settle, type Call } from '../../testing/mount';

const server: PlexServerDto = { name: 'Den', address: 'http://127.0.0.1:32400', machineIdentifier: 'm1', owned: true };
const TV: PlexLibraryDto = { key: '2', type: 'show', title: 'TV', roots: ['/data/tv'] };
const SEARCH_KEY = `showSearch-${server.address}-2`;
const SCROLL_KEY = `showScroll-${server.address}-2`;

type Show = Record<string, unknown>;

function makeShows(n: number, extra: (i: number) => Show = () => ({})): Show[] {
  return Array.from({ length: n }, (_, i) => ({
    ratingKey: String(1000 + i),
    title: `Show ${String(i + 1).padStart(2, '0')}`,
    thumb: `/library/metadata/${1000 + i}/thumb/1`,
    ...extra(i),
  }));
}

interface Library {
  shows: Show[];
  // The first episode's file by show key; missing means the show has no episode.
  files: Record<string, string>;
  mappings: unknown[];
  cache: ShowMappingCache | null;
}

type Answer = (call: Call) => unknown;

// A media server and backend in memory: paged and searched show listings, first episodes, the
// cache file, a checksum that changes with the mappings, and posters that are not built yet.
function backend(lib: Library, overrides: Record<string, Answer> = {}) {
  const calls = fakeBackend((call) => {
    const own = overrides[call.cmd];
    const answer = own ? own(call) : undefined;
    if (answer !== undefined) return answer;
    const a = call.args;
    switch (call.cmd) {
      case 'get_settings':
        return { pathMappings: lib.mappings };
      case 'fetch_tv_shows': {
        const q = typeof a.query === 'string' ? a.query.toLowerCase() : '';
        const all = q ? lib.shows.filter((s) => `${s.title} ${s.alias ?? ''}`.toLowerCase().includes(q)) : lib.shows;
        const start = a.start as number;
        return { MediaContainer: { Directory: all.slice(start, start + (a.size as number)) } };
      }
      case 'fetch_show_episodes': {
        const file = lib.files[a.showRatingKey as string];
        return { MediaContainer: { Metadata: file ? [{ Media: [{ Part: [{ file }] }] }] : [] } };
      }
      case 'generate_mappings_checksum_cmd':
        return `sum:${JSON.stringify(a)}`;
      case 'load_show_mapping_cache':
        return lib.cache === null ? null : structuredClone(lib.cache);
      case 'save_show_mapping_cache':
        lib.cache = structuredClone(a.cache as ShowMappingCache);
        return null;
      case 'fetch_plex_image':
        return Promise.reject('fetch_plex_image is not built yet');
      default:
        return null;
    }
  });
  return calls;
}

function library(n = 45, files?: Record<string, string>): Library {
  const shows = makeShows(n);
  return {
    shows,
    files: files ?? Object.fromEntries(shows.map((s) => [s.ratingKey, `/data/tv/${s.title}/S01E01.mkv`])),
    mappings: [{ server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' }],
    cache: null,
  };
}

function openShows(showLimit = 20) {
  const storage = memoryStorage({
    [SETTINGS_KEY]: JSON.stringify({ general: { pagination: { defaultShowLimit: showLimit } } }),
  });
  const view = mount(<App settingsStore={new SettingsStore(storage)} />);
  act(() => {
    window.__mq_frame!.setToken('tok');
    window.__mq_frame!.selectServer(server);
    window.__mq_frame!.selectLibrary(TV);
  });
  return view;
}

// Lets every pending answer and render run, also through several awaits in a row.
async function idle() {
  for (let i = 0; i < 6; i++) await settle();
}

const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const qa = (sel: string) => [...document.querySelectorAll(sel)] as HTMLElement[];
const titles = () => qa('.show-title').map((t) => t.textContent);
const cmds = (calls: Call[], cmd: string) => calls.filter((c) => c.cmd === cmd);
const loadMore = () => q('.load-more') as HTMLButtonElement;

function type(value: string) {
  const input = q('.show-search') as HTMLInputElement;
  act(() => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

beforeEach(() => {
  window.__MQ_AUTOMATION__ = true;
  sessionStorage.clear();
});

afterEach(() => {
  resetTransport();
  vi.useRealTimers();
  delete window.__MQ_AUTOMATION__;
  document.body.innerHTML = '';
});

describe('the Shows screen', () => {
  it('loads 20, 40 and 45 shows with Load more, then stops, with grid pages of 20', async () => {
    const calls = backend(library(45));
    openShows(20);
    expect(q('.screen-heading')!.textContent).toBe('Select TV Show');
    expect(q('.shows-context')!.textContent).toBe('Library: TV \u2014 Server: Den');
    await idle();
    expect(qa('.show-tile')).toHaveLength(20);
    expect(q('.pager-label')!.textContent).toBe('Page 1 / 1');
    click(loadMore());
    await idle();
    expect(q('.pager-label')!.textContent).toBe('Page 1 / 2');
    click(loadMore());
    await idle();
    expect(q('.pager-label')!.textContent).toBe('Page 1 / 3');
    expect(loadMore().disabled).toBe(true);
    expect(cmds(calls, 'fetch_tv_shows').map((c) => [c.args.start, c.args.size, c.args.query, c.args.token])).toEqual([
      [0, 20, null, 'tok'],
      [20, 20, null, 'tok'],
      [40, 20, null, 'tok'],
    ]);
    expect((q('.pager-prev') as HTMLButtonElement).disabled).toBe(true);
    click(q('.pager-next')!);
    click(q('.pager-next')!);
    expect(q('.pager-label')!.textContent).toBe('Page 3 / 3');
    expect(titles()).toEqual(['Show 41', 'Show 42', 'Show 43', 'Show 44', 'Show 45']);
    expect((q('.pager-next') as HTMLButtonElement).disabled).toBe(true);
  });

  it('reads one episode per show on the first visit and saves the cache; the next visit reads none', async () => {
    const lib = library(20, {});
    lib.files = Object.fromEntries(
      lib.shows.map((s, i) => [s.ratingKey, i === 3 ? '/elsewhere/x.mkv' : `/data/tv/${i}.mkv`]),
    );
    delete lib.files['1007']; // no episode at all
    let calls = backend(lib);
    const first = openShows();
    await idle();
    expect(cmds(calls, 'fetch_show_episodes')).toHaveLength(20);
    expect(cmds(calls, 'fetch_show_episodes')[0].args).toEqual({
      server: server.address,
      showRatingKey: '1000',
      token: 'tok',
      start: 0,
      size: 1,
    });
    expect(cmds(calls, 'save_show_mapping_cache')).toHaveLength(1);
    expect(Object.keys(lib.cache!.shows)).toHaveLength(20);
    expect(lib.cache!.shows['1003']).toMatchObject({ isMapped: false, location: '/elsewhere/x.mkv' });
    expect(lib.cache!.shows['1007']).toMatchObject({ isMapped: false, location: '' });
    expect(lib.cache!.shows['1000']).toMatchObject({ isMapped: true, location: '/data/tv/0.mkv' });
    const unmapped = qa('.show-tile-unmapped').map((t) => t.dataset.key);
    expect(unmapped).toEqual(['1003', '1007']);
    expect(q('.show-tile-unmapped .tag-unmapped')!.textContent).toBe('Unmapped');
    first.unmount();

    calls = backend(lib);
    openShows();
    await idle();
    expect(cmds(calls, 'fetch_show_episodes')).toHaveLength(0);
    expect(cmds(calls, 'save_show_mapping_cache')).toHaveLength(0);
    expect(qa('.show-tile-unmapped').map((t) => t.dataset.key)).toEqual(['1003', '1007']);
  });

  it('keeps a failed episode look-up out of the cache and asks again next time', async () => {
    const lib = library(3);
    let calls = backend(lib, {
      fetch_show_episodes: (c) => (c.args.showRatingKey === '1001' ? Promise.reject('timed out') : undefined),
    });
    const first = openShows();
    await idle();
    expect(Object.keys(lib.cache!.shows).sort()).toEqual(['1000', '1002']);
    expect(qa('.show-tile-unmapped').map((t) => t.dataset.key)).toEqual(['1001']);
    first.unmount();

    calls = backend(lib);
    openShows();
    await idle();
    expect(cmds(calls, 'fetch_show_episodes').map((c) => c.args.showRatingKey)).toEqual(['1001']);
    expect(qa('.show-tile-unmapped')).toHaveLength(0);
    expect(Object.keys(lib.cache!.shows).sort()).toEqual(['1000', '1001', '1002']);
  });

  it('renews a cache of other mappings: empties the grid, keeps old entries, saves the new checksum', async () => {
    const lib = library(3);
    lib.cache = {
      lastUpdated: 1,
      mappingsChecksum: 'stale',
      shows: { '1000': { isMapped: true, location: '/data/tv/a.mkv', lastChecked: 1, genre: 'Old' } },
    };
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const calls = backend(lib, { fetch_show_episodes: () => gate.then(() => undefined) });
    openShows();
    await idle();
    expect(q('.shows-loading')!.textContent).toBe('Building cache…');
    expect(qa('.show-tile')).toHaveLength(0);
    release();
    await idle();
    expect(cmds(calls, 'fetch_show_episodes').map((c) => c.args.showRatingKey)).toEqual(['1001', '1002']);
    expect(lib.cache!.mappingsChecksum).toMatch(/^sum:/);
    expect(lib.cache!.shows['1000'].genre).toBe('Old');
    expect(q('.shows-loading')).toBeNull();
  });

  it('saves a renewed cache even when every show was already in it', async () => {
    const lib = library(2);
    lib.cache = {
      lastUpdated: 1,
      mappingsChecksum: 'stale',
      shows: {
        '1000': { isMapped: true, location: '/data/tv/a.mkv', lastChecked: 1 },
        '1001': { isMapped: true, location: '/data/tv/b.mkv', lastChecked: 1 },
      },
    };
    const calls = backend(lib);
    openShows();
    await idle();
    expect(cmds(calls, 'fetch_show_episodes')).toHaveLength(0);
    expect(cmds(calls, 'save_show_mapping_cache')).toHaveLength(1);
    expect(lib.cache!.mappingsChecksum).toMatch(/^sum:/);
  });

  it('shows the summary on the tile and falls back from the proxy to the direct poster URL', async () => {
    const lib = library(2);
    Object.assign(lib.shows[0], {
      year: 2008,
      childCount: 5,
      Genre: [{ tag: 'Drama' }],
      studio: 'North',
      Writer: [{ tag: 'W1' }, { tag: 'W2' }, { tag: 'W3' }],
      Director: { tag: 'W2' },
      Role: ['A1', 'A2', 'A3', 'A4', 'A5'],
    });
    delete lib.shows[1].thumb;
    const calls = backend(lib, {
      fetch_plex_image: (c) => (c.args.imagePath === '/x' ? 'data:image/jpeg;base64,QUJD' : undefined),
    });
    openShows();
    await idle();
    const first = q('.show-tile[data-key="1000"]')!;
    expect(first.querySelector('.tag-genre')!.textContent).toBe('Drama');
    expect(first.querySelector('.show-years')!.textContent).toBe('(2008-2011)');
    expect(first.querySelector('.tag-studio')!.textContent).toBe('North');
    expect(first.querySelector('.show-creators')!.textContent).toBe('Creators: W1, W2 +4 more');
    const img = first.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(`${server.address}/library/metadata/1000/thumb/1`);
    expect(img.getAttribute('alt')).toBe('Show 01 poster');
    expect(cmds(calls, 'fetch_plex_image').map((c) => c.args)).toEqual([
      { serverUrl: server.address, imagePath: '/library/metadata/1000/thumb/1', token: 'tok' },
    ]);
    // No thumb at all: the text, and an image that fails to load gives way to it too.
    expect(q('.show-tile[data-key="1001"] .show-poster')!.textContent).toBe('Poster');
    act(() => {
      img.dispatchEvent(new Event('error'));
    });
    expect(first.querySelector('img')).toBeNull();
    expect(first.querySelector('.show-poster')!.textContent).toBe('Poster');
  });

  it("uses the proxy's data URL when it answers one", async () => {
    const lib = library(2);
    backend(lib, {
      fetch_plex_image: (c) =>
        c.args.imagePath === '/library/metadata/1000/thumb/1'
          ? 'data:image/jpeg;base64,QUJD'
          : 'data:image/png;base64,QUJD',
    });
    openShows();
    await idle();
    expect(q('.show-tile[data-key="1000"] img')!.getAttribute('src')).toBe('data:image/jpeg;base64,QUJD');
    expect(q('.show-tile[data-key="1001"] img')!.getAttribute('src')).toBe(
      `${server.address}/library/metadata/1001/thumb/1`,
    );
  });

  it('runs at most six episode look-ups at once and keeps the answer order', async () => {
    const lib = library(20);
    let running = 0;
    let peak = 0;
    backend(lib, {
      fetch_show_episodes: async (c) => {
        running++;
        peak = Math.max(peak, running);
        await new Promise((r) => setTimeout(r, 5 + (Number(c.args.showRatingKey) % 3) * 5));
        running--;
        return undefined;
      },
    });
    openShows();
    await vi.waitFor(() => expect(qa('.show-tile')).toHaveLength(20), { timeout: 30_000 });
    expect(peak).toBe(6);
    expect(titles()).toEqual(lib.shows.map((s) => s.title));
  });

  it('sends one search for fast typing, 350 ms after the last key', async () => {
    vi.useFakeTimers();
    const calls = backend(library(45));
    openShows();
    await idle();
    for (const text of ['S', 'Sh', 'Sho', 'Show 0']) {
      type(text);
      await act(async () => {
        vi.advanceTimersByTime(100);
      });
    }
    expect(cmds(calls, 'fetch_tv_shows')).toHaveLength(1);
    expect(sessionStorage.getItem(SEARCH_KEY)).toBe('Show 0');
    await act(async () => {
      vi.advanceTimersByTime(250);
    });
    await idle();
    // A loaded title matches: the first server page for the query.
    expect(
      cmds(calls, 'fetch_tv_shows')
        .slice(1)
        .map((c) => [c.args.start, c.args.query]),
    ).toEqual([[0, 'Show 0']]);
    expect(titles()).toEqual([
      'Show 01',
      'Show 02',
      'Show 03',
      'Show 04',
      'Show 05',
      'Show 06',
      'Show 07',
      'Show 08',
      'Show 09',
    ]);
    // Clearing reloads the first page without a query and forgets the stored text.
    click(q('.search-clear')!);
    expect(sessionStorage.getItem(SEARCH_KEY)).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(350);
    });
    await idle();
    expect(cmds(calls, 'fetch_tv_shows').at(-1)!.args).toMatchObject({ start: 0, query: null });
    expect(qa('.show-tile')).toHaveLength(20);
  });

  it('appends the answer for a query nothing loaded matches from its first result on, each show once', async () => {
    vi.useFakeTimers();
    const lib = library(45);
    lib.shows.push(...makeShows(30, (i) => ({ ratingKey: String(5000 + i), title: `Zebra ${i + 1}` })));
    // The server also finds a loaded show whose title does not hold the query.
    lib.shows.splice(0, 0, { ...lib.shows.splice(1, 1)[0], alias: 'zebra' });
    const calls = backend(lib);
    openShows();
    await idle();
    click(loadMore());
    await idle();
    type('zebra');
    await act(async () => {
      vi.advanceTimersByTime(350);
    });
    await idle();
    expect(
      cmds(calls, 'fetch_tv_shows')
        .slice(2)
        .map((c) => [c.args.start, c.args.query]),
    ).toEqual([[0, 'zebra']]);
    expect(titles()).toEqual([
      'Zebra 1',
      'Zebra 2',
      'Zebra 3',
      'Zebra 4',
      'Zebra 5',
      'Zebra 6',
      'Zebra 7',
      'Zebra 8',
      'Zebra 9',
      'Zebra 10',
      'Zebra 11',
      'Zebra 12',
      'Zebra 13',
      'Zebra 14',
      'Zebra 15',
      'Zebra 16',
      'Zebra 17',
      'Zebra 18',
      'Zebra 19',
    ]);
    click(loadMore());
    await idle();
    expect(cmds(calls, 'fetch_tv_shows').at(-1)!.args).toMatchObject({ start: 20, query: 'zebra' });
    expect(titles()).toHaveLength(20);
    // 40 loaded, 19 and 11 appended: the show the grid already held is there once.
    click(q('.search-clear')!);
    for (let i = 0; i < 3; i++) click(q('.pager-next')!);
    expect(q('.pager-label')!.textContent).toBe('Page 4 / 4');
    expect(qa('.show-tile')).toHaveLength(10);
  });

  it('lets a newer reload win over an older load that finishes later', async () => {
    const lib = library(45);
    const holds: Array<() => void> = [];
    let slow = true;
    backend(lib, {
      fetch_tv_shows: (c) => {
        if (!slow || c.args.query !== null) return undefined;
        slow = false;
        // The first load's page answers only when released.
        return new Promise((resolve) => holds.push(() => resolve({ MediaContainer: { Directory: [lib.shows[44]] } })));
      },
    });
    openShows();
    await idle();
    click(q('.shows-refresh')!);
    await idle();
    expect(titles()).toHaveLength(20);
    holds[0]();
    await idle();
    expect(qa('.show-tile')).toHaveLength(20);
    expect(titles()[0]).toBe('Show 01');
    expect(q('.shows-loading')).toBeNull();
  });

  it('keeps Load more disabled while a page loads, so quick clicks keep the pages in order', async () => {
    const lib = library(60);
    const holds: Array<() => void> = [];
    backend(lib, {
      fetch_tv_shows: (c) => {
        if (c.args.start !== 20) return undefined;
        // The second page answers only when released, after anything a second click asked for.
        const page = { MediaContainer: { Directory: lib.shows.slice(20, 40) } };
        return new Promise((resolve) => holds.push(() => resolve(page)));
      },
    });
    openShows();
    await idle();
    click(loadMore());
    expect(loadMore().disabled).toBe(true);
    click(loadMore());
    await idle();
    holds.forEach((release) => release());
    await idle();
    expect(loadMore().disabled).toBe(false);
    click(loadMore());
    await idle();
    const seen: string[] = [];
    for (let page = 0; page < 3; page++) {
      seen.push(...titles().map(String));
      if (page < 2) click(q('.pager-next')!);
    }
    expect(seen).toEqual(lib.shows.map((s) => s.title));
  });

  it('turns Load more into a reload when the mappings changed since the grid was built', async () => {
    const lib = library(45);
    let checksum = 'one';
    const calls = backend(lib, { generate_mappings_checksum_cmd: () => checksum });
    openShows();
    await idle();
    checksum = 'two';
    click(loadMore());
    await idle();
    expect(cmds(calls, 'fetch_tv_shows').map((c) => c.args.start)).toEqual([0, 20, 0]);
    expect(titles()[0]).toBe('Show 01');
    expect(qa('.show-tile')).toHaveLength(20);
    expect(lib.cache!.mappingsChecksum).toBe('two');
  });

  it('restores the search text without a load of its own, and the scroll position once shows are there', async () => {
    sessionStorage.setItem(SEARCH_KEY, 'Show 1');
    sessionStorage.setItem(SCROLL_KEY, '640');
    const scrollTo = vi.fn();
    window.scrollTo = scrollTo as unknown as typeof window.scrollTo;
    const calls = backend(library(45));
    openShows();
    expect((q('.show-search') as HTMLInputElement).value).toBe('Show 1');
    await idle();
    await new Promise((r) => setTimeout(r, 400));
    await idle();
    expect(cmds(calls, 'fetch_tv_shows').map((c) => c.args.query)).toEqual(['Show 1']);
    expect(scrollTo).toHaveBeenCalledWith(0, 640);
  });

  it('stores the scroll position 150 ms after the last scroll', async () => {
    vi.useFakeTimers();
    backend(library(45));
    openShows();
    await idle();
    Object.defineProperty(window, 'scrollY', { value: 300, configurable: true });
    window.dispatchEvent(new Event('scroll'));
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
    Object.defineProperty(window, 'scrollY', { value: 420, configurable: true });
    window.dispatchEvent(new Event('scroll'));
    await act(async () => {
      vi.advanceTimersByTime(149);
    });
    expect(sessionStorage.getItem(SCROLL_KEY)).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(sessionStorage.getItem(SCROLL_KEY)).toBe('420');
    Object.defineProperty(window, 'scrollY', { value: 0, configurable: true });
  });

  it('shows the error line and loads nothing without path mappings, also on Refresh and typing', async () => {
    vi.useFakeTimers();
    const calls = backend(library(5), {
      get_settings: () => Promise.reject('Failed to parse settings.json: EOF'),
    });
    openShows();
    await idle();
    expect(q('.shows-error')!.textContent).toBe(
      'Error: Failed to load path mappings: Failed to parse settings.json: EOF',
    );
    click(q('.shows-refresh')!);
    type('abc');
    await act(async () => {
      vi.advanceTimersByTime(400);
    });
    await idle();
    expect(cmds(calls, 'fetch_tv_shows')).toHaveLength(0);
    expect(q('.empty-line')).toBeNull();
  });

  it('loads nothing for a server whose id is empty or carries "undefined"', async () => {
    for (const bad of [
      { ...server, machineIdentifier: 'undefined' },
      { ...server, machineIdentifier: null, address: 'http://undefined:32400' },
    ]) {
      const calls = backend(library(5));
      const view = mount(<App settingsStore={new SettingsStore(memoryStorage())} />);
      act(() => {
        window.__mq_frame!.selectServer(bad);
        window.__mq_frame!.selectLibrary(TV);
      });
      await idle();
      expect(cmds(calls, 'fetch_tv_shows')).toHaveLength(0);
      expect(q('.shows-error')).not.toBeNull();
      view.unmount();
    }
  });

  it('shows a failed listing as "Error: " and one readable line, the whole text under Details', async () => {
    const text = 'HTTP 500 Internal Server Error: <html><body>boom</body></html>';
    backend(library(5), { fetch_tv_shows: () => Promise.reject(text) });
    openShows();
    await idle();
    expect(q('.shows-error')!.textContent).toBe(
      'Error: HTTP 500 Internal Server Error \u2014 the server ran into an error of its own.',
    );
    expect(q('.load-error .error-full')!.textContent).toBe(text);
    expect(q('.sign-in-again-button')).toBeNull();
    expect(q('.empty-line')).toBeNull();
  });

  it('offers a new sign-in when the server refuses the token', async () => {
    backend(library(5), { fetch_tv_shows: () => Promise.reject('HTTP 401 Unauthorized: <html>no</html>') });
    openShows();
    await idle();
    expect(q('.shows-error')!.textContent).toBe(
      'Error: HTTP 401 Unauthorized \u2014 sign-in is needed: the server did not accept the account token.',
    );
    expect(q('.sign-in-again-button')!.textContent).toBe('Sign in again');
  });

  it('says "No shows found." for an empty library and "No shows match your search." for a filter', async () => {
    vi.useFakeTimers();
    const lib = library(0);
    backend(lib, {
      fetch_tv_shows: (c) => (c.args.query === 'zz' ? { MediaContainer: { Directory: [] } } : undefined),
    });
    const view = openShows();
    await idle();
    expect(q('.empty-line')!.textContent).toBe('No shows found.');
    expect(q('.load-more')).toBeNull();
    view.unmount();

    lib.shows = makeShows(3);
    backend(lib);
    openShows();
    await idle();
    type('zz');
    expect(q('.empty-line')!.textContent).toBe('No shows match your search.');
  });

  it('hands a picked show to the Preview', async () => {
    backend(library(3));
    openShows();
    await idle();
    click(qa('.show-title')[1]);
    expect(window.__mq_frame!.state()).toMatchObject({ screen: 'preview', previewOrigin: 'shows' });
    expect(window.__initialShow).toMatchObject({
      ratingKey: '1001',
      title: 'Show 02',
      isMapped: true,
      mappingStatus: 'checked',
    });
    delete window.__initialShow;
  });
});
