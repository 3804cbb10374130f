// Shows: the shows of a show library as a paged grid of tiles, marked when their files lie outside
// the library's folders. What each show costs to check is kept in the show mapping cache.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  errorText,
  invoke,
  type PlexLibraryDto,
  type PlexServerDto,
  type ShowMappingCache,
  type ShowMappingData,
} from '../ipc';
import { BackButton, Header } from '../components/Header';
import { LoadError } from '../components/LoadError';
import { CrossIcon, RefreshIcon, SearchIcon, WarningIcon } from '../components/icons';
import type { ShowRecord as FlowShowRecord } from '../state/flow';
import { pathMappingsOf, serverId as serverIdOf } from '../state/libraries';
import { safeSessionStorage } from '../state/servers';
import { useAccountToken } from '../state/session';
import { pageSize, useSettings } from '../state/settings';
import {
  GRID_PAGE_SIZE,
  checksumMappings,
  creatorsLine,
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
} from '../state/shows';
import { useScreenTitle } from './title';
import './status.css';
import './shows.css';

export interface ShowsProps {
  server: PlexServerDto;
  library: PlexLibraryDto;
  onBack: () => void;
  onSelectShow: (show: FlowShowRecord) => void;
}

// How many episode look-ups and poster fetches run at once within one load.
const CONCURRENCY = 6;
const SEARCH_DELAY_MS = 350;
const SCROLL_SAVE_DELAY_MS = 150;
const JPEG_DATA_URL = 'data:image/jpeg;base64,';
const NO_SERVER_ID = 'This server has no usable id (no machine identifier and no address)';

type LoadMode = 'reload' | 'append';

function readSession(key: string): string | null {
  try {
    return safeSessionStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeSession(key: string, value: string | null): void {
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

function Poster({ show }: { show: ShowRecord }) {
  const src = show.cachedPosterUrl || show.posterUrl;
  const [failed, setFailed] = useState(false);
  // A reload brings new records: an image that failed before gets another try.
  useEffect(() => setFailed(false), [show]);
  return (
    <div class="show-poster">
      {src && !failed ? (
        <img src={src} alt={`${show.title} poster`} onError={() => setFailed(true)} />
      ) : (
        <span class="show-poster-text">Poster</span>
      )}
    </div>
  );
}

function ShowTile({ show, onPick }: { show: ShowRecord; onPick: (show: ShowRecord) => void }) {
  const unmapped = show.isMapped === false;
  return (
    <div class={unmapped ? 'show-tile show-tile-unmapped' : 'show-tile'} data-key={show.ratingKey}>
      <button type="button" class="show-poster-button" onClick={() => onPick(show)} aria-label={show.title}>
        <Poster show={show} />
      </button>
      <div class="show-info">
        <div class="show-title-row">
          <button type="button" class="show-title" title={show.title} onClick={() => onPick(show)}>
            {show.title}
          </button>
          {unmapped && (
            <span class="tag tag-unmapped">
              <WarningIcon size={12} />
              Unmapped
            </span>
          )}
        </div>
        {(show.genre || show.yearsRunning) && (
          <div class="show-line">
            {show.genre && <span class="tag tag-genre">{show.genre}</span>}
            {show.yearsRunning && <span class="show-years">{`(${show.yearsRunning})`}</span>}
          </div>
        )}
        {show.studio && (
          <div class="show-line">
            <span class="tag tag-studio">{show.studio}</span>
          </div>
        )}
        {show.creators && show.creators.length > 0 && <div class="show-creators">{creatorsLine(show.creators)}</div>}
      </div>
    </div>
  );
}

export function Shows({ server, library, onBack, onSelectShow }: ShowsProps) {
  useScreenTitle('Shows');
  const account = useAccountToken();
  const { settings } = useSettings();
  const searchKey = `showSearch-${server.address}-${library.key}`;
  const scrollKey = `showScroll-${server.address}-${library.key}`;

  const [search, setSearch] = useState(() => readSession(searchKey) || '');
  const [shows, setShows] = useState<ShowRecord[]>([]);
  const [running, setRunning] = useState(0);
  const [building, setBuilding] = useState(false);
  const [initialized, setInitialized] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [exhausted, setExhausted] = useState(false);
  const [page, setPage] = useState(1);

  // What a load reads and writes outside the render: the latest of each, whatever render started it.
  const live = useRef({
    alive: true,
    serverId: null as string | null,
    mappings: [] as unknown[],
    start: 0,
    size: 20,
    exhausted: false,
    shows: [] as ShowRecord[],
    search,
    running: 0,
    // A reloading load starts a new generation; a load whose generation is no longer the newest
    // has been overtaken and leaves the grid alone.
    generation: 0,
    // The mappings checksum the grid's shows were checked against.
    gridChecksum: null as string | null,
    settings,
  });
  const L = live.current;
  L.settings = settings;
  L.search = search;

  const setGrid = (next: ShowRecord[]) => {
    L.shows = next;
    setShows(next);
  };
  const markExhausted = (value: boolean) => {
    L.exhausted = value;
    setExhausted(value);
  };
  const resetPaging = () => {
    L.start = 0;
    L.size = pageSize(L.settings.general?.pagination?.defaultShowLimit);
    markExhausted(false);
  };

  const fetchPage = () => {
    const query = L.search.trim();
    return invoke('fetch_tv_shows', {
      server: server.address,
      libraryKey: library.key,
      token: account.read(),
      start: L.start,
      size: L.size,
      query: query === '' ? null : query,
    });
  };

  async function runLoad(requested: LoadMode): Promise<void> {
    let mode = requested;
    let generation = mode === 'reload' ? ++L.generation : L.generation;
    const current = () => L.alive && generation === L.generation;
    if (mode === 'reload') resetPaging();
    try {
      await loadPage();
    } catch (err) {
      if (current()) {
        setError(errorText(err));
        setInitialized(true);
      }
    }

    async function loadPage(): Promise<void> {
      const id = L.serverId as string;

      let answer: unknown;
      let checksum: string;
      let old: ShowMappingCache | null;
      for (;;) {
        answer = await fetchPage();
        if (showsOf(answer).length === 0) {
          if (!current()) return;
          if (mode === 'reload') setGrid([]);
          markExhausted(true);
          setInitialized(true);
          return;
        }
        checksum = await invoke('generate_mappings_checksum_cmd', {
          serverId: id,
          mappings: checksumMappings(L.mappings),
        });
        try {
          old = await invoke('load_show_mapping_cache', { serverId: id, libraryId: library.key });
        } catch {
          old = null;
        }
        // Mappings changed since the grid was built: what it holds is stale, and an appending load
        // would leave only its own page behind, so it starts over from the first page instead.
        if (mode === 'append' && checksum !== L.gridChecksum) {
          mode = 'reload';
          generation = ++L.generation;
          resetPaging();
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
        if (current()) {
          setGrid([]);
          setBuilding(true);
        }
        cache = { lastUpdated: Date.now(), mappingsChecksum: checksum, shows: { ...(old?.shows ?? {}) } };
      }

      const keyed = listed.map((show) => ({ show, key: showKey(show) })).filter((s) => s.key !== '');
      const missing = keyed.filter((s) => !Object.prototype.hasOwnProperty.call(cache.shows, s.key));
      // A look-up that failed is shown unmapped but not cached, so the next load asks again.
      const unchecked = new Map<string, ShowMappingData>();
      if (missing.length > 0) {
        if (current()) setBuilding(true);
        const token = account.read();
        const found = await mapBounded(missing, CONCURRENCY, async ({ show, key }) => {
          try {
            const episodes = await invoke('fetch_show_episodes', {
              server: server.address,
              showRatingKey: key,
              token,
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
      if (current()) setBuilding(false);

      const imageToken = account.read() ?? '';
      const posters = await mapBounded(keyed, CONCURRENCY, async ({ show, key }) => {
        const thumb = typeof show.thumb === 'string' ? show.thumb : '';
        if (thumb === '' || cache.shows[key]?.cachedPosterUrl) return undefined;
        try {
          const url = await invoke('fetch_plex_image', { serverUrl: server.address, imagePath: thumb, token: imageToken });
          return typeof url === 'string' && url.startsWith(JPEG_DATA_URL) ? url : undefined;
        } catch {
          return undefined;
        }
      });

      const records = keyed.map(({ show, key }, i) =>
        showRecord(show, key, cache.shows[key] ?? unchecked.get(key), posters[i], server.address),
      );
      if (!current()) return;
      const base = mode === 'reload' ? [] : L.shows;
      const seen = new Set(base.map((s) => s.ratingKey));
      const added = records.filter((r) => !seen.has(r.ratingKey) && (seen.add(r.ratingKey), true));
      L.gridChecksum = checksum;
      setGrid([...base, ...added]);
      if (records.length === 0 || listed.length < L.size) markExhausted(true);
      setInitialized(true);
    }
  }

  async function load(mode: LoadMode): Promise<void> {
    if (!usableServerId(L.serverId)) return;
    L.running++;
    setRunning(L.running);
    setError(null);
    try {
      await runLoad(mode);
    } finally {
      L.running = Math.max(0, L.running - 1);
      if (L.alive) {
        setRunning(L.running);
        if (L.running === 0) setBuilding(false);
      }
    }
  }

  // Opening: the stored mappings and the server id, then the first page.
  useEffect(() => {
    L.alive = true;
    invoke('get_settings').then(
      (doc) => {
        if (!L.alive) return;
        L.mappings = pathMappingsOf(doc);
        const id = serverIdOf(server);
        L.serverId = id;
        if (usableServerId(id)) void load('reload');
        else setError(NO_SERVER_ID);
      },
      (err) => {
        if (!L.alive) return;
        L.mappings = [];
        L.serverId = '';
        setError(`Failed to load path mappings: ${errorText(err)}`);
      },
    );
    return () => {
      L.alive = false;
    };
  }, []);

  // The search settles 350 ms after the last change.
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const changeSearch = (text: string) => {
    L.search = text;
    setSearch(text);
    writeSession(searchKey, text === '' ? null : text);
    setPage(1);
    if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      if (!usableServerId(L.serverId)) return;
      if (searchDecision(L.search, L.shows, L.exhausted) === 'append') {
        // The query's own results, from its first page on; Load more continues it from there.
        L.start = 0;
        L.size = pageSize(L.settings.general?.pagination?.defaultShowLimit);
        void load('append');
      } else {
        void load('reload');
      }
    }, SEARCH_DELAY_MS);
  };

  // The window's scroll position, stored once scrolling has rested.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onScroll = () => {
      if (timer !== null) clearTimeout(timer);
      // A position over an empty grid is the page shrinking, not the user's place in the list.
      if (L.shows.length === 0) return;
      timer = setTimeout(() => {
        timer = null;
        writeSession(scrollKey, String(Math.round(window.scrollY)));
      }, SCROLL_SAVE_DELAY_MS);
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      window.removeEventListener('scroll', onScroll);
      if (timer !== null) clearTimeout(timer);
      if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    };
  }, []);

  useEffect(() => {
    if (shows.length === 0) return;
    const stored = readSession(scrollKey);
    if (stored === null) return;
    const y = Number(stored);
    if (Number.isFinite(y)) window.scrollTo(0, y);
  }, [shows.length]);

  const shown = useMemo(() => filterShows(shows, search), [shows, search]);
  const pages = gridPageCount(shown.length);
  useEffect(() => {
    if (page > pages) setPage(pages);
  }, [pages]);
  const currentPage = Math.min(page, pages);
  const pageShows = shown.slice((currentPage - 1) * GRID_PAGE_SIZE, currentPage * GRID_PAGE_SIZE);

  const loading = running > 0;
  const loadMore = () => {
    // A second page asked for while one loads would land before it.
    if (L.exhausted || L.running > 0) return;
    L.start += L.size;
    void load('append');
  };
  const pick = (show: ShowRecord) => onSelectShow(show as unknown as FlowShowRecord);

  return (
    <div class="screen screen-shows">
      <Header>
        <BackButton onBack={onBack} />
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Select TV Show</h1>
        <div class="shows-bar">
          <div class="shows-context text-secondary">
            {`Library: ${library.title} \u2014 Server: ${server.name}`}
          </div>
          <div class="shows-tools">
            <div class="search-field">
              <SearchIcon class="search-icon" size={16} />
              <input
                type="text"
                class="text-field show-search"
                placeholder="Quick search…"
                value={search}
                onInput={(e) => changeSearch((e.currentTarget as HTMLInputElement).value)}
              />
              {search !== '' && (
                <button type="button" class="search-clear" aria-label="Clear search" onClick={() => changeSearch('')}>
                  <CrossIcon size={14} />
                </button>
              )}
            </div>
            <button type="button" class="btn shows-refresh" onClick={() => void load('reload')}>
              <RefreshIcon />
              <span>Refresh</span>
            </button>
          </div>
        </div>
        {error !== null && <LoadError text={error} class="shows-error" onSignedIn={() => void load('reload')} />}
        <section class="card shows-card">
          {(loading || building) && (
            <div class="shows-loading text-secondary">
              <span class="spinner spin" aria-hidden="true" />
              <span>{building ? 'Building cache…' : 'Loading shows…'}</span>
            </div>
          )}
          {shown.length === 0 && initialized && !loading && !building && error === null && (
            <p class="text-secondary empty-line">{shows.length === 0 ? 'No shows found.' : 'No shows match your search.'}</p>
          )}
          {pageShows.length > 0 && (
            <div class="show-grid">
              {pageShows.map((show) => (
                <ShowTile key={show.ratingKey} show={show} onPick={pick} />
              ))}
            </div>
          )}
          {shows.length > 0 && (
            <div class="shows-more">
              <button type="button" class="btn load-more" disabled={exhausted || loading} onClick={loadMore}>
                Load more
              </button>
            </div>
          )}
          {shown.length > 0 && (
            <div class="pager">
              <button type="button" class="btn pager-prev" disabled={currentPage <= 1} onClick={() => setPage(currentPage - 1)}>
                Prev
              </button>
              <span class="pager-label">{`Page ${currentPage} / ${pages}`}</span>
              <button
                type="button"
                class="btn pager-next"
                disabled={currentPage >= pages}
                onClick={() => setPage(currentPage + 1)}
              >
                Next
              </button>
            </div>
          )}
        </section>
      </main>
    </div>
  );
}
