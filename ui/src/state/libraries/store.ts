// The Libraries screen's visit: the server's library sections, and which of them are mapped as
// the settings document says (read when the listing comes, and after the mapping dialog saved).
import { errorText, invoke, type PlexServerDto } from '../../ipc';
import { isPlainObject } from '../settings/merge';
import type { SettingsDocumentStore } from '../settings/document';
import { Store } from '../store';
import { testFolder } from './folderTest';
import {
  mappedFolders,
  mappedStatus,
  mappingsForServer,
  serverId,
  testMark,
  toLibraries,
  type Library,
} from './records';

export interface LibrariesState {
  libraries: Library[];
  /** The stored path mappings, as the document store holds them. */
  mappings: unknown[];
  loading: boolean;
  error: string | null;
  /**
   * What the backend's test said of each mapped local folder (by its text): there and a folder,
   * missing (nothing there, or no folder), or silent (no answer in time: a share that stopped
   * answering). A folder not yet tested is absent.
   */
  folders: Record<string, FolderVerdict>;
}

export type FolderVerdict = 'ok' | 'missing' | 'silent';

export interface LibrariesDeps {
  server: PlexServerDto;
  /** The account token as it is at the moment of the call. */
  token: () => string | null;
  documents: SettingsDocumentStore;
}

export class LibrariesStore extends Store<LibrariesState> {
  /** The key the server's mappings are stored under. */
  readonly serverId: string;
  private lastMarks: { state: LibrariesState; mapped: Record<string, boolean> } | null = null;
  private lastMissing: { state: LibrariesState; missing: Record<string, string[]> } | null = null;
  private lastSilent: { state: LibrariesState; silent: Record<string, string[]> } | null = null;

  constructor(private readonly deps: LibrariesDeps) {
    super({ libraries: [], mappings: [], loading: false, error: null, folders: {} });
    this.serverId = serverId(deps.server);
    const { documents } = deps;
    this.onDispose(
      documents.subscribe(() => {
        if (documents.pathMappings === this.state.mappings) return;
        this.set({ mappings: documents.pathMappings });
        this.checkFolders();
      }),
    );
  }

  /** Which libraries have a stored mapping for one of their roots. */
  get mapped(): Record<string, boolean> {
    if (this.lastMarks?.state !== this.state) {
      const { libraries, mappings } = this.state;
      this.lastMarks = { state: this.state, mapped: mappedStatus(libraries, mappings, this.serverId) };
    }
    return this.lastMarks.mapped;
  }

  /** The mapped local folders of each library that the last test found missing. */
  get missingFolders(): Record<string, string[]> {
    if (this.lastMissing?.state !== this.state) {
      this.lastMissing = { state: this.state, missing: this.foldersJudged('missing') };
    }
    return this.lastMissing.missing;
  }

  /** The mapped local folders of each library whose last test got no answer in time. */
  get silentFolders(): Record<string, string[]> {
    if (this.lastSilent?.state !== this.state) {
      this.lastSilent = { state: this.state, silent: this.foldersJudged('silent') };
    }
    return this.lastSilent.silent;
  }

  private foldersJudged(verdict: FolderVerdict): Record<string, string[]> {
    const { libraries, mappings, folders } = this.state;
    const out: Record<string, string[]> = {};
    for (const [key, locals] of Object.entries(mappedFolders(libraries, mappings, this.serverId))) {
      const judged = locals.filter((folder) => folders[folder] === verdict);
      if (judged.length > 0) out[key] = judged;
    }
    return out;
  }

  /**
   * Tests every mapped local folder of the shown libraries, so that a folder saved although it is
   * not there (an unmounted share), or on a share that does not answer, shows on its tile
   * instead of a plain "Mapped". A test that fails says nothing of the folder.
   */
  private checkFolders(): void {
    const signal = this.latest('folders');
    const { libraries, mappings } = this.state;
    const shown = new Set(libraries.flatMap((library) => library.roots));
    const tested = new Set<string>();
    for (const { plex_root: plexRoot, local_root: folder } of mappingsForServer(mappings, this.serverId)) {
      if (!shown.has(plexRoot) || folder.trim() === '' || tested.has(folder)) continue;
      tested.add(folder);
      testFolder({ serverId: this.serverId, plexRoot, localRoot: folder }).then(
        (answer) => {
          if (signal.aborted || !isPlainObject(answer)) return;
          const mark = testMark(answer);
          const verdict = mark === 'Missing' ? 'missing' : mark === 'Not answering' ? 'silent' : 'ok';
          this.set({ folders: { ...this.state.folders, [folder]: verdict } });
        },
        () => {},
      );
    }
  }

  /** The listing and the document's mappings; asked again after a new sign-in. */
  async load(): Promise<void> {
    const { documents } = this.deps;
    const signal = this.latest('load');
    this.set({ loading: true, error: null });
    try {
      const answer = await invoke('list_libraries', { server: this.deps.server.address, token: this.deps.token() });
      const libraries = toLibraries(answer);
      // Marks from a document that cannot be read are all "Needs Mapping".
      await documents.read().catch(() => null);
      if (signal.aborted) return;
      this.set({ libraries, mappings: documents.pathMappings });
      this.checkFolders();
    } catch (err) {
      if (!signal.aborted) this.set({ error: errorText(err) });
    } finally {
      if (!signal.aborted) this.set({ loading: false });
    }
  }
}
