// The Edit Metadata dialog's rules: which inputs a row's kind has, what they start from, and the
// overrides a save collects from them.
import type { MediaItem, MediaKind } from '../../naming/items';
import { isPlainObject, type ManualFix, type ManualFixOverrides, type UiSettings } from '../settings';

export type FixKey = keyof ManualFixOverrides;

export interface FixField {
  key: FixKey;
  label: string;
  numeric: boolean;
  /** The input's text when the dialog opens. */
  initial: string;
}

const text = (value: string | undefined) => value ?? '';
// Absent and 0 both start empty.
const count = (value: number | undefined) => (value ? String(value) : '');

/** The inputs of a row of this kind, pre-filled from its item; none when the row has no item. */
export function fixFields(kind: MediaKind, item: MediaItem | undefined): FixField[] {
  if (item === undefined) return [];
  if (kind === 'movie' && item.type === 'movie') {
    return [
      { key: 'title', label: 'Title', numeric: false, initial: item.title },
      { key: 'year', label: 'Year', numeric: true, initial: item.year === undefined ? '' : String(item.year) },
      { key: 'editionTitle', label: 'Edition', numeric: false, initial: text(item.editionTitle) },
    ];
  }
  if (kind === 'episode' && item.type === 'episode') {
    return [
      { key: 'showTitle', label: 'Show Title', numeric: false, initial: item.showTitle },
      { key: 'episodeTitle', label: 'Episode Title', numeric: false, initial: item.title },
      { key: 'season', label: 'Season', numeric: true, initial: count(item.season) },
      { key: 'episode', label: 'Episode', numeric: true, initial: count(item.index) },
    ];
  }
  if (kind === 'music' && item.type === 'music') {
    return [{ key: 'track', label: 'Track Title', numeric: false, initial: item.track }];
  }
  return [];
}

/** The stored fix of a rating key, if there is one. */
export function storedFix(settings: UiSettings, ratingKey: string): ManualFix | undefined {
  const list: unknown[] = Array.isArray(settings.manualFixes) ? settings.manualFixes : [];
  return list.find((fix): fix is ManualFix => isPlainObject(fix) && fix.ratingKey === ratingKey);
}

function wholeNumber(input: string): number | undefined {
  const n = Math.trunc(Number(input));
  return input.trim() !== '' && Number.isFinite(n) ? n : undefined;
}

/**
 * The overrides a save stores: every input that is not empty, numbers as whole numbers. The new
 * fix replaces the old one whole, so clearing an input drops its override. A season or episode
 * override of 0 starts as an empty input; left untouched, it is kept rather than lost.
 */
export function collectOverrides(
  fields: readonly FixField[],
  values: Readonly<Partial<Record<FixKey, string>>>,
  edited: ReadonlySet<FixKey>,
  stored?: ManualFixOverrides,
): ManualFixOverrides {
  const out: Record<string, string | number> = {};
  for (const field of fields) {
    const value = values[field.key] ?? field.initial;
    if (value === '') {
      const kept = stored?.[field.key];
      if ((field.key === 'season' || field.key === 'episode') && kept === 0 && !edited.has(field.key))
        out[field.key] = 0;
      continue;
    }
    if (!field.numeric) {
      out[field.key] = value;
      continue;
    }
    const n = wholeNumber(value);
    if (n !== undefined) out[field.key] = n;
  }
  return out as ManualFixOverrides;
}
