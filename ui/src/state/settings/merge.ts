// Merging settings-like JSON, and reading it safely whatever types it holds.
import { DEFAULT_SETTINGS } from './defaults';
import type { UiSettings } from '../../types/settings';

type Obj = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Obj {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Keys that would reach an object's prototype instead of its own members when assigned.
const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

// Objects merge member by member; lists, scalars and null from `incoming` replace whole. A base
// that is not an object counts as an empty one; an incoming value that is not an object brings
// no members (a list's indices are not settings keys).
export function deepMerge<T extends object>(base: T, incoming: unknown): T;
export function deepMerge(base: unknown, incoming: unknown): Obj;
export function deepMerge(base: unknown, incoming: unknown): Obj {
  const result: Obj = {};
  if (isPlainObject(base)) {
    for (const key of Object.keys(base)) {
      if (!UNSAFE_KEYS.has(key)) result[key] = base[key];
    }
  }
  if (!isPlainObject(incoming)) return result;
  for (const key of Object.keys(incoming)) {
    if (UNSAFE_KEYS.has(key)) continue;
    const value = incoming[key];
    result[key] = isPlainObject(value) ? deepMerge(result[key], value) : value;
  }
  return result;
}

// A group (a nested object of the defaults) that is stored as null, a scalar or a list reads as
// its default, and so does a list stored as anything but a list; a missing leaf takes its default.
// Leaves of another type stay as they are (a null theme stays null). Returns the same object when
// nothing had to change, so well-formed settings keep their identity.
function conform(value: unknown, defaults: Obj): Obj {
  if (!isPlainObject(value)) return defaults;
  let out: Obj = value;
  const set = (key: string, v: unknown) => {
    if (out === value) out = { ...value };
    out[key] = v;
  };
  for (const key of Object.keys(defaults)) {
    const d = defaults[key];
    const v = value[key];
    if (isPlainObject(d)) {
      const c = conform(v, d);
      if (c !== v) set(key, c);
    } else if (Array.isArray(d)) {
      if (!Array.isArray(v)) set(key, d);
    } else if (v === undefined) {
      set(key, d);
    }
  }
  return out;
}

export function withDefaultGroups(value: unknown): UiSettings {
  return conform(value, DEFAULT_SETTINGS as unknown as Obj) as unknown as UiSettings;
}

// A page size from the settings: a whole number of at least 1, else 200.
export function pageSize(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 ? value : 200;
}
