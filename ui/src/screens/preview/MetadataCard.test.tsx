import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { resetTransport } from '../../ipc';
import type { EpisodeItem, MediaItem, MovieItem, MusicItem } from '../../naming/items';
import { cardPlacement, cutSummary, episodeCode, posterPath } from '../../state/preview/card';
import { fakeBackend, mount, settle, type Call } from '../../testing/mount';
import { MetadataCard, useMetadataCard, type MetadataCardControl } from './MetadataCard';

const JPEG = 'data:image/jpeg;base64,/9j/4AAQ';

const movie: MovieItem = {
  type: 'movie',
  ratingKey: '101',
  file: '/m/a.mkv',
  plexPath: '/m/a.mkv',
  guid: '',
  thumb: '/library/metadata/101/thumb/170',
  title: 'Heat',
  year: 1995,
  edition: '',
  genre: 'Crime',
  rating: 'R',
  studio: '',
  director: 'M',
  writer: '',
  country: '',
  tagline: 'A Los Angeles crime saga',
  summary: 'x'.repeat(200),
};
const episode: EpisodeItem = {
  type: 'episode',
  ratingKey: '7',
  file: '/tv/e.mkv',
  plexPath: '/tv/e.mkv',
  guid: '',
  thumb: '',
  title: 'Pilot',
  showTitle: 'Show',
  grandparentTitle: 'Show',
  parentTitle: 'Season 1',
  season: 1,
  index: 5,
};
const track: MusicItem = {
  type: 'music',
  ratingKey: '55',
  file: '/mu/t.flac',
  plexPath: '/mu/t.flac',
  guid: '',
  thumb: '',
  artist: 'Band',
  album: 'Record',
  track: 'Song',
  genre: '',
};

describe('card rules', () => {
  it.each([
    ['room below for a movie', movie, 100, 700, 'below'],
    ['just enough room (280 + 20)', movie, 400, 700, 'below'],
    ['too little room for a movie', movie, 401, 700, 'above'],
    ['an episode needs less', episode, 440, 700, 'below'],
    ['an episode near the bottom', episode, 441, 700, 'above'],
  ] as const)('%s', (_name, item, y, height, expected) => {
    expect(cardPlacement(item, y, height)).toBe(expected);
  });

  it.each([
    [1, 5, 'S01E05'],
    [12, 105, 'S12E105'],
    [0, 5, null],
    [1, 0, null],
    [undefined, 5, null],
  ] as const)('episode code of season %s episode %s', (season, index, expected) => {
    expect(episodeCode(season, index)).toBe(expected);
  });

  it('cuts a long summary at 150 characters without splitting one', () => {
    expect(cutSummary('y'.repeat(150))).toBe('y'.repeat(150));
    expect(cutSummary('y'.repeat(151))).toBe(`${'y'.repeat(150)}...`);
    expect(cutSummary(`${'y'.repeat(149)}😀😀`)).toBe(`${'y'.repeat(149)}😀...`);
  });

  it('asks for the thumb, else the rating key’s thumb', () => {
    expect(posterPath(movie)).toBe('/library/metadata/101/thumb/170');
    expect(posterPath(track)).toBe('/library/metadata/55/thumb/0');
    expect(posterPath({ ...track, ratingKey: '' })).toBeNull();
  });
});

let control: MetadataCardControl;
function Harness({ serverUrl, token = null }: { serverUrl: string; token?: string | null }) {
  control = useMetadataCard(serverUrl, () => token);
  return <MetadataCard state={control.card} />;
}

const cell = { left: 100, top: 200, width: 300 };
const card = () => document.querySelector('.metadata-card') as HTMLElement | null;
const lines = () => [...document.querySelectorAll('.card-line')].map((l) => l.textContent);

function show(item: MediaItem, at = cell) {
  act(() => control.show(item, at));
}

afterEach(() => {
  resetTransport();
  document.body.innerHTML = '';
});

describe('the metadata card', () => {
  it('shows a movie with its poster, the lines that have values and a cut summary', async () => {
    const calls = fakeBackend(() => JPEG);
    mount(<Harness serverUrl="http://127.0.0.5:32400" token="tok" />);
    show(movie);
    expect(card()?.textContent).toContain('Loading...');
    await settle();
    expect(calls).toEqual([
      {
        cmd: 'fetch_plex_image',
        args: { serverUrl: 'http://127.0.0.5:32400', imagePath: '/library/metadata/101/thumb/170', token: 'tok' },
      },
    ]);
    const img = card()!.querySelector('img')!;
    expect([img.getAttribute('src'), img.getAttribute('alt')]).toEqual([JPEG, 'Heat poster']);
    expect(card()!.querySelector('.card-heading')?.textContent).toBe('Heat');
    expect(lines()).toEqual([
      'Year: 1995',
      'Genre: Crime',
      'Rating: R',
      'Director: M',
      '"A Los Angeles crime saga"',
      `${'x'.repeat(150)}...`,
    ]);
    // Centred on the cell, hanging from 10 px above it.
    expect([card()!.style.left, card()!.style.top]).toEqual(['250px', '190px']);
    expect(card()!.classList.contains('metadata-card-below')).toBe(true);
  });

  it('shows an episode without an "Episode:" line when a number is missing or 0', async () => {
    fakeBackend(() => 'not an image');
    mount(<Harness serverUrl="http://127.0.0.5:32400" />);
    show(episode);
    await settle();
    expect(card()!.querySelector('.card-heading')?.textContent).toBe('Show - Pilot');
    expect(lines()).toEqual(['Show: Show', 'Episode: S01E05', 'Season: Season 1']);
    // An answer that is no JPEG data URL leaves the placeholder.
    expect(card()!.querySelector('.card-poster')?.textContent).toBe('Poster');
    show({ ...episode, season: 0 });
    await settle();
    expect(lines()).toEqual(['Show: Show', 'Season: Season 1']);
  });

  it('asks for a track without a thumb by its rating key, with an empty token when signed out', async () => {
    const calls = fakeBackend(() => Promise.reject('HTTP 404'));
    mount(<Harness serverUrl="http://127.0.0.5:32400" />);
    show(track);
    await settle();
    expect(calls[0].args).toEqual({
      serverUrl: 'http://127.0.0.5:32400',
      imagePath: '/library/metadata/55/thumb/0',
      token: '',
    });
    expect(card()!.querySelector('.card-poster')?.textContent).toBe('Album Art');
    expect(lines()).toEqual(['Artist: Band', 'Album: Record']);
  });

  it('stands above the cell near the bottom of the window', () => {
    fakeBackend(() => JPEG);
    mount(<Harness serverUrl="" />);
    show(movie, { left: 0, top: window.innerHeight - 50, width: 100 });
    expect(card()!.classList.contains('metadata-card-above')).toBe(true);
  });

  it('fetches nothing without a server address', () => {
    const calls = fakeBackend(() => JPEG);
    mount(<Harness serverUrl="" />);
    show(movie);
    expect(calls).toEqual([]);
    expect(card()!.querySelector('.card-poster')?.textContent).toBe('Poster');
  });

  it('drops a poster that arrives after the card was hidden or moved to another item', async () => {
    const pending: Array<(v: string) => void> = [];
    fakeBackend((call: Call) => new Promise((resolve) => pending.push(() => resolve(`${JPEG}${call.args.imagePath}`))));
    mount(<Harness serverUrl="http://127.0.0.5:32400" />);
    show(movie);
    act(() => control.hide());
    pending[0]('');
    await settle();
    expect(card()).toBeNull();
    show(movie);
    show(track);
    pending[1]('');
    await settle();
    expect(card()!.querySelector('img')).toBeNull();
    pending[2]('');
    await settle();
    expect(card()!.querySelector('img')?.getAttribute('alt')).toBe('Band - Record poster');
  });

  it('puts the placeholder in place of an image that fails to display', async () => {
    fakeBackend(() => JPEG);
    mount(<Harness serverUrl="http://127.0.0.5:32400" />);
    show(movie);
    await settle();
    act(() => {
      card()!.querySelector('img')!.dispatchEvent(new Event('error'));
    });
    expect(card()!.querySelector('img')).toBeNull();
    expect(card()!.querySelector('.card-poster')?.textContent).toBe('Poster');
  });
});
