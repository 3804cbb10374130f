// The Preview's rows: the local folder from the path mappings, the server pages, the rows the
// proposal engine computes from them (shown group by group for a big library), their subtitles,
// Load more, and the recompute after a settings change. A newer load or computation abandons
// the one before it.
import { errorText, invoke, type RenameOperation } from '../../ipc';
import { testFolder } from '../libraries';
import { mediaKindOfLibrary } from '../../naming/items';
import {
  FIRST_GROUP,
  proposeAll,
  type ProposalBackend,
  type ProposalJob,
  type ProposalRow,
  type ProposalsContext,
} from '../../proposals';
import { pageSize as serverPageSize, settingsDocument, type UiSettings } from '../settings';
import { jobsInSlices, jobsOf, metadataEntries } from './load';
import { localFolderFor, localPathOf, localTargetOf, mappingsOfServer, readMappings, type Mapping } from './mappings';
import { NOTHING_KNOWN, type DiskState } from './marks';
import { subtitlesNotLookedUp } from './messages';
import type { PreviewHost } from './host';
import { attachSubtitles } from './subtitles';
import { availableSeasons } from './view';

interface SubtitleLookup {
  operations: RenameOperation[];
  /** The rows' file paths that lead to no file on this machine. */
  missing: string[];
  error?: string;
}

const EPISODE_PAGE = 200;

/** The settings key of the template in use: by the library's type. */
export function templateKey(libraryType: string): keyof UiSettings['templates'] {
  return mediaKindOfLibrary(libraryType) ?? 'music';
}

export function templateText(settings: UiSettings, libraryType: string): string {
  const value: unknown = settings.templates?.[templateKey(libraryType)];
  return typeof value === 'string' ? value : '';
}

function movieLimit(settings: UiSettings): number {
  return serverPageSize(settings.general?.pagination?.defaultMovieLimit);
}

// Members of `general` that no proposal reads (the theme, how the token is kept, the server page
// sizes, whose change reloads on its own): changing them keeps the rows and the selection.
const NOT_FOR_PROPOSALS = new Set([
  'theme',
  'authPersistence',
  'previewBeforeRename',
  'saveRenameLog',
  'autoRollbackLog',
  'pagination',
]);

function sameValue(a: unknown, b: unknown): boolean {
  return Object.is(a, b) || JSON.stringify(a) === JSON.stringify(b);
}

function sameMembers(a: unknown, b: unknown, skip: ReadonlySet<string> = new Set()): boolean {
  const left = (a ?? {}) as Record<string, unknown>;
  const right = (b ?? {}) as Record<string, unknown>;
  for (const key of new Set([...Object.keys(left), ...Object.keys(right)])) {
    if (!skip.has(key) && !sameValue(left[key], right[key])) return false;
  }
  return true;
}

/** Whether two settings objects give every row the same proposal. */
export function sameProposalInputs(a: UiSettings, b: UiSettings): boolean {
  if (a === b) return true;
  const { general: generalA, ...restA } = a;
  const { general: generalB, ...restB } = b;
  return sameMembers(restA, restB) && sameMembers(generalA, generalB, NOT_FOR_PROPOSALS);
}

export class PreviewRows {
  /** The path mappings of the visit's server, as last read. */
  mappings: Mapping[] = [];
  private folderReady: Promise<void> = Promise.resolve();
  // Settles when the local folder's test got no answer in time: look-ups under that folder would
  // wait on it for as long as the share hangs, so the rows are shown without them.
  private folderSilent: Promise<void> = new Promise(() => {});
  private jobs: ProposalJob[] = [];
  // The jobs the rows shown were computed from.
  private rowsJobs: readonly ProposalJob[] | null = null;
  // Server offset after the first page and after each Load more.
  private firstPageEnd = 0;
  private nextStart = 0;
  // The running computation's signal: Load more started before it is abandoned.
  private computation: AbortSignal | null = null;
  private firstLookup: Promise<SubtitleLookup> | null = null;
  private firstSubtitles: RenameOperation[] = [];
  private moreSubtitles: RenameOperation[][] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private seenVersion: number;
  private seenLimit: number;
  // The settings the rows were last computed for (or are about to be).
  private seenSettings: UiSettings;
  // Of the loaded item set: row files found gone, and the targets asked about and found there.
  private missing = new Set<string>();
  private askedTargets = new Set<string>();
  private present = new Set<string>();
  // Target questions under way.
  private checking = 0;

  constructor(
    private readonly host: PreviewHost,
    private readonly backend: ProposalBackend,
    private readonly debounceMs: number,
  ) {
    const { settings } = host.deps;
    this.seenVersion = settings.version;
    this.seenLimit = movieLimit(settings.settings);
    this.seenSettings = settings.settings;
    host.onDispose(settings.subscribe(() => this.settingsChanged()));
    host.onDispose(() => {
      if (this.timer !== null) clearTimeout(this.timer);
    });
  }

  // ---- local folder -----------------------------------------------------------------------------

  /** Reads the path mappings again (on entry and after the mapping dialog saved). */
  refreshLocalFolder(): Promise<void> {
    const signal = this.host.latest('folder');
    const { library, serverId } = this.host.deps;
    let silent = () => {};
    this.folderSilent = new Promise((resolve) => (silent = resolve));
    this.folderReady = settingsDocument()
      .read()
      .then(
        (doc) => {
          if (signal.aborted) return;
          const mappings = readMappings(doc);
          this.mappings = mappingsOfServer(mappings, serverId);
          const localFolder = localFolderFor(mappings, serverId, library.roots ?? []);
          this.host.set({ localFolder, localFolderMissing: false, localFolderSilent: false });
          if (localFolder !== null) void this.checkLocalFolder(localFolder, signal, silent);
        },
        () => {
          if (signal.aborted) return;
          this.mappings = [];
          this.host.set({ localFolder: null, localFolderMissing: false, localFolderSilent: false });
        },
      );
    return this.folderReady;
  }

  // A mapped folder that is not there (an unmounted share, a folder saved anyway), or that does
  // not answer (a share whose server stopped), is said in the header: every row under it would
  // fail or hang at Proceed, however green it looks.
  private async checkLocalFolder(localRoot: string, signal: AbortSignal, silent: () => void): Promise<void> {
    const { library, serverId } = this.host.deps;
    try {
      const answer = await testFolder({ serverId, plexRoot: library.roots?.[0] ?? '', localRoot });
      if (signal.aborted || typeof answer !== 'object' || answer === null) return;
      if (answer.answering === false) {
        this.host.set({ localFolderSilent: true });
        // A look-up still out is asked afresh once the folder answers again (after a new mapping).
        this.firstLookup = null;
        silent();
        return;
      }
      this.host.set({ localFolderMissing: !answer.exists || (answer.details ?? '') !== '' });
    } catch {
      // No verdict: nothing is said.
    }
  }

  // ---- loading ----------------------------------------------------------------------------------

  private async fetchPage(start: number) {
    const { server, library, settings } = this.host.deps;
    const token = this.host.deps.token();
    if (library.type === 'show') {
      const show = this.host.state.currentShow;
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
      size: movieLimit(settings.settings),
    });
  }

  /** The first page of the library (or show), its rows computed. */
  async loadFirstPage(): Promise<void> {
    const signal = this.host.latest('load');
    const type = this.host.deps.library.type;
    this.host.set({ error: null });
    if (mediaKindOfLibrary(type) === null) {
      this.jobs = [];
      this.host.cancel('compute');
      this.host.set({ rows: [], selection: new Set(), error: `Unsupported library type: ${type}` });
      return;
    }
    // A show library shows the episodes of the show picked on the Shows screen, or nothing.
    if (type === 'show' && !this.host.state.currentShow) return;
    this.host.begin();
    try {
      const answer = await this.fetchPage(0);
      if (signal.aborted) return;
      const entries = metadataEntries(answer);
      const jobs = await jobsInSlices(entries, type, this.host.state.currentShow, signal);
      if (jobs === null) return;
      this.firstPageEnd = entries.length;
      this.nextStart = entries.length;
      this.jobs = jobs;
      if (type === 'show') this.host.deps.showTaken?.();
      this.firstLookup = null;
      this.missing = new Set();
      this.askedTargets = new Set();
      this.present = new Set();
      this.host.set({ sent: new Set(), failed: new Map(), disk: NOTHING_KNOWN });
      void this.compute();
    } catch (err) {
      if (signal.aborted) return;
      this.host.set({ error: errorText(err) });
    } finally {
      this.host.end();
    }
  }

  /** "Load more": the next server page, computed and appended to the rows. */
  async loadMore(): Promise<void> {
    const s = this.host.state;
    if (s.loading || s.computing || s.pending) return;
    const type = this.host.deps.library.type;
    const kind = mediaKindOfLibrary(type);
    if (kind === null || (kind === 'episode' && !s.currentShow)) return;
    const computation = this.computation;
    const signal = this.host.latest('more');
    // A computation started since (or the one running then abandoned) makes these rows stale.
    const stillCurrent = () =>
      !this.host.disposed && !signal.aborted && this.computation === computation && !computation?.aborted;
    this.host.begin();
    try {
      const start = this.nextStart;
      const answer = await this.fetchPage(start);
      if (!stillCurrent()) return;
      const entries = metadataEntries(answer);
      this.nextStart = start + entries.length;
      const jobs = jobsOf(entries, type, this.host.state.currentShow);
      if (jobs.length === 0) return;
      const rows = await proposeAll(jobs, this.context(), this.backend, { signal });
      if (rows === null || !stillCurrent()) return;
      const lookup = await this.unlessSilent(() => this.lookupSubtitles(rows));
      if (!stillCurrent()) return;
      const disk = this.noteMissing(lookup);
      this.moreSubtitles = [...this.moreSubtitles, lookup.operations];
      const all = [...this.host.state.rows, ...rows];
      this.host.set({
        rows: this.attach(all),
        disk,
        notice: lookup.error !== undefined ? subtitlesNotLookedUp(lookup.error) : this.host.state.notice,
      });
    } catch (err) {
      // A failed Load more is not reported; the rows stay as they are.
      console.warn('Load more failed', err);
    } finally {
      this.host.end();
    }
  }

  // ---- computing --------------------------------------------------------------------------------

  context(): ProposalsContext {
    const { settings, library } = this.host.deps;
    return {
      template: templateText(settings.settings, library.type),
      settings: settings.settings,
      localFolder: this.host.state.localFolder,
      libraryRoots: library.roots ?? [],
    };
  }

  /** The rows of a server search's hits, computed like Load more rows, with their subtitles. */
  async remoteRows(jobs: ProposalJob[], signal: AbortSignal): Promise<ProposalRow[] | null> {
    await this.folderReady;
    if (signal.aborted) return null;
    const rows = await proposeAll(jobs, this.context(), this.backend, { signal });
    if (rows === null || signal.aborted) return null;
    const lookup = await this.unlessSilent(() => this.lookupSubtitles(rows));
    if (signal.aborted) return null;
    const disk = this.noteMissing(lookup);
    this.host.set({ disk, ...(lookup.error !== undefined ? { notice: subtitlesNotLookedUp(lookup.error) } : {}) });
    return attachSubtitles(rows, [lookup.operations], (row) => localPathOf(row.filePath, this.mappings)).rows;
  }

  private settingsChanged(): void {
    const settings = this.host.deps.settings;
    if (settings.version === this.seenVersion) return;
    this.seenVersion = settings.version;
    const before = this.seenSettings;
    this.seenSettings = settings.settings;
    const limit = movieLimit(settings.settings);
    const type = this.host.deps.library.type;
    if (limit !== this.seenLimit) {
      this.seenLimit = limit;
      if (type === 'movie' || type === 'artist') {
        this.cancelPending();
        void this.loadFirstPage();
        return;
      }
    }
    // The theme and the like change no proposal: the rows and the selection stay as they are.
    if (sameProposalInputs(before, settings.settings)) return;
    // Keystrokes come fast: compute once they pause. Proceed waits meanwhile.
    if (this.timer !== null) clearTimeout(this.timer);
    this.host.set({ pending: true });
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.compute();
    }, this.debounceMs);
  }

  private cancelPending(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.host.state.pending) this.host.set({ pending: false });
  }

  private lookupSubtitles(rows: readonly ProposalRow[]): Promise<SubtitleLookup> {
    const { library, serverId, settings } = this.host.deps;
    return invoke('preview_video_renames', {
      request: {
        library_id: library.key,
        scope: rows.map((row) => row.filePath),
        settings: settings.settings,
        server_id: serverId,
      },
    }).then(
      (answer) => ({
        operations: Array.isArray(answer?.subtitle_operations) ? answer.subtitle_operations : [],
        missing: Array.isArray(answer?.missing_paths) ? answer.missing_paths : [],
      }),
      (err) => ({ operations: [], missing: [], error: errorText(err) }),
    );
  }

  /**
   * The look-up, or nothing looked up once the local folder is found not to answer: one already
   * out is no longer waited for, and none is started while it stays so (each would hold a backend
   * thread in a stat of the dead share).
   */
  private unlessSilent(lookup: () => Promise<SubtitleLookup>): Promise<SubtitleLookup> {
    const nothing: SubtitleLookup = { operations: [], missing: [] };
    if (this.host.state.localFolderSilent) return Promise.resolve(nothing);
    return Promise.race([lookup(), this.folderSilent.then(() => nothing)]);
  }

  /** The disk state with the files a look-up found gone added. */
  private noteMissing(lookup: SubtitleLookup): DiskState {
    for (const path of lookup.missing) this.missing.add(path);
    return this.diskKnown();
  }

  private diskKnown(): DiskState {
    if (this.missing.size === 0) return NOTHING_KNOWN;
    return { missing: new Set(this.missing), present: new Set(this.present) };
  }

  /**
   * For the rows shown whose file is gone, whether their proposed target holds a file: the rows a
   * batch renamed before the server rescanned. Asked for the page shown only, each target once,
   * so a library whose files are all elsewhere costs one small question per page; Proceed waits
   * meanwhile. A failed question leaves those rows as they are.
   */
  async checkTargets(rows: readonly ProposalRow[]): Promise<void> {
    const wanted = new Set<string>();
    for (const row of rows) {
      if (!this.missing.has(row.filePath)) continue;
      const target = localTargetOf(row.filePath, row.proposed, this.mappings);
      if (target !== null && !this.askedTargets.has(target)) wanted.add(target);
    }
    if (wanted.size === 0) return;
    const targets = [...wanted];
    for (const target of targets) this.askedTargets.add(target);
    const asked = this.missing;
    const { library, serverId, settings } = this.host.deps;
    this.checking++;
    this.host.set({ checking: true });
    try {
      const answer = await invoke('preview_video_renames', {
        request: { library_id: library.key, scope: targets, settings: settings.settings, server_id: serverId },
      });
      // Answers for the items of an earlier load are of no use.
      if (this.host.disposed || asked !== this.missing) return;
      if (Array.isArray(answer?.missing_paths)) {
        const gone = new Set(answer.missing_paths);
        for (const target of targets) if (!gone.has(target)) this.present.add(target);
        this.host.set({ disk: this.diskKnown() });
      }
    } catch (err) {
      console.warn('Could not look for renamed files', err);
    } finally {
      this.checking--;
      if (!this.host.disposed) this.host.set({ checking: this.checking > 0 });
    }
  }

  private attach(rows: readonly ProposalRow[]): ProposalRow[] {
    return attachSubtitles(rows, [this.firstSubtitles, ...this.moreSubtitles], (row) =>
      localPathOf(row.filePath, this.mappings),
    ).rows;
  }

  /**
   * For more rows than one group: each group's rows are shown as soon as they are done, in place
   * of the rows they replace (those of the same items, when they were computed before), so the
   * first page fills first and the window is never held for all of them.
   */
  private shownAsComputed(jobs: readonly ProposalJob[], signal: AbortSignal) {
    if (jobs.length <= FIRST_GROUP) return undefined;
    const before = this.rowsJobs === jobs ? this.host.state.rows.slice(0, jobs.length) : [];
    const done: ProposalRow[] = [];
    return (group: readonly ProposalRow[]) => {
      if (signal.aborted) return;
      for (const row of group) done.push(row);
      this.host.set({ rows: done.length < before.length ? done.concat(before.slice(done.length)) : done.slice() });
    };
  }

  /** Computes every row of the loaded items again; a newer computation drops this one. */
  async compute(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const signal = this.host.latest('compute');
    this.computation = signal;
    this.host.cancel('more');
    const jobs = this.jobs;
    if (jobs.length === 0) {
      this.firstSubtitles = [];
      this.moreSubtitles = [];
      this.host.set({ rows: [], selection: new Set(), availableSeasons: [], computing: false, pending: false });
      return;
    }
    this.host.set({ computing: true, pending: false });
    try {
      await this.folderReady;
      if (signal.aborted) return;
      const progress = this.shownAsComputed(jobs, signal);
      const rows = await proposeAll(jobs, this.context(), this.backend, {
        signal,
        progress,
        // The rows just shown are drawn before the next group is worked out.
        pause: progress && (() => new Promise((resolve) => setTimeout(resolve, 0))),
      });
      if (rows === null || signal.aborted) return;
      // One look-up per loaded item set; every computation of the same items re-attaches it.
      const lookup = await this.unlessSilent(() => (this.firstLookup ??= this.lookupSubtitles(rows)));
      if (signal.aborted) return;
      const disk = this.noteMissing(lookup);
      this.firstSubtitles = lookup.operations;
      this.moreSubtitles = [];
      this.nextStart = this.firstPageEnd;
      const attached = this.attach(rows);
      this.rowsJobs = jobs;
      const seasons = this.host.deps.library.type === 'show' ? availableSeasons(attached) : [];
      const season = this.host.state.season === null && seasons.includes(1) ? 1 : this.host.state.season;
      this.host.set({
        rows: attached,
        selection: new Set(),
        disk,
        availableSeasons: seasons,
        season,
        computing: false,
        notice: lookup.error !== undefined ? subtitlesNotLookedUp(lookup.error) : null,
      });
    } catch (err) {
      console.error('Computing the proposals failed', err);
      if (!signal.aborted) this.host.set({ computing: false });
    }
  }
}
