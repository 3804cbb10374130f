// The one settings object of the page: loaded from local storage at once, then merged with the
// settings document's `ui` member; every change replaces the object and is saved to both places.
import { errorText, invoke } from '../../ipc';
import { DEFAULT_SETTINGS } from './defaults';
import { settingsDocument } from './document';
import { Store } from '../store';
import { deepMerge, isPlainObject, withDefaultGroups } from './merge';
import type { UiSettings } from '../../types/settings';

export const SETTINGS_KEY = 'marquill.settings.v1';

export type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

// The web view's local storage, or nothing when the page may not use it.
export function safeLocalStorage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

// The settings at start: the local copy merged over the defaults, or the defaults whenever the
// copy is missing, is not a JSON object or list, or cannot be read.
export function loadLocalSettings(storage: StorageLike | null): UiSettings {
  try {
    const text = storage?.getItem(SETTINGS_KEY);
    if (!text) return DEFAULT_SETTINGS;
    const trimmed = text.trim();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return DEFAULT_SETTINGS;
    return withDefaultGroups(deepMerge(DEFAULT_SETTINGS, JSON.parse(trimmed)));
  } catch {
    return DEFAULT_SETTINGS;
  }
}

function writeLocal(storage: StorageLike | null, settings: UiSettings): void {
  try {
    storage?.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // A full or refused storage keeps the change in memory only.
  }
}

function showAlert(message: string): void {
  try {
    window.alert(message);
  } catch {
    // no dialog to show it in
  }
}

/** What the user is told when the settings document could not be written. */
export function saveFailedMessage(error: string): string {
  return `Failed to save settings: ${error}`;
}

export interface SettingsState {
  settings: UiSettings;
  // Goes up by one with every update (not with the start-up merge); the Preview recomputes its
  // proposals when it changes.
  version: number;
}

export class SettingsStore extends Store<SettingsState> {
  private documentMerge: Promise<void> | null = null;
  private lastFailure: string | null = null;

  constructor(
    private readonly storage: StorageLike | null = safeLocalStorage(),
    private readonly tell: (message: string) => void = showAlert,
  ) {
    super({ settings: loadLocalSettings(storage), version: 0 });
  }

  get settings(): UiSettings {
    return this.state.settings;
  }

  get version(): number {
    return this.state.version;
  }

  // Makes `next` current and saves it to local storage and the settings document. The change is
  // current at once; the answer says how the document's save went (null, or its failure text).
  // A failed save leaves the change in memory and in local storage, and is told to the user:
  // by the store itself unless the caller shows it (`report: false`), and once until a save
  // goes through again, so a template typed letter by letter raises one alert, not one a key.
  update = (next: UiSettings, { report = true }: { report?: boolean } = {}): Promise<string | null> => {
    const settings = withDefaultGroups(next);
    writeLocal(this.storage, settings);
    const saved = invoke('save_settings', { settings: { ui: settings } }).then(
      () => {
        this.lastFailure = null;
        return null;
      },
      (err: unknown) => {
        const text = errorText(err);
        if (report && text !== this.lastFailure) {
          this.tell(saveFailedMessage(text));
        }
        this.lastFailure = text;
        return text;
      },
    );
    this.set({ settings, version: this.state.version + 1 });
    return saved;
  };

  // Takes the settings document's `ui` member over the local settings, once per store.
  mergeDocument(): Promise<void> {
    this.documentMerge ??= settingsDocument()
      .read()
      .then(
        (doc) => {
          const ui = isPlainObject(doc) ? doc.ui : undefined;
          if (!ui) return;
          // Over the current settings rather than the ones loaded at start, so a change made
          // before the document arrived is not thrown away.
          const settings = withDefaultGroups(deepMerge(this.state.settings, ui));
          writeLocal(this.storage, settings);
          this.set({ settings });
        },
        () => {},
      );
    return this.documentMerge;
  }
}
