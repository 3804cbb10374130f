// The settings document as the page last read it: one store that every screen reads it through
// (path mappings, servers, the sign-in's choice, the `ui` member) and the mapping dialog writes
// the path mappings through. Each reader asks for it afresh when it opens, as the file may have
// been changed by another window or by hand since.
import { invoke, type PathMapping } from '../../ipc';
import { Store } from '../store';
import { isPlainObject } from './merge';

export interface DocumentState {
  /** The last document read or written; null before the first read and after a failed one. */
  document: Record<string, unknown> | null;
}

/** The document's `pathMappings`; missing or not a list counts as none. */
export function pathMappingsOf(document: unknown): unknown[] {
  if (!isPlainObject(document)) return [];
  const list = document.pathMappings;
  return Array.isArray(list) ? list : [];
}

export class SettingsDocumentStore extends Store<DocumentState> {
  constructor() {
    super({ document: null });
  }

  /** The stored path mappings as last read or written. */
  get pathMappings(): unknown[] {
    return pathMappingsOf(this.state.document);
  }

  /** Reads the document afresh; rejects with the backend's text when it cannot be read. */
  read(): Promise<unknown> {
    const signal = this.latest('read');
    return invoke('get_settings').then(
      (doc) => {
        if (!signal.aborted) this.set({ document: isPlainObject(doc) ? doc : {} });
        return doc;
      },
      (err: unknown) => {
        if (!signal.aborted) this.set({ document: null });
        throw err;
      },
    );
  }

  /** The stored path mappings, read afresh. */
  readPathMappings(): Promise<unknown[]> {
    return this.read().then(pathMappingsOf);
  }

  /**
   * Stores the list `change` makes of the stored path mappings. The document is read first; one
   * that cannot be read is replaced (the backend keeps the damaged file aside), or a damaged
   * file would leave the mappings unsavable.
   */
  async savePathMappings(change: (stored: unknown[]) => unknown[]): Promise<void> {
    let doc: unknown = {};
    try {
      doc = await this.read();
    } catch {
      // saved over {}: the stored document, unreadable as it is, is kept aside by the save
    }
    const list = change(pathMappingsOf(doc));
    await invoke('save_settings', { settings: { pathMappings: list as PathMapping[] } });
    this.cancel('read');
    this.set({ document: { ...(isPlainObject(doc) ? doc : {}), pathMappings: list } });
  }
}

let pageDocument = new SettingsDocumentStore();

/** The page's one settings document store. */
export function settingsDocument(): SettingsDocumentStore {
  return pageDocument;
}

/** A fresh document store, for tests. */
export function resetSettingsDocument(): void {
  pageDocument.dispose();
  pageDocument = new SettingsDocumentStore();
}
