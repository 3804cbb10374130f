// Settings export files: what an export writes and what an import takes over.
import { deepMerge, isPlainObject, withDefaultGroups, type UiSettings } from '../../state/settings';

export const EXPORT_FILE_NAME = 'marquill-settings.json';

export function exportText(settings: UiSettings): string {
  return JSON.stringify(settings, null, 2);
}

// The part of an imported object that can be merged without breaking the settings' shape: where
// the settings hold a group (an object) only an object is taken, and where they hold a list
// only a list; anything else of the file is left out, and the current value stays.
function mergeable(current: unknown, incoming: Record<string, unknown>): Record<string, unknown> {
  // Without a prototype, a key such as "__proto__" stays an ordinary member here, for the merge
  // to skip it; on a plain object the assignment would replace the prototype instead.
  const out: Record<string, unknown> = Object.create(null);
  const here = isPlainObject(current) ? current : {};
  for (const key of Object.keys(incoming)) {
    const value = incoming[key];
    const existing = Object.hasOwn(here, key) ? here[key] : undefined;
    if (isPlainObject(existing)) {
      if (isPlainObject(value)) out[key] = mergeable(existing, value);
    } else if (Array.isArray(existing)) {
      if (Array.isArray(value)) out[key] = value;
    } else {
      out[key] = value;
    }
  }
  return out;
}

// The working copy with an imported file's settings merged over it, or null when the file's
// value is not an object of settings.
export function importedSettings(working: UiSettings, parsed: unknown): UiSettings | null {
  if (!isPlainObject(parsed)) return null;
  return withDefaultGroups(deepMerge(working, mergeable(working, parsed)));
}
