// Shows: the shows of a show library as a paged grid of tiles, marked when their files lie outside
// the library's folders. The visit's loads, cache and pages are the Shows store's.
import { useEffect, useRef, useState } from 'preact/hooks';
import { type PlexLibraryDto, type PlexServerDto } from '../../ipc';
import { BackButton, Header } from '../../components/Header';
import { LoadError } from '../../components/LoadError';
import { CrossIcon, RefreshIcon, SearchIcon, WarningIcon } from '../../components/icons';
import type { ShowRecord as FlowShowRecord } from '../../state/flow';
import { useAccountToken } from '../../state/session';
import { pageSize, settingsDocument, useSettings } from '../../state/settings';
import {
  ShowsStore,
  creatorsLine,
  readSession,
  showsSessionKeys,
  writeSession,
  type ShowRecord,
} from '../../state/shows';
import { useOwnedStore } from '../../state/store';
import { useScreenTitle } from '../title';
import './shows.css';

export interface ShowsProps {
  server: PlexServerDto;
  library: PlexLibraryDto;
  onBack: () => void;
  onSelectShow: (show: FlowShowRecord) => void;
}

const SCROLL_SAVE_DELAY_MS = 150;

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

// The window's scroll position for this library, stored once scrolling has rested and restored
// once the grid has shows again.
function useStoredScroll(key: string, count: number): void {
  const shown = useRef(count);
  shown.current = count;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onScroll = () => {
      if (timer !== null) clearTimeout(timer);
      // A position over an empty grid is the page shrinking, not the user's place in the list.
      if (shown.current === 0) return;
      timer = setTimeout(() => {
        timer = null;
        writeSession(key, String(Math.round(window.scrollY)));
      }, SCROLL_SAVE_DELAY_MS);
    };
    window.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      window.removeEventListener('scroll', onScroll);
      if (timer !== null) clearTimeout(timer);
    };
  }, [key]);

  useEffect(() => {
    if (count === 0) return;
    const stored = readSession(key);
    if (stored === null) return;
    const y = Number(stored);
    if (Number.isFinite(y)) window.scrollTo(0, y);
  }, [key, count]);
}

export function Shows({ server, library, onBack, onSelectShow }: ShowsProps) {
  useScreenTitle('Shows');
  const account = useAccountToken();
  const { store: settingsStore } = useSettings();
  const store = useOwnedStore(
    () =>
      new ShowsStore({
        server,
        library,
        token: account.read,
        pageSize: () => pageSize(settingsStore.settings.general?.pagination?.defaultShowLimit),
        mappings: () => settingsDocument().readPathMappings(),
      }),
    (s) => void s.open(),
  );
  const { search, shows, loading, building, initialized, error, exhausted, page } = store.state;
  const { shown, pages, pageShows } = store.view;
  const currentPage = Math.min(page, pages);
  useStoredScroll(showsSessionKeys(server, library).scroll, shows.length);

  const pick = (show: ShowRecord) => onSelectShow(show as unknown as FlowShowRecord);

  return (
    <div class="screen screen-shows">
      <Header>
        <BackButton onBack={onBack} />
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Select TV Show</h1>
        <div class="shows-bar">
          <div class="shows-context text-secondary">{`Library: ${library.title} \u2014 Server: ${server.name}`}</div>
          <div class="shows-tools">
            <div class="search-field">
              <SearchIcon class="search-icon" size={16} />
              <input
                type="text"
                class="text-field show-search"
                placeholder="Quick search…"
                value={search}
                onInput={(e) => store.changeSearch((e.currentTarget as HTMLInputElement).value)}
              />
              {search !== '' && (
                <button
                  type="button"
                  class="search-clear"
                  aria-label="Clear search"
                  onClick={() => store.changeSearch('')}
                >
                  <CrossIcon size={14} />
                </button>
              )}
            </div>
            <button type="button" class="btn shows-refresh" onClick={() => void store.reload()}>
              <RefreshIcon />
              <span>Refresh</span>
            </button>
          </div>
        </div>
        {error !== null && <LoadError text={error} class="shows-error" onSignedIn={() => void store.reload()} />}
        <section class="card shows-card">
          {(loading || building) && (
            <div class="shows-loading text-secondary">
              <span class="spinner spin" aria-hidden="true" />
              <span>{building ? 'Building cache…' : 'Loading shows…'}</span>
            </div>
          )}
          {shown.length === 0 && initialized && !loading && !building && error === null && (
            <p class="text-secondary empty-line">
              {shows.length === 0 ? 'No shows found.' : 'No shows match your search.'}
            </p>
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
              <button
                type="button"
                class="btn load-more"
                disabled={exhausted || loading}
                onClick={() => void store.loadMore()}
              >
                Load more
              </button>
            </div>
          )}
          {shown.length > 0 && (
            <div class="pager">
              <button
                type="button"
                class="btn pager-prev"
                disabled={currentPage <= 1}
                onClick={() => store.setPage(currentPage - 1)}
              >
                Prev
              </button>
              <span class="pager-label">{`Page ${currentPage} / ${pages}`}</span>
              <button
                type="button"
                class="btn pager-next"
                disabled={currentPage >= pages}
                onClick={() => store.setPage(currentPage + 1)}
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
