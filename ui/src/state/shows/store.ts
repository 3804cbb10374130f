// The Shows screen's visit: the listing pages asked of the server, the show mapping cache they are
// checked against (built where it is missing or stale), the quick search and the grid pages.
import {
  errorText,
  invoke,
  type PlexLibraryDto,
  type PlexServerDto,
  type ShowMappingCache,
  type ShowMappingData,
} from '../../ipc';
import { serverId as serverIdOf } from '../libraries';
import { safeSessionStorage } from '../servers';
import { Store } from '../store';
import {
  GRID_PAGE_SIZE,
  checksumMappings,
  filterShows,
  firstEpisodeFile,
  gridPageCount,
  isUnderRoots,
  mapBounded,
  searchDecision,
  showKey,
  showRecord,
  showSummary,
  showsOf,
  type ShowRecord,
} from './records';

// How many episode look-ups and poster fetches run at once within one load.
const CONCURRENCY = 6;
export const SEARCH_DELAY_MS = 350;
const JPEG_DATA_URL = 'data:image/jpeg;base64,';
const NO_SERVER_ID = 'This server has no usable id (no machine identifier and no address)';

type LoadMode = 'reload' | 'append';

export interface ShowsState {
  search: string;
  shows: ShowRecord[];
  loading: boolean;
  building: boolean;
  initialized: boolean;
  error: string | null;
  exhausted: boolean;
  /** The grid page asked for; never beyond the last page of what is shown. */
  page: number;
}

/** What the grid draws, worked out from the state. */
export interface ShowsView {
  shown: ShowRecord[];
  pages: number;
  pageShows: ShowRecord[];
}

export interface ShowsDeps {
  server: PlexServerDto;
  library: PlexLibraryDto;
  /** The account token as it is at the moment of the call. */
  token: () => string | null;
  /** How many shows one listing page asks for, as the settings say at the moment. */
  pageSize: () => number;
  /** The stored path mappings, read afresh for the visit. */
  mappings: () => Promise<unknown[]>;
}

export function readSession(key: string): string | null {
  try {
    return safeSessionStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSession(key: string, value: string | null): void {
  try {
    if (value === null) safeSessionStorage()?.removeItem(key);
    else safeSessionStorage()?.setItem(key, value);
  } catch {
    // The search text and scroll position are a convenience; a refused storage loses them.
  }
}

// An id that is empty or carries "undefined" (a lost value turned into text) names no server.
function usableServerId(id: string | null): id is string {
  return id !== null && id !== '' && !id.includes('undefined');
}

export function showsSessionKeys(server: PlexServerDto, library: PlexLibraryDto) {
  return {
    search: `showSearch-${server.address}-${library.key}`,
    scroll: `showScroll-${server.address}-${library.key}`,
  };
}

export function showsView(state: ShowsState): ShowsView {
  const shown = filterShows(state.shows, state.search);
  const pages = gridPageCount(shown.length);
  const page = Math.min(state.page, pages);
  return { shown, pages, pageShows: shown.slice((page - 1) * GRID_PAGE_SIZE, page * GRID_PAGE_SIZE) };
}

export class ShowsStore extends Store<ShowsState> {
  private serverId: string | null = null;
  private storedMappings: unknown[] = [];
  // Where the next listing page starts and how long it is.
  private start = 0;
  private size = 20;
  private running = 0;
  // The mappings checksum the grid's shows were checked against.
  private gridChecksum: string | null = null;
  private searchTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly searchKey: string;
  private lastView: { state: ShowsState; view: ShowsView } | null = null;

  constructor(private readonly deps: ShowsDeps) {
    const keys = showsSessionKeys(deps.server, deps.library);
    super({
      search: readSession(keys.search) || '',
      shows: [],
      loading: false,
      building: false,
      initialized: false,
      error: null,
      exhausted: false,
      page: 1,
    });
    this.searchKey = keys.search;
    this.onDispose(() => {
      if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    });
  }

  get view(): ShowsView {
    if (this.lastView?.state !== this.state) this.lastView = { state: this.state, view: showsView(this.state) };
    return this.lastView.view;
  }

  // A grid that shrinks under the page asked for shows its last page, and stays there.
  protected override set(patch: Partial<ShowsState>): void {
    if ('shows' in patch || 'search' in patch || 'page' in patch) {
      const next = { ...this.state, ...patch };
      const pages = gridPageCount(filterShows(next.shows, next.search).length);
      if (next.page > pages) patch = { ...patch, page: pages };
    }
    super.set(patch);
  }

  /** Opening: the stored mappings and the server id, then the first page. */
  async open(): Promise<void> {
    let mappings: unknown[];
    try {
      mappings = await this.deps.mappings();
    } catch (err) {
      if (this.disposed) return;
      this.storedMappings = [];
      this.serverId = '';
      this.set({ error: `Failed to load path mappings: ${errorText(err)}` });
      return;
    }
    if (this.disposed) return;
    this.storedMappings = mappings;
    this.serverId = serverIdOf(this.deps.server);
    if (usableServerId(this.serverId)) await this.load('reload');
    else this.set({ error: NO_SERVER_ID });
  }

  /** Refresh, and a new sign-in: the first page afresh. */
  reload(): Promise<void> {
    return this.load('reload');
  }

  /** The next listing page after those loaded; nothing while a page is on its way. */
  loadMore(): Promise<void> {
    // A second page asked for while one loads would land before it.
    if (this.state.exhausted || this.state.loading) return Promise.resolve();
    this.start += this.size;
    return this.load('append');
  }

  setPage(page: number): void {
    this.set({ page: Math.max(1, page) });
  }

  /** The search text; the server is asked once it has rested. */
  changeSearch(text: string): void {
    this.set({ search: text, page: 1 });
    writeSession(this.searchKey, text === '' ? null : text);
    if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    this.searchTimer = setTimeout(() => {
      this.searchTimer = null;
      if (!usableServerId(this.serverId)) return;
      const { search, shows, exhausted } = this.state;
      if (searchDecision(search, shows, exhausted) === 'append') {
        // The query's own results, from its first page on; Load more continues it from there.
        this.start = 0;
        this.size = this.deps.pageSize();
        void this.load('append');
      } else {
        void this.load('reload');
      }
    }, SEARCH_DELAY_MS);
  }

  private async load(mode: LoadMode): Promise<void> {
    if (!usableServerId(this.serverId)) return;
    this.running++;
    this.set({ loading: true, error: null });
    try {
      await this.runLoad(mode);
    } finally {
      this.running = Math.max(0, this.running - 1);
      if (this.running === 0) this.set({ loading: false, building: false });
    }
  }

  private resetPaging(): void {
    this.start = 0;
    this.size = this.deps.pageSize();
    this.set({ exhausted: false });
  }

  private fetchPage() {
    const { server, library, token } = this.deps;
    const query = this.state.search.trim();
    return invoke('fetch_tv_shows', {
      server: server.address,
      libraryKey: library.key,
      token: token(),
      start: this.start,
      size: this.size,
      query: query === '' ? null : query,
    });
  }

  private async runLoad(requested: LoadMode): Promise<void> {
    // Each load is the latest call: one started later takes the grid, and this one leaves it be.
    let signal = this.latest('load');
    let mode = requested;
    if (mode === 'reload') this.resetPaging();
    const { server, library, token } = this.deps;
    const id = this.serverId as string;
    try {
      let answer: unknown;
      let checksum: string;
      let old: ShowMappingCache | null;
      for (;;) {
        answer = await this.fetchPage();
        if (showsOf(answer).length === 0) {
          if (signal.aborted) return;
          if (mode === 'reload') this.set({ shows: [] });
          this.set({ exhausted: true, initialized: true });
          return;
        }
        checksum = await invoke('generate_mappings_checksum_cmd', {
          serverId: id,
          mappings: checksumMappings(this.storedMappings),
        });
        try {
          old = await invoke('load_show_mapping_cache', { serverId: id, libraryId: library.key });
        } catch {
          old = null;
        }
        // Mappings changed since the grid was built: what it holds is stale, and an appending
        // load would leave only its own page behind, so it starts over from the first page.
        if (mode === 'append' && checksum !== this.gridChecksum) {
          mode = 'reload';
          signal = this.latest('load');
          this.resetPaging();
          continue;
        }
        break;
      }

      const listed = showsOf(answer);
      const matches = old !== null && old.mappingsChecksum === checksum;
      let cache: ShowMappingCache;
      if (matches) {
        cache = old!;
      } else {
        if (!signal.aborted) this.set({ shows: [], building: true });
        cache = { lastUpdated: Date.now(), mappingsChecksum: checksum, shows: { ...(old?.shows ?? {}) } };
      }

      const keyed = listed.map((show) => ({ show, key: showKey(show) })).filter((s) => s.key !== '');
      const missing = keyed.filter((s) => !Object.prototype.hasOwnProperty.call(cache.shows, s.key));
      // A look-up that failed is shown unmapped but not cached, so the next load asks again.
      const unchecked = new Map<string, ShowMappingData>();
      if (missing.length > 0) {
        if (!signal.aborted) this.set({ building: true });
        const episodeToken = token();
        const found = await mapBounded(missing, CONCURRENCY, async ({ show, key }) => {
          try {
            const episodes = await invoke('fetch_show_episodes', {
              server: server.address,
              showRatingKey: key,
              token: episodeToken,
              start: 0,
              size: 1,
            });
            return { ok: true as const, location: firstEpisodeFile(episodes), show, key };
          } catch {
            return { ok: false as const, location: '', show, key };
          }
        });
        const now = Date.now();
        for (const { ok, location, show, key } of found) {
          const entry: ShowMappingData = {
            isMapped: ok && isUnderRoots(location, library.roots),
            location,
            lastChecked: now,
          };
          if (ok) cache.shows[key] = { ...entry, ...showSummary(show, server.address) };
          else unchecked.set(key, entry);
        }
      }
      if (missing.length > 0 || !matches) {
        cache.lastUpdated = Date.now();
        cache.mappingsChecksum = checksum;
        try {
          await invoke('save_show_mapping_cache', { serverId: id, libraryId: library.key, cache });
        } catch {
          // Without a saved cache the next visit checks these shows again.
        }
      }
      if (!signal.aborted) this.set({ building: false });

      const imageToken = token() ?? '';
      const posters = await mapBounded(keyed, CONCURRENCY, async ({ show, key }) => {
        const thumb = typeof show.thumb === 'string' ? show.thumb : '';
        if (thumb === '' || cache.shows[key]?.cachedPosterUrl) return undefined;
        try {
          const url = await invoke('fetch_plex_image', {
            serverUrl: server.address,
            imagePath: thumb,
            token: imageToken,
          });
          return typeof url === 'string' && url.startsWith(JPEG_DATA_URL) ? url : undefined;
        } catch {
          return undefined;
        }
      });

      const records = keyed.map(({ show, key }, i) =>
        showRecord(show, key, cache.shows[key] ?? unchecked.get(key), posters[i], server.address),
      );
      if (signal.aborted) return;
      const base = mode === 'reload' ? [] : this.state.shows;
      const seen = new Set(base.map((s) => s.ratingKey));
      const added = records.filter((r) => !seen.has(r.ratingKey) && (seen.add(r.ratingKey), true));
      this.gridChecksum = checksum;
      const exhausted = records.length === 0 || listed.length < this.size;
      this.set({ shows: [...base, ...added], initialized: true, ...(exhausted ? { exhausted } : {}) });
    } catch (err) {
      if (!signal.aborted) this.set({ error: errorText(err), initialized: true });
    }
  }
}
