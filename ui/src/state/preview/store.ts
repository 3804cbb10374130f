// The Preview's state for one visit: the items loaded from the server, the rows the proposal
// engine computes from them with their subtitles, the table's selection and pages, and the apply,
// clean-up and undo that start from it. One store per visit; nothing outlives it.
import { errorText, invoke, type ApplyResult, type PlexLibraryDto, type PlexServerDto, type RenameOperation } from '../../ipc';
import { mediaKindOfLibrary } from '../../naming/items';
import { underLibraryRoot } from '../../naming/paths';
import {
  FIRST_GROUP,
  LatestProposals,
  commandBackend,
  proposeAll,
  type ProposalBackend,
  type ProposalJob,
  type ProposalRow,
  type ProposalsContext,
} from '../../proposals';
import type { ShowRecord } from '../flow';
import { DEFAULT_TEMPLATES, pageSize as serverPageSize, type UiSettings } from '../settings';
import { cleanupPaths, planBatch, type BatchPlan } from './batch';
import { jobsOf, metadataEntries } from './load';
import { localFolderFor, localPathOf, localRootOf, mappingsOfServer, readMappings, type Mapping } from './mappings';
import {
  NOTHING_SELECTED,
  NOTHING_TO_RENAME,
  type ProceedCounts,
  applyRejectedMessage,
  partialFailureMessage,
  snapshotFailedMessage,
  snapshotSavedMessage,
  subtitlesNotLookedUp,
  undoRejectedMessage,
  undoneMessage,
} from './messages';
import { NO_REMOTE_ROWS, RemoteSearch, type RemoteState } from './remote';
import { previewSnapshot, type StatusFilter } from './snapshot';
import { attachSubtitles } from './subtitles';
import {
  FILTER_DELAY_MS,
  displayedRows,
  filterRows,
  pageSwitchOn,
  skipRedsSelection,
  toggleId,
  togglePage,
} from './tools';
import { DEFAULT_PAGE_SIZE, availableSeasons, clampPage, pageRowsOf, redCheck, type SeasonChoice } from './view';

/** The settings as the Preview reads them: the current object, its version and its changes. */
export interface SettingsSource {
  readonly settings: UiSettings;
  readonly version: number;
  subscribe(listener: () => void): () => void;
  update(next: UiSettings): void;
}

export interface PreviewDeps {
  server: PlexServerDto;
  serverId: string;
  library: PlexLibraryDto;
  /** The show handed over by the Shows screen, for a show library. */
  show?: ShowRecord | null;
  /** Called once the handed-over show has been loaded, so the hand-over slot can be cleared. */
  showTaken?: () => void;
  settings: SettingsSource;
  /** The account token as it is now. */
  token: () => string | null;
  backend?: ProposalBackend;
  alert?: (message: string) => void;
  /** How long template keystrokes wait before the rows are computed again. */
  debounceMs?: number;
  /** How long the search box waits after the last keystroke before it filters. */
  filterDelayMs?: number;
}

export interface ApplySummary {
  operationsApplied: number;
  operationsFailed: number;
  rollbackLogPath: string;
  operations: RenameOperation[];
  /** Operations that stayed out of the batch (same file or same target as another). */
  leftOut: number;
  /** Selected rows of the page that already had their proposed names, so nothing was sent for them. */
  alreadyRight: number;
}

export interface CleanupResult {
  removed: string[];
  errors: string[];
}

export interface PreviewState {
  localFolder: string | null;
  rows: ProposalRow[];
  availableSeasons: number[];
  currentShow: ShowRecord | null;
  loading: boolean;
  computing: boolean;
  /** Settings changed and the rows are about to be computed again. */
  pending: boolean;
  error: string | null;
  /** One line about subtitles that could not be looked up. */
  notice: string | null;
  selection: ReadonlySet<string>;
  /** Rows a batch already took; they cannot be sent again until the rows are reloaded. */
  sent: ReadonlySet<string>;
  /** The search box as typed. */
  searchText: string;
  /** The search box's text, taken over once typing paused. */
  filterText: string;
  statusFilter: StatusFilter;
  /** Rows of items the server found for the filter text. */
  remote: RemoteState;
  season: SeasonChoice;
  page: number;
  pageSize: number;
  /** The number of operations of the running batch. */
  applying: number | null;
  summary: ApplySummary | null;
  cleanup: CleanupResult | null;
  cleaningUp: boolean;
  confirmingUndo: boolean;
}

export interface PreviewView {
  filtered: ProposalRow[];
  displayed: ProposalRow[];
  page: number;
  pageRows: ProposalRow[];
  plan: BatchPlan;
  redCheck: boolean;
  pageAllSelected: boolean;
  proceedDisabled: boolean;
  /** What Proceed would send and what it would not; null while nothing is selected. */
  proceedCounts: ProceedCounts | null;
}

interface SubtitleLookup {
  operations: RenameOperation[];
  error?: string;
}

const EPISODE_PAGE = 200;
export const TEMPLATE_DEBOUNCE_MS = 150;

/** The settings key of the template in use: by the library's type. */
export function templateKey(libraryType: string): keyof UiSettings['templates'] {
  return mediaKindOfLibrary(libraryType) ?? 'music';
}

function templateText(settings: UiSettings, libraryType: string): string {
  const value: unknown = settings.templates?.[templateKey(libraryType)];
  return typeof value === 'string' ? value : '';
}

export function defaultTemplate(libraryType: string): string {
  return DEFAULT_TEMPLATES[templateKey(libraryType)];
}

function movieLimit(settings: UiSettings): number {
  return serverPageSize(settings.general?.pagination?.defaultMovieLimit);
}

export class PreviewStore {
  private current: PreviewState;
  private listeners = new Set<() => void>();
  private disposed = false;

  private readonly proposals: LatestProposals;
  private readonly backend: ProposalBackend;
  private readonly alert: (message: string) => void;
  private readonly debounceMs: number;
  private readonly filterDelayMs: number;
  private readonly search: RemoteSearch;
  private filterTimer: ReturnType<typeof setTimeout> | null = null;
  // What the last server search was started for.
  private searchedFor: unknown[] = [];

  private serverMappings: Mapping[] = [];
  private folderReady: Promise<void> = Promise.resolve();
  private folderGeneration = 0;

  private jobs: ProposalJob[] = [];
  // The jobs the rows shown were computed from.
  private rowsJobs: readonly ProposalJob[] | null = null;
  // Server offset after the first page and after each Load more.
  private firstPageEnd = 0;
  private nextStart = 0;
  private loadGeneration = 0;
  private computeGeneration = 0;
  private firstLookup: Promise<SubtitleLookup> | null = null;
  private firstSubtitles: RenameOperation[] = [];
  private moreSubtitles: RenameOperation[][] = [];
  private moreController: AbortController | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private seenVersion: number;
  private seenLimit: number;
  private unsubscribe: () => void;
  // Loads, Load more, a batch and an undo each hold the loading flag while they run.
  private busy = 0;
  private derived: { key: unknown[]; view: PreviewView } | null = null;

  constructor(private readonly deps: PreviewDeps) {
    this.backend = deps.backend ?? commandBackend;
    this.proposals = new LatestProposals(this.backend);
    this.alert = deps.alert ?? ((message) => window.alert(message));
    this.debounceMs = deps.debounceMs ?? TEMPLATE_DEBOUNCE_MS;
    this.filterDelayMs = deps.filterDelayMs ?? FILTER_DELAY_MS;
    this.search = new RemoteSearch({
      search: (args) => invoke('search_content', args),
      token: () => this.deps.token(),
      rows: (jobs, signal) => this.remoteRows(jobs, signal),
      changed: (remote) => this.set({ remote }),
    });
    this.current = {
      localFolder: null,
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
    };
    this.seenVersion = deps.settings.version;
    this.seenLimit = movieLimit(deps.settings.settings);
    this.unsubscribe = deps.settings.subscribe(() => this.settingsChanged());
  }

  // ---- subscription ---------------------------------------------------------------------------

  get state(): PreviewState {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private set(patch: Partial<PreviewState>): void {
    if (this.disposed) return;
    this.current = { ...this.current, ...patch };
    this.searchIfDue();
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Asks the server again whenever the filter text, the filtered rows or the loading flag change.
   * It also waits for the rows being computed, and a new computation counts as a change: the
   * hits' proposals are made with the settings the loaded rows were computed with.
   */
  private searchIfDue(): void {
    const s = this.current;
    const busy = s.loading || s.computing || s.pending;
    const key = [s.filterText, busy, s.rows, this.view.filtered.length];
    if (key.every((k, i) => k === this.searchedFor[i])) return;
    this.searchedFor = key;
    const { library, server } = this.deps;
    void this.search.run({
      filterText: s.filterText,
      loading: busy,
      server: server.address,
      libraryKey: library.key,
      libraryType: library.type,
      roots: library.roots ?? [],
    });
  }

  /** The rows of the server's hits, computed like Load more rows, with their subtitles. */
  private async remoteRows(jobs: ProposalJob[], signal: AbortSignal): Promise<ProposalRow[] | null> {
    await this.folderReady;
    if (signal.aborted) return null;
    const rows = await proposeAll(jobs, this.context(), this.backend, { signal });
    if (rows === null || signal.aborted) return null;
    const lookup = await this.lookupSubtitles(rows);
    if (signal.aborted) return null;
    if (lookup.error !== undefined) this.set({ notice: subtitlesNotLookedUp(lookup.error) });
    return attachSubtitles(rows, [lookup.operations], (row) => localPathOf(row.filePath, this.serverMappings)).rows;
  }

  /** Ends the visit: running work is abandoned and later answers change nothing. */
  dispose(): void {
    this.disposed = true;
    this.unsubscribe();
    this.proposals.cancel();
    this.moreController?.abort();
    this.search.cancel();
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.filterTimer !== null) clearTimeout(this.filterTimer);
    this.listeners.clear();
  }

  /** Entry: the local folder is worked out and the first page loaded. */
  start(): void {
    this.refreshLocalFolder();
    void this.loadFirstPage();
  }

  // ---- derived lists ----------------------------------------------------------------------------

  get view(): PreviewView {
    const s = this.current;
    const key = [
      s.rows, s.season, s.availableSeasons, s.filterText, s.statusFilter, s.remote, s.page, s.pageSize,
      s.selection, s.sent, s.loading, s.computing, s.pending, this.serverMappings,
    ];
    if (this.derived && key.every((k, i) => k === this.derived!.key[i])) return this.derived.view;
    const { library } = this.deps;
    const filtered = filterRows(s.rows, {
      text: s.filterText,
      status: s.statusFilter,
      libraryType: library.type,
      season: s.season,
      seasons: s.availableSeasons,
      roots: library.roots ?? [],
    });
    const displayed = displayedRows(filtered, s.filterText, s.remote);
    const page = clampPage(s.page, displayed.length, s.pageSize);
    const pageRows = pageRowsOf(displayed, page, s.pageSize);
    const plan = planBatch(pageRows, (row) => this.selectable(row) && s.selection.has(row.id), {
      source: (row) => localPathOf(row.filePath, this.serverMappings),
      root: (row) =>
        localRootOf(localPathOf(row.filePath, this.serverMappings), this.serverMappings) ??
        underLibraryRoot(row.plexPath, this.deps.library.roots ?? []) ??
        '',
    });
    const red = redCheck(displayed, s.selection);
    const choosable = pageRows.filter((row) => this.selectable(row));
    const view: PreviewView = {
      proceedCounts: this.proceedCounts(s, displayed, pageRows, plan),
      filtered,
      displayed,
      page,
      pageRows,
      plan,
      redCheck: red,
      pageAllSelected: pageSwitchOn(choosable, s.selection),
      // Never send proposals made from other settings than the ones shown, nor while rows change.
      proceedDisabled: red || s.loading || s.computing || s.pending,
    };
    this.derived = { key, view };
    return view;
  }

  private proceedCounts(
    s: PreviewState,
    displayed: readonly ProposalRow[],
    pageRows: readonly ProposalRow[],
    plan: BatchPlan,
  ): ProceedCounts | null {
    const waiting = (row: ProposalRow) => s.selection.has(row.id) && this.selectable(row);
    if (!s.rows.some(waiting) && !displayed.some(waiting)) return null;
    const onPage = new Set(pageRows);
    const shown = new Set(displayed);
    return {
      videos: plan.videos,
      subtitles: plan.subtitles,
      alreadyRight: plan.unchanged.length,
      leftOut: plan.leftOut,
      otherPages: displayed.filter((row) => !onPage.has(row) && waiting(row)).length,
      hidden: s.rows.filter((row) => !shown.has(row) && waiting(row)).length,
    };
  }

  private begin(): void {
    this.busy++;
    this.set({ loading: true });
  }

  private end(): void {
    this.busy = Math.max(0, this.busy - 1);
    this.set({ loading: this.busy > 0 });
  }

  private selectable(row: ProposalRow): boolean {
    return !this.current.sent.has(row.id);
  }

  // ---- local folder -----------------------------------------------------------------------------

  /** Reads the path mappings again (on entry and after the mapping dialog saved). */
  refreshLocalFolder(): Promise<void> {
    const mine = ++this.folderGeneration;
    const { library, serverId } = this.deps;
    this.folderReady = invoke('get_settings').then(
      (doc) => {
        if (mine !== this.folderGeneration) return;
        const mappings = readMappings(doc);
        this.serverMappings = mappingsOfServer(mappings, serverId);
        this.set({ localFolder: localFolderFor(mappings, serverId, library.roots ?? []) });
      },
      () => {
        if (mine !== this.folderGeneration) return;
        this.serverMappings = [];
        this.set({ localFolder: null });
      },
    );
    return this.folderReady;
  }

  // ---- loading ----------------------------------------------------------------------------------

  /** "Reload", a successful undo: the first page again. */
  reload(): Promise<void> {
    return this.loadFirstPage();
  }

  private async fetchPage(start: number) {
    const { server, library } = this.deps;
    const token = this.deps.token();
    if (library.type === 'show') {
      const show = this.current.currentShow;
      return invoke('fetch_show_episodes', {
        server: server.address,
        showRatingKey: show?.ratingKey as string,
        token,
        start,
        size: EPISODE_PAGE,
      });
    }
    return invoke('fetch_library_content', {
      server: server.address,
      libraryKey: library.key,
      token,
      start,
      size: movieLimit(this.deps.settings.settings),
    });
  }

  private async loadFirstPage(): Promise<void> {
    const mine = ++this.loadGeneration;
    const type = this.deps.library.type;
    this.set({ error: null });
    if (mediaKindOfLibrary(type) === null) {
      this.jobs = [];
      this.proposals.cancel();
      this.set({ rows: [], selection: new Set(), error: `Unsupported library type: ${type}` });
      return;
    }
    // A show library shows the episodes of the show picked on the Shows screen, or nothing.
    if (type === 'show' && !this.current.currentShow) return;
    this.begin();
    try {
      const answer = await this.fetchPage(0);
      if (mine !== this.loadGeneration || this.disposed) return;
      const entries = metadataEntries(answer);
      this.firstPageEnd = entries.length;
      this.nextStart = entries.length;
      this.jobs = jobsOf(entries, type, this.current.currentShow);
      if (type === 'show') this.deps.showTaken?.();
      this.firstLookup = null;
      this.set({ sent: new Set() });
      void this.compute();
    } catch (err) {
      if (mine !== this.loadGeneration) return;
      this.set({ error: errorText(err) });
    } finally {
      this.end();
    }
  }

  /** "Load more": the next server page, computed and appended to the rows. */
  async loadMore(): Promise<void> {
    if (this.current.loading || this.current.computing || this.current.pending) return;
    const type = this.deps.library.type;
    const kind = mediaKindOfLibrary(type);
    if (kind === null || (kind === 'episode' && !this.current.currentShow)) return;
    const computeAt = this.computeGeneration;
    const controller = new AbortController();
    this.moreController?.abort();
    this.moreController = controller;
    const stillCurrent = () => !this.disposed && !controller.signal.aborted && computeAt === this.computeGeneration;
    this.begin();
    try {
      const start = this.nextStart;
      const answer = await this.fetchPage(start);
      if (!stillCurrent()) return;
      const entries = metadataEntries(answer);
      this.nextStart = start + entries.length;
      const jobs = jobsOf(entries, type, this.current.currentShow);
      if (jobs.length === 0) return;
      const rows = await proposeAll(jobs, this.context(), this.backend, { signal: controller.signal });
      if (rows === null || !stillCurrent()) return;
      const lookup = await this.lookupSubtitles(rows);
      if (!stillCurrent()) return;
      this.moreSubtitles = [...this.moreSubtitles, lookup.operations];
      const all = [...this.current.rows, ...rows];
      this.set({
        rows: this.attach(all),
        notice: lookup.error !== undefined ? subtitlesNotLookedUp(lookup.error) : this.current.notice,
      });
    } catch (err) {
      // A failed Load more is not reported; the rows stay as they are.
      console.warn('Load more failed', err);
    } finally {
      if (this.moreController === controller) this.moreController = null;
      this.end();
    }
  }

  // ---- computing --------------------------------------------------------------------------------

  private context(): ProposalsContext {
    const settings = this.deps.settings.settings;
    return {
      template: templateText(settings, this.deps.library.type),
      settings,
      localFolder: this.current.localFolder,
      libraryRoots: this.deps.library.roots ?? [],
    };
  }

  private settingsChanged(): void {
    const settings = this.deps.settings;
    if (settings.version === this.seenVersion) return;
    this.seenVersion = settings.version;
    const limit = movieLimit(settings.settings);
    const type = this.deps.library.type;
    if (limit !== this.seenLimit) {
      this.seenLimit = limit;
      if (type === 'movie' || type === 'artist') {
        this.cancelPending();
        void this.loadFirstPage();
        return;
      }
    }
    // Keystrokes come fast: compute once they pause. Proceed waits meanwhile.
    if (this.timer !== null) clearTimeout(this.timer);
    this.set({ pending: true });
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.compute();
    }, this.debounceMs);
  }

  private cancelPending(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.current.pending) this.set({ pending: false });
  }

  private lookupSubtitles(rows: readonly ProposalRow[]): Promise<SubtitleLookup> {
    const { library, serverId } = this.deps;
    return invoke('preview_video_renames', {
      request: {
        library_id: library.key,
        scope: rows.map((row) => row.filePath),
        settings: this.deps.settings.settings,
        server_id: serverId,
      },
    }).then(
      (answer) => ({
        operations: Array.isArray(answer?.subtitle_operations) ? answer.subtitle_operations : [],
      }),
      (err) => ({ operations: [], error: errorText(err) }),
    );
  }

  private attach(rows: readonly ProposalRow[]): ProposalRow[] {
    return attachSubtitles(rows, [this.firstSubtitles, ...this.moreSubtitles], (row) =>
      localPathOf(row.filePath, this.serverMappings),
    ).rows;
  }

  /**
   * For more rows than one group: each group's rows are shown as soon as they are done, in place
   * of the rows they replace (those of the same items, when they were computed before), so the
   * first page fills first and the window is never held for all of them.
   */
  private shownAsComputed(jobs: readonly ProposalJob[], current: () => boolean) {
    if (jobs.length <= FIRST_GROUP) return undefined;
    const before = this.rowsJobs === jobs ? this.current.rows.slice(0, jobs.length) : [];
    const done: ProposalRow[] = [];
    return (group: readonly ProposalRow[]) => {
      if (!current() || this.disposed) return;
      for (const row of group) done.push(row);
      this.set({ rows: done.length < before.length ? done.concat(before.slice(done.length)) : done.slice() });
    };
  }

  /** Computes every row of the loaded items again; a newer computation drops this one. */
  async compute(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const mine = ++this.computeGeneration;
    this.moreController?.abort();
    const jobs = this.jobs;
    if (jobs.length === 0) {
      this.proposals.cancel();
      this.firstSubtitles = [];
      this.moreSubtitles = [];
      this.set({ rows: [], selection: new Set(), availableSeasons: [], computing: false, pending: false });
      return;
    }
    this.set({ computing: true, pending: false });
    try {
      await this.folderReady;
      if (mine !== this.computeGeneration) return;
      const rows = await this.proposals.run(jobs, this.context(), this.shownAsComputed(jobs, () => mine === this.computeGeneration));
      if (rows === null || mine !== this.computeGeneration || this.disposed) return;
      // One look-up per loaded item set; every computation of the same items re-attaches it.
      this.firstLookup ??= this.lookupSubtitles(rows);
      const lookup = await this.firstLookup;
      if (mine !== this.computeGeneration || this.disposed) return;
      this.firstSubtitles = lookup.operations;
      this.moreSubtitles = [];
      this.nextStart = this.firstPageEnd;
      const attached = this.attach(rows);
      this.rowsJobs = jobs;
      const seasons = this.deps.library.type === 'show' ? availableSeasons(attached) : [];
      const season = this.current.season === null && seasons.includes(1) ? 1 : this.current.season;
      this.set({
        rows: attached,
        selection: new Set(),
        availableSeasons: seasons,
        season,
        computing: false,
        notice: lookup.error !== undefined ? subtitlesNotLookedUp(lookup.error) : null,
      });
    } catch (err) {
      console.error('Computing the proposals failed', err);
      if (mine === this.computeGeneration) this.set({ computing: false });
    }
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

  toggleRow(row: ProposalRow): void {
    if (!this.selectable(row)) return;
    this.set({ selection: toggleId(this.current.selection, row.id) });
  }

  /** The page switch: deselects the page when all of it is selected, else selects all of it. */
  togglePage(): void {
    const choosable = this.view.pageRows.filter((row) => this.selectable(row));
    this.set({ selection: togglePage(choosable, this.current.selection) });
  }

  /** "Skip Reds": every filtered row that is not red, on every page; the server's hits stay out. */
  skipReds(): void {
    this.set({ selection: skipRedsSelection(this.view.filtered.filter((row) => this.selectable(row))) });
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
    this.set({ page: clampPage(page, this.view.displayed.length, this.current.pageSize) });
  }

  setPageSize(pageSize: number): void {
    this.set({ pageSize, page: 1 });
  }

  setSeason(season: SeasonChoice): void {
    this.set({ season, page: 1 });
  }

  // ---- apply, clean-up, undo, snapshot ----------------------------------------------------------

  /** "Proceed": the selected rows of this page, with their subtitles, as one batch. */
  async proceed(): Promise<void> {
    const view = this.view;
    if (view.proceedDisabled || this.current.applying !== null) return;
    const plan = view.plan;
    if (plan.operations.length === 0) {
      this.alert(plan.unchanged.length > 0 ? NOTHING_TO_RENAME : NOTHING_SELECTED);
      return;
    }
    this.begin();
    this.set({ applying: plan.operations.length });
    let summary: ApplySummary | null = null;
    try {
      const result = await invoke('apply_video_renames', {
        request: { operations: plan.operations, server_id: this.deps.serverId, _settings: this.deps.settings.settings },
      });
      if (this.disposed) return;
      summary = {
        operationsApplied: result.operations_applied,
        operationsFailed: result.operations_failed,
        rollbackLogPath: result.rollback_log_path,
        operations: plan.operations,
        leftOut: plan.leftOut,
        alreadyRight: plan.unchanged.length,
      };
      // The engine answered: these rows have been dealt with and must not be sent again.
      const sent = new Set(this.current.sent);
      const selection = new Set(this.current.selection);
      for (const row of plan.sent) {
        sent.add(row.id);
        selection.delete(row.id);
      }
      this.set({ sent, selection });
      if (!result.success) {
        console.error('Some renames failed', result);
        this.alert(partialFailureMessage('Applied', result));
      }
    } catch (err) {
      if (this.disposed) return;
      this.alert(applyRejectedMessage(errorText(err)));
    }
    this.set({ applying: null, summary, cleanup: null });
    this.end();
  }

  /** "Remove empty folders": the folders the summary's batch moved files out of. */
  async removeEmptyFolders(): Promise<void> {
    const summary = this.current.summary;
    if (summary === null || this.current.cleaningUp) return;
    this.set({ cleaningUp: true, cleanup: null });
    let cleanup: CleanupResult;
    try {
      const answer = await invoke('cleanup_empty_folders', {
        request: { server_id: this.deps.serverId, original_paths: cleanupPaths(summary.operations) },
      });
      cleanup = {
        removed: Array.isArray(answer?.removed_directories) ? answer.removed_directories : [],
        errors: Array.isArray(answer?.errors) ? answer.errors : [],
      };
    } catch (err) {
      cleanup = { removed: [], errors: [errorText(err)] };
    }
    this.set({ cleaningUp: false, cleanup });
  }

  closeSummary(): void {
    this.set({ summary: null, cleanup: null });
  }

  askUndo(): void {
    this.set({ confirmingUndo: true });
  }

  cancelUndo(): void {
    this.set({ confirmingUndo: false });
  }

  /** "Undo Last Rename": the newest batch undone; the rows reload only when all of it was. */
  async undo(): Promise<void> {
    this.set({ confirmingUndo: false });
    this.begin();
    let reload = false;
    try {
      const result: ApplyResult = await invoke('undo_last_rename');
      if (this.disposed) return;
      if (result.success) {
        this.alert(undoneMessage(result));
        reload = true;
      } else {
        console.error('Some operations were not undone', result);
        this.alert(partialFailureMessage('Undid', result));
      }
    } catch (err) {
      if (this.disposed) return;
      this.alert(undoRejectedMessage(errorText(err)));
    }
    this.end();
    if (reload) void this.reload();
  }

  /** "Export snapshot": the screen as it is now, to the diagnostics writer. */
  async exportSnapshot(): Promise<void> {
    const s = this.current;
    const view = this.view;
    const snapshot = previewSnapshot({
      server: this.deps.server,
      library: this.deps.library,
      currentShow: s.currentShow,
      page: view.page,
      pageSize: s.pageSize,
      statusFilter: s.statusFilter,
      searchQuery: s.searchText,
      selectedSeason: s.season,
      availableSeasons: s.availableSeasons,
      settings: this.deps.settings.settings,
      displayed: view.displayed,
    });
    try {
      const path = await invoke('export_preview_snapshot', { snapshot });
      if (this.disposed) return;
      this.alert(snapshotSavedMessage(path));
    } catch (err) {
      if (this.disposed) return;
      this.alert(snapshotFailedMessage(errorText(err)));
    }
  }
}
