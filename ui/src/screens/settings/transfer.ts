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

/**
 * The most settings an import may leave (their JSON text, in UTF-8 bytes). Every change writes the
 * whole object to the web view's local storage and to the settings document. Local storage holds
 * 5 MiB per page, counting two bytes a character for text beyond Latin-1: a copy over the quota is
 * dropped, and the next start shows the defaults until the document is read. 1 MiB stays under it
 * whatever the text, and a change takes a few tens of milliseconds of the page's time.
 */
export const MAX_SETTINGS_BYTES = 1024 * 1024;

/** The largest file an import reads at all; what it leaves must still fit the bound above. */
export const MAX_IMPORT_FILE_BYTES = 10 * 1024 * 1024;

/**
 * How deep an imported value may nest. The settings' own shape stays far below it (a parser's
 * patterns inside its list inside its group); the backend refuses a document at its 128th level,
 * and the page's own recursive merges must not run into the stack's end first.
 */
export const MAX_IMPORT_DEPTH = 32;

export const IMPORT_TOO_LARGE = 'The settings file is too large to import (the limit is 1 MiB).';
export const IMPORT_TOO_DEEP = 'The settings file is nested too deeply to be settings, and was not imported.';

/** Why a file of `bytes` bytes is not read, or null. */
export function importFileRefusal(bytes: number): string | null {
  return bytes > MAX_IMPORT_FILE_BYTES ? IMPORT_TOO_LARGE : null;
}

/** Why the settings an import would leave cannot be kept, or null. */
export function importedSettingsRefusal(settings: UiSettings): string | null {
  return new TextEncoder().encode(JSON.stringify(settings)).length > MAX_SETTINGS_BYTES ? IMPORT_TOO_LARGE : null;
}

// Deeper than `limit` levels of arrays and objects; walked without recursion, whatever the depth.
function deeperThan(value: unknown, limit: number): boolean {
  const stack: Array<[unknown, number]> = [[value, 1]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (v === null || typeof v !== 'object') continue;
    if (depth > limit) return true;
    for (const child of Array.isArray(v) ? v : Object.values(v)) {
      if (child !== null && typeof child === 'object') stack.push([child, depth + 1]);
    }
  }
  return false;
}

/** The parsed text of an import, or why it is refused; throws where JSON.parse does. */
export function parseImport(text: string): { value: unknown; refusal: string | null } {
  const value: unknown = JSON.parse(text);
  return deeperThan(value, MAX_IMPORT_DEPTH) ? { value: null, refusal: IMPORT_TOO_DEEP } : { value, refusal: null };
}
