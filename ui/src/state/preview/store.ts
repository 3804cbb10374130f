// The Preview's state for one visit: the items loaded from the server, the rows the proposal
// engine computes from them with their subtitles, the table's selection and pages, and the apply,
// clean-up and undo that start from it. One store per visit; nothing outlives it. Loading and
// computing the rows lives in loading.ts, the batch and what follows it in actions.ts, and the
// table's view is worked out from the state in derived.ts.
import { invoke } from '../../ipc';
import { commandBackend, type ProposalRow } from '../../proposals';
import { Store } from '../store';
import { DEFAULT_TEMPLATES } from '../settings';
import { PreviewBatch } from './actions';
import { onChange, previewView, type PreviewView } from './derived';
import type { PreviewDeps, PreviewHost } from './host';
import { PreviewRows, templateKey, templateText } from './loading';
import { inert, NOTHING_KNOWN } from './marks';
import { NO_REMOTE_ROWS, RemoteSearch } from './remote';
import type { StatusFilter } from './snapshot';
import type { PreviewState } from './state';
import { FILTER_DELAY_MS, skipRedsSelection, toggleId, togglePage } from './tools';
import { DEFAULT_PAGE_SIZE, clampPage, type SeasonChoice } from './view';

export type { PreviewDeps, SettingsSource } from './host';
export type { PreviewView } from './derived';
export type { ApplySummary, CleanupResult, PreviewState } from './state';
export { templateKey } from './loading';

export const TEMPLATE_DEBOUNCE_MS = 150;

export function defaultTemplate(libraryType: string): string {
  return DEFAULT_TEMPLATES[templateKey(libraryType)];
}

export class PreviewStore extends Store<PreviewState> {
  private readonly rows: PreviewRows;
  private readonly batch: PreviewBatch;
  private readonly search: RemoteSearch;
  private readonly derive: (s: PreviewState) => PreviewView;
  private readonly filterDelayMs: number;
  private filterTimer: ReturnType<typeof setTimeout> | null = null;
  // Loads, Load more, a batch and an undo each hold the loading flag while they run.
  private busy = 0;

  constructor(private readonly deps: PreviewDeps) {
    super({
      localFolder: null,
      localFolderMissing: false,
      localFolderSilent: false,
      rows: [],
      availableSeasons: [],
      currentShow: deps.show ?? null,
      loading: false,
      computing: false,
      pending: false,
      error: null,
      notice: null,
      selection: new Set(),
      sent: new Set(),
      failed: new Map(),
      disk: NOTHING_KNOWN,
      checking: false,
      searchText: '',
      filterText: '',
      statusFilter: 'all',
      remote: NO_REMOTE_ROWS,
      season: null,
      page: 1,
      pageSize: DEFAULT_PAGE_SIZE,
      applying: null,
      summary: null,
      cleanup: null,
      cleaningUp: false,
      confirmingUndo: false,
    });
    this.filterDelayMs = deps.filterDelayMs ?? FILTER_DELAY_MS;
    const alert = deps.alert ?? ((message: string) => window.alert(message));
    const host = {
      deps,
      set: (patch: Partial<PreviewState>) => this.set(patch),
      latest: (lane: string) => this.latest(lane),
      cancel: (lane: string) => this.cancel(lane),
      onDispose: (ending: () => void) => this.onDispose(ending),
      begin: () => {
        this.busy++;
        this.set({ loading: true });
      },
      end: () => {
        this.busy = Math.max(0, this.busy - 1);
        this.set({ loading: this.busy > 0 });
      },
      alert,
    } as Omit<PreviewHost, 'state' | 'view' | 'disposed' | 'mappings'> as PreviewHost;
    Object.defineProperties(host, {
      state: { get: () => this.state },
      view: { get: () => this.view },
      disposed: { get: () => this.disposed },
      mappings: { get: () => this.rows.mappings },
    });
    this.rows = new PreviewRows(host, deps.backend ?? commandBackend, deps.debounceMs ?? TEMPLATE_DEBOUNCE_MS);
    this.batch = new PreviewBatch(host, () => this.reload());
    this.derive = previewView(deps.library, () => this.rows.mappings);
    this.search = new RemoteSearch({
      search: (args) => invoke('search_content', args),
      token: () => this.deps.token(),
      rows: (jobs, signal) => this.rows.remoteRows(jobs, signal),
      changed: (remote) => this.set({ remote }),
    });
    this.onDispose(() => {
      this.search.cancel();
      if (this.filterTimer !== null) clearTimeout(this.filterTimer);
    });
  }

  protected override changed(): void {
    this.searchIfDue();
    this.targetsIfDue(this.view.pageRows, this.state.disk.missing);
    super.changed();
  }

  /** Whenever the page shows other rows, or more files are known gone: their targets looked for. */
  private readonly targetsIfDue = onChange((pageRows: ProposalRow[], missing: ReadonlySet<string>) => {
    if (missing.size > 0) void this.rows.checkTargets(pageRows);
  });

  /**
   * Asks the server again whenever the filter text, the filtered rows or the loading flag change.
   * It also waits for the rows being computed, and a new computation counts as a change: the
   * hits' proposals are made with the settings the loaded rows were computed with.
   */
  private readonly searchIfDue = (() => {
    const searchFor = onChange((filterText: string, loading: boolean, _rows: ProposalRow[], _filtered: number) => {
      const { library, server } = this.deps;
      void this.search.run({
        filterText,
        loading,
        server: server.address,
        libraryKey: library.key,
        libraryType: library.type,
        roots: library.roots ?? [],
      });
    });
    return () => {
      const s = this.state;
      searchFor(s.filterText, s.loading || s.computing || s.pending, s.rows, this.view.filtered.length);
    };
  })();

  /** Entry: the local folder is worked out and the first page loaded. */
  start(): void {
    void this.rows.refreshLocalFolder();
    void this.rows.loadFirstPage();
  }

  // ---- derived lists ----------------------------------------------------------------------------

  get view(): PreviewView {
    return this.derive(this.state);
  }

  // ---- rows -------------------------------------------------------------------------------------

  /** Reads the path mappings again (on entry and after the mapping dialog saved). */
  refreshLocalFolder(): Promise<void> {
    return this.rows.refreshLocalFolder();
  }

  /** "Reload", a successful undo: the first page again. */
  reload(): Promise<void> {
    return this.rows.loadFirstPage();
  }

  /** "Load more": the next server page, computed and appended to the rows. */
  loadMore(): Promise<void> {
    return this.rows.loadMore();
  }

  /** Computes every row of the loaded items again; a newer computation drops this one. */
  compute(): Promise<void> {
    return this.rows.compute();
  }

  // ---- template box -----------------------------------------------------------------------------

  get template(): string {
    return templateText(this.deps.settings.settings, this.deps.library.type);
  }

  setTemplate(text: string): void {
    const settings = this.deps.settings.settings;
    const key = templateKey(this.deps.library.type);
    this.deps.settings.update({ ...settings, templates: { ...settings.templates, [key]: text } });
  }

  resetTemplate(): void {
    this.setTemplate(defaultTemplate(this.deps.library.type));
  }

  // ---- selection and pages ----------------------------------------------------------------------

  /** Rows a batch took, and rows with nothing to send, cannot be selected. */
  private selectable(): (row: ProposalRow) => boolean {
    const { sent } = this.state;
    const { marks } = this.view;
    return (row) => !sent.has(row.id) && !inert(marks.get(row));
  }

  toggleRow(row: ProposalRow): void {
    if (!this.selectable()(row)) return;
    this.set({ selection: toggleId(this.state.selection, row.id) });
  }

  /** The page switch: deselects the page when all of it is selected, else selects all of it. */
  togglePage(): void {
    const choosable = this.view.pageRows.filter(this.selectable());
    this.set({ selection: togglePage(choosable, this.state.selection) });
  }

  /**
   * "Skip Reds": every filtered row that is not red, on every page; the server's hits and rows
   * left to their own switch stay out.
   */
  skipReds(): void {
    this.set({ selection: skipRedsSelection(this.view.filtered.filter(this.selectable()), this.state.selection) });
  }

  /** A keystroke in the search box: the filter follows once typing has paused. */
  setSearchText(text: string): void {
    if (this.filterTimer !== null) clearTimeout(this.filterTimer);
    this.filterTimer = setTimeout(() => {
      this.filterTimer = null;
      this.set({ filterText: text });
    }, this.filterDelayMs);
    this.set({ searchText: text });
  }

  setStatusFilter(statusFilter: StatusFilter): void {
    this.set({ statusFilter });
  }

  setPage(page: number): void {
    this.set({ page: clampPage(page, this.view.displayed.length, this.state.pageSize) });
  }

  setPageSize(pageSize: number): void {
    this.set({ pageSize, page: 1 });
  }

  setSeason(season: SeasonChoice): void {
    this.set({ season, page: 1 });
  }

  // ---- apply, clean-up, undo, snapshot ----------------------------------------------------------

  /** "Proceed": the selected rows of this page, with their subtitles, as one batch. */
  proceed(): Promise<void> {
    return this.batch.proceed();
  }

  /** "Remove empty folders": the folders the summary's batch moved files out of. */
  removeEmptyFolders(): Promise<void> {
    return this.batch.removeEmptyFolders();
  }

  closeSummary(): void {
    this.batch.closeSummary();
  }

  askUndo(): void {
    this.batch.askUndo();
  }

  cancelUndo(): void {
    this.batch.cancelUndo();
  }

  /** "Undo Last Rename": the newest batch undone; the rows reload only when all of it was. */
  undo(): Promise<void> {
    return this.batch.undo();
  }

  /** "Export snapshot": the screen as it is now, to the diagnostics writer. */
  exportSnapshot(): Promise<void> {
    return this.batch.exportSnapshot();
  }
}
