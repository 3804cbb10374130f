// The Libraries screen's visit: the server's library sections, and which of them are mapped as
// the settings document says (read when the listing comes, and after the mapping dialog saved).
import { errorText, invoke, type PlexServerDto } from '../../ipc';
import type { SettingsDocumentStore } from '../settings/document';
import { Store } from '../store';
import { mappedStatus, serverId, toLibraries, type Library } from './records';

export interface LibrariesState {
  libraries: Library[];
  /** The stored path mappings, as the document store holds them. */
  mappings: unknown[];
  loading: boolean;
  error: string | null;
}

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

  constructor(private readonly deps: LibrariesDeps) {
    super({ libraries: [], mappings: [], loading: false, error: null });
    this.serverId = serverId(deps.server);
    const { documents } = deps;
    this.onDispose(documents.subscribe(() => this.set({ mappings: documents.pathMappings })));
  }

  /** Which libraries have a stored mapping for one of their roots. */
  get mapped(): Record<string, boolean> {
    if (this.lastMarks?.state !== this.state) {
      const { libraries, mappings } = this.state;
      this.lastMarks = { state: this.state, mapped: mappedStatus(libraries, mappings, this.serverId) };
    }
    return this.lastMarks.mapped;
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
    } catch (err) {
      if (!signal.aborted) this.set({ error: errorText(err) });
    } finally {
      if (!signal.aborted) this.set({ loading: false });
    }
  }
}
