import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EpisodeItem, MovieItem } from '../../naming/items';
import type { ProposalRow } from '../../proposals';
import type { ManualFix, UiSettings } from '../../state/settings';
import { defaultsWith } from '../../testing/settings';
import { click, mount } from '../../testing/mount';
import { EditMetadataDialog } from './EditMetadataDialog';

const movieItem: MovieItem = {
  type: 'movie',
  ratingKey: '101',
  file: '/data/films/Face Off (1997).mkv',
  plexPath: '/data/films/Face Off (1997).mkv',
  guid: '',
  thumb: '',
  title: 'Face Off',
  year: 1997,
  edition: '',
  genre: '',
  rating: '',
  studio: '',
  director: '',
  writer: '',
  country: '',
  tagline: '',
  summary: '',
};
const episodeItem: EpisodeItem = {
  type: 'episode',
  ratingKey: '7',
  file: '/data/tv/Show/s.mkv',
  plexPath: '/data/tv/Show/s.mkv',
  guid: '',
  thumb: '',
  title: 'Special',
  showTitle: 'Show',
  grandparentTitle: 'Show',
  parentTitle: '',
  season: 0,
  index: 3,
};
const rowOf = (item: MovieItem | EpisodeItem): ProposalRow => ({
  id: item.ratingKey,
  kind: item.type,
  filePath: item.file,
  plexPath: item.file,
  proposed: 'x.mkv',
  status: 'good',
  flags: [],
  metadata: item,
});

const NOW = 1_700_000_000_000;

function open(row: ProposalRow, fixes: ManualFix[] = []) {
  const settings: UiSettings = { ...defaultsWith(), manualFixes: fixes };
  const update = vi.fn<(next: UiSettings) => void>();
  const onSaved = vi.fn();
  const onClose = vi.fn();
  mount(
    <EditMetadataDialog
      row={row}
      roots={['/data/films', '/data/tv']}
      settings={settings}
      update={update}
      onSaved={onSaved}
      onClose={onClose}
      now={() => NOW}
    />,
  );
  return { update, onSaved, onClose, stored: () => update.mock.calls.at(-1)?.[0].manualFixes };
}

const input = (label: string) => document.querySelector(`.fix-field-${label} input`) as HTMLInputElement;
const labels = () => [...document.querySelectorAll('.fix-field label')].map((l) => l.textContent);
const values = () => [...document.querySelectorAll('.fix-field input')].map((i) => (i as HTMLInputElement).value);

function type(el: HTMLInputElement, value: string) {
  act(() => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const save = () => click(document.querySelector('.edit-save')!);

afterEach(() => {
  document.body.innerHTML = '';
});

describe('Edit Metadata', () => {
  it('starts from the item, shows the root-relative path and stores the fix with the time', () => {
    const dialog = open(rowOf(movieItem));
    expect(document.querySelector('.fix-current-path')?.textContent).toBe('Face Off (1997).mkv');
    expect(labels()).toEqual(['Title', 'Year', 'Edition']);
    expect(values()).toEqual(['Face Off', '1997', '']);
    type(input('title'), 'Face/Off');
    type(input('year'), '1997.8');
    save();
    expect(dialog.stored()).toEqual([
      { ratingKey: '101', mediaType: 'movie', overrides: { title: 'Face/Off', year: 1997 }, createdAt: NOW },
    ]);
    expect([dialog.onSaved.mock.calls.length, dialog.onClose.mock.calls.length]).toEqual([1, 1]);
  });

  it("stores the fix of a movie's second file under the movie's own rating key", () => {
    const second = { ...movieItem, file: '/data/films/Face Off (1997) - cd2.mkv', part: { index: 1, count: 2 } };
    const dialog = open({ ...rowOf(second), id: '101#2' });
    type(input('editionTitle'), 'Extended');
    save();
    expect(dialog.stored()).toEqual([
      {
        ratingKey: '101',
        mediaType: 'movie',
        overrides: { title: 'Face Off', year: 1997, editionTitle: 'Extended' },
        createdAt: NOW,
      },
    ]);
  });

  it('stores nothing when every input is empty, and still closes', () => {
    const dialog = open(rowOf(movieItem));
    type(input('title'), '');
    type(input('year'), '');
    save();
    expect(dialog.update).not.toHaveBeenCalled();
    expect(dialog.onSaved).not.toHaveBeenCalled();
    expect(dialog.onClose).toHaveBeenCalledOnce();
  });

  it('replaces the old fix whole: a cleared input drops its override', () => {
    const old: ManualFix = {
      ratingKey: '101',
      mediaType: 'movie',
      overrides: { title: 'Old', year: 1990, editionTitle: 'Cut' },
      createdAt: 1,
    };
    const other: ManualFix = { ratingKey: '5', mediaType: 'movie', overrides: { title: 'Five' }, createdAt: 2 };
    const dialog = open(rowOf({ ...movieItem, title: 'Old', year: 1990, editionTitle: 'Cut' }), [old, other]);
    expect(values()).toEqual(['Old', '1990', 'Cut']);
    type(input('year'), '');
    save();
    expect(dialog.stored()).toEqual([
      { ratingKey: '101', mediaType: 'movie', overrides: { title: 'Old', editionTitle: 'Cut' }, createdAt: NOW },
      other,
    ]);
  });

  it('keeps a stored season 0 that starts as an empty input, unless the input was edited', () => {
    const fix: ManualFix = { ratingKey: '7', mediaType: 'episode', overrides: { season: 0, episode: 3 }, createdAt: 1 };
    let dialog = open(rowOf(episodeItem), [fix]);
    expect(labels()).toEqual(['Show Title', 'Episode Title', 'Season', 'Episode']);
    expect(values()).toEqual(['Show', 'Special', '', '3']);
    expect(document.querySelector('.fix-pair')?.children).toHaveLength(2);
    save();
    expect(dialog.stored()?.[0].overrides).toEqual({
      showTitle: 'Show',
      episodeTitle: 'Special',
      season: 0,
      episode: 3,
    });

    document.body.innerHTML = '';
    dialog = open(rowOf(episodeItem), [fix]);
    type(input('season'), '2');
    type(input('season'), '');
    save();
    expect(dialog.stored()?.[0].overrides).toEqual({ showTitle: 'Show', episodeTitle: 'Special', episode: 3 });
  });

  it('leaves a season 0 from the server out of a new fix', () => {
    const dialog = open(rowOf(episodeItem));
    save();
    expect(dialog.stored()?.[0].overrides).toEqual({ showTitle: 'Show', episodeTitle: 'Special', episode: 3 });
  });

  it.each([
    ['Cancel', '.edit-cancel'],
    ['×', '.edit-close'],
    ['the backdrop', '.edit-backdrop'],
  ])('%s closes without storing', (_name, selector) => {
    const dialog = open(rowOf(movieItem));
    type(input('title'), 'Changed');
    click(document.querySelector(selector)!);
    expect(dialog.update).not.toHaveBeenCalled();
    expect(dialog.onClose).toHaveBeenCalledOnce();
  });

  it('does not close on a click inside the panel', () => {
    const dialog = open(rowOf(movieItem));
    click(document.querySelector('.fix-current')!);
    expect(dialog.onClose).not.toHaveBeenCalled();
  });

  it('has no inputs for a row without an item', () => {
    const { metadata: _none, ...bare } = rowOf(movieItem);
    const dialog = open(bare);
    expect(labels()).toEqual([]);
    save();
    expect(dialog.update).not.toHaveBeenCalled();
  });
});
