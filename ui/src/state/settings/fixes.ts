// Manual fixes: at most one per rating key, kept in the order they were first recorded.
import { isPlainObject } from './merge';
import type { ManualFix, UiSettings } from '../../types/settings';

export function upsertManualFix(
  settings: UiSettings,
  fix: Omit<ManualFix, 'createdAt'> & { createdAt?: number },
  now: number = Date.now(),
): UiSettings {
  const list: unknown[] = Array.isArray(settings.manualFixes) ? settings.manualFixes : [];
  const entry: ManualFix = { ...fix, createdAt: now };
  const sameKey = (f: unknown) => isPlainObject(f) && f.ratingKey === fix.ratingKey;
  const at = list.findIndex(sameKey);
  let next: unknown[];
  if (at < 0) {
    next = [...list, entry];
  } else {
    // An imported list may hold the key twice; the fix takes the first place and the rest go.
    next = list.flatMap((f, i) => (i === at ? [entry] : sameKey(f) ? [] : [f]));
  }
  return { ...settings, manualFixes: next as ManualFix[] };
}
