// The card shown while the mouse rests on a row's Current cell: the item's poster, fetched through
// the backend's image proxy, and its main metadata. It is fixed to the window, has no controls and
// never takes the pointer, so it cannot steal the hover from the cell under it.
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../ipc';
import type { EpisodeItem, MediaItem, MovieItem, MusicItem } from '../../naming/items';
import {
  anchorOf,
  cardPlacement,
  cutSummary,
  episodeCode,
  isPoster,
  posterAlt,
  posterPath,
  type CardAnchor,
  type CardPlacement,
} from '../../state/preview/card';
import './metadata.css';

export interface CardState {
  item: MediaItem;
  anchor: CardAnchor;
  placement: CardPlacement;
  poster: string | null;
  loadingPoster: boolean;
}

export interface MetadataCardControl {
  card: CardState | null;
  show(item: MediaItem, cell: { left: number; top: number; width: number }): void;
  hide(): void;
}

/** The card's state for a screen: shown for one item at a time, its poster fetched on each show. */
export function useMetadataCard(serverUrl: string, token: () => string | null): MetadataCardControl {
  const [card, setCard] = useState<CardState | null>(null);
  // Goes up with every show and hide, so a poster that arrives late finds its card gone.
  const shown = useRef(0);

  useEffect(
    () => () => {
      shown.current++;
    },
    [],
  );

  const show = useCallback(
    (item: MediaItem, cell: { left: number; top: number; width: number }) => {
      const mine = ++shown.current;
      const anchor = anchorOf(cell);
      const path = posterPath(item);
      const fetching = serverUrl !== '' && path !== null;
      setCard({
        item,
        anchor,
        placement: cardPlacement(item, anchor.y, window.innerHeight),
        poster: null,
        loadingPoster: fetching,
      });
      if (!fetching) return;
      const settle = (poster: string | null) => {
        if (mine !== shown.current) return;
        setCard((current) => current && { ...current, poster, loadingPoster: false });
      };
      invoke('fetch_plex_image', { serverUrl, imagePath: path, token: token() ?? '' }).then(
        (answer) => settle(isPoster(answer) ? answer : null),
        () => settle(null),
      );
    },
    [serverUrl, token],
  );

  const hide = useCallback(() => {
    shown.current++;
    setCard(null);
  }, []);

  return { card, show, hide };
}

function Line({
  label,
  value,
  always = false,
}: {
  label: string;
  value: string | number | undefined;
  always?: boolean;
}) {
  if (!always && (value === undefined || value === '')) return null;
  return (
    <div class="card-line">
      <span class="card-label">{label}</span> {value ?? ''}
    </div>
  );
}

function Poster({ state, placeholder }: { state: CardState; placeholder: string }) {
  const [broken, setBroken] = useState<string | null>(null);
  const { poster } = state;
  let content: ComponentChildren;
  if (poster !== null && broken !== poster) {
    content = <img src={poster} alt={posterAlt(state.item)} onError={() => setBroken(poster)} />;
  } else if (state.loadingPoster) {
    content = <span class="card-poster-note">Loading...</span>;
  } else {
    content = <span class="card-poster-note">{placeholder}</span>;
  }
  return <div class="card-poster">{content}</div>;
}

function MovieBody({ state, item }: { state: CardState; item: MovieItem }) {
  return (
    <div class="card-movie">
      <Poster state={state} placeholder="Poster" />
      <div class="card-text">
        <h3 class="card-heading">{item.title}</h3>
        <Line label="Year:" value={item.year} />
        <Line label="Genre:" value={item.genre} />
        <Line label="Rating:" value={item.rating} />
        <Line label="Studio:" value={item.studio} />
        <Line label="Director:" value={item.director} />
        <Line label="Edition:" value={item.editionTitle || item.edition} />
        {item.tagline !== '' && <div class="card-line card-tagline">{`"${item.tagline}"`}</div>}
        {item.summary !== '' && <div class="card-line card-summary">{cutSummary(item.summary)}</div>}
      </div>
    </div>
  );
}

function EpisodeBody({ state, item }: { state: CardState; item: EpisodeItem }) {
  return (
    <div class="card-episode">
      <Poster state={state} placeholder="Poster" />
      <div class="card-text">
        <h3 class="card-heading">{`${item.showTitle} - ${item.title}`}</h3>
        <Line label="Show:" value={item.showTitle} always />
        <Line label="Episode:" value={episodeCode(item.season, item.index) ?? undefined} />
        <Line label="Year:" value={item.year} />
        <Line label="Season:" value={item.parentTitle} />
      </div>
    </div>
  );
}

function MusicBody({ state, item }: { state: CardState; item: MusicItem }) {
  return (
    <div class="card-music">
      <Poster state={state} placeholder="Album Art" />
      <div class="card-text">
        <h3 class="card-heading">{item.track}</h3>
        <Line label="Artist:" value={item.artist} always />
        <Line label="Album:" value={item.album} always />
        <Line label="Year:" value={item.year} />
        <Line label="Genre:" value={item.genre} />
        <Line label="Track:" value={item.trackNumber} />
        <Line label="Disc:" value={item.disc} />
      </div>
    </div>
  );
}

export function MetadataCard({ state }: { state: CardState | null }) {
  if (state === null) return null;
  const { item, anchor, placement } = state;
  let body: ComponentChildren;
  switch (item.type) {
    case 'movie':
      body = <MovieBody state={state} item={item} />;
      break;
    case 'episode':
      body = <EpisodeBody state={state} item={item} />;
      break;
    case 'music':
      body = <MusicBody state={state} item={item} />;
      break;
    default:
      return null;
  }
  return (
    <div
      class={`metadata-card metadata-card-${item.type} metadata-card-${placement}`}
      style={{ left: `${anchor.x}px`, top: `${anchor.y}px` }}
      aria-hidden="true"
    >
      {body}
    </div>
  );
}
