// The tabs of the Settings overlay, the last one shown, and how a tab hands a change back.
import { isPlainObject, type UiSettings } from '../../state/settings';
import type { StorageLike } from '../../state/settings/store';

export type TabKey = 'general' | 'movies' | 'tv' | 'music' | 'misc';

export const SETTINGS_TABS: ReadonlyArray<{ key: TabKey; label: string }> = [
  { key: 'general', label: 'General' },
  { key: 'movies', label: 'Movies' },
  { key: 'tv', label: 'TV Shows' },
  { key: 'music', label: 'Music' },
  { key: 'misc', label: 'Misc' },
];

export const LAST_TAB_KEY = 'marquill.settings.lastTab';

function isTabKey(value: unknown): value is TabKey {
  return SETTINGS_TABS.some((t) => t.key === value);
}

// The tab the overlay opens on: the last one shown, or General.
export function readLastTab(storage: StorageLike | null): TabKey {
  try {
    const stored = storage?.getItem(LAST_TAB_KEY);
    return isTabKey(stored) ? stored : 'general';
  } catch {
    return 'general';
  }
}

export function writeLastTab(storage: StorageLike | null, tab: TabKey): void {
  try {
    storage?.setItem(LAST_TAB_KEY, tab);
  } catch {
    // Opening on General next time is all that is lost.
  }
}

export type SettingsGroup = 'general' | 'movies' | 'tv' | 'music' | 'misc';

// A tab's change: its whole group, with the one member replaced.
export type GroupUpdate = <G extends SettingsGroup>(group: G, value: UiSettings[G]) => void;

export interface TabProps {
  settings: UiSettings;
  onGroup: GroupUpdate;
}

// `object` with the member at `path` replaced; every object on the way is copied, the rest shared.
export function withMember<T extends object>(object: T, path: readonly string[], value: unknown): T {
  const [key, ...rest] = path;
  const source = object as Record<string, unknown>;
  const inner = source[key];
  const next = rest.length === 0 ? value : withMember(isPlainObject(inner) ? inner : {}, rest, value);
  return { ...source, [key]: next } as T;
}

// A tab's setter for one member of its group: `set(path)(value)` hands on the group with that
// member replaced.
export function groupSetter<G extends SettingsGroup>(onGroup: GroupUpdate, group: G, current: UiSettings[G]) {
  return (path: string[]) => (value: unknown) => onGroup(group, withMember(current, path, value));
}
