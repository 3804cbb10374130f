// The server search behind the search box: items of the library that are not loaded, found by
// the server and shown as extra rows after the filtered ones. Only the newest search counts.
import type { ProposalJob, ProposalRow } from '../../proposals';
import { SEARCH_LIMIT, asRemoteRow, isBlank, searchHits, searchJobs, searchSectionId } from './tools';

export interface RemoteState {
  rows: ProposalRow[];
  /** The trimmed query the rows answer ("" before any search). */
  query: string;
  searching: boolean;
}

export interface SearchInput {
  filterText: string;
  loading: boolean;
  server: string;
  libraryKey: string;
  libraryType: string;
  roots: readonly string[];
}

export interface SearchArgs {
  server: string;
  query: string;
  sectionId: number | null;
  limit: number;
  token: string | null;
}

export interface RemoteSearchDeps {
  search(args: SearchArgs): Promise<unknown>;
  token(): string | null;
  /** The hits' rows, in job order (subtitles attached); null when the signal was aborted. */
  rows(jobs: ProposalJob[], signal: AbortSignal): Promise<ProposalRow[] | null>;
  changed(state: RemoteState): void;
}

export const NO_REMOTE_ROWS: RemoteState = { rows: [], query: '', searching: false };

export class RemoteSearch {
  private current: RemoteState = NO_REMOTE_ROWS;
  private controller: AbortController | null = null;

  constructor(private readonly deps: RemoteSearchDeps) {}

  get state(): RemoteState {
    return this.current;
  }

  private set(next: RemoteState): void {
    this.current = next;
    this.deps.changed(next);
  }

  /** Abandons the running search: its answer is dropped. */
  cancel(): void {
    this.controller?.abort();
    this.controller = null;
  }

  /** Called whenever the filter text, the filtered rows, the library, the server or loading change. */
  async run(input: SearchInput): Promise<void> {
    const query = input.filterText.trim();
    if (isBlank(query)) {
      this.cancel();
      this.set(NO_REMOTE_ROWS);
      return;
    }
    // A load or a batch is running: the search waits until it has ended.
    if (input.loading) return;
    this.cancel();
    const controller = new AbortController();
    this.controller = controller;
    const { signal } = controller;
    this.set({ ...this.current, searching: true });
    let rows: ProposalRow[] = [];
    try {
      const sectionId = searchSectionId(input.libraryKey);
      const answer = await this.deps.search({
        server: input.server,
        query,
        sectionId,
        limit: SEARCH_LIMIT,
        token: this.deps.token(),
      });
      if (signal.aborted) return;
      const jobs = searchJobs(searchHits(answer, sectionId, input.roots), input.libraryType);
      const computed = jobs.length === 0 ? [] : await this.deps.rows(jobs, signal);
      if (computed === null || signal.aborted) return;
      rows = computed.map(asRemoteRow);
    } catch (err) {
      if (signal.aborted) return;
      // Not reported: the table shows the filtered rows alone.
      console.warn('Server search failed', err);
    }
    this.controller = null;
    this.set({ rows, query, searching: false });
  }
}
