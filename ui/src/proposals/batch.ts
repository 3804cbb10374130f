// Proposals for a whole list of items. Rows are computed side by side so that the backend calls
// of different rows overlap, with a fixed number in flight; the rows come back in item order. A
// computation that a newer one has overtaken issues no further call.
import type { EpisodeItem, MediaItem, MovieItem, MusicItem } from '../naming/items';
import { Superseded } from './checks';
import { proposeEpisode } from './episode';
import { proposeMovie } from './movie';
import { proposeTrack } from './track';
import { OnDiskFolders } from './onDisk';
import type { ProposalBackend, ProposalContext, ProposalRow } from './types';

/** The most backend calls one computation has in flight (each row waits on one at a time). */
export const MAX_CALLS_IN_FLIGHT = 32;

export type ProposalJob =
  | { item: MovieItem; /** the movie's collection name */ collection?: string }
  | { item: EpisodeItem }
  | { item: MusicItem };

export interface ProposalsContext extends ProposalContext {
  /** Season folders for episodes; the settings' `tv.seasonFolders` when not given. */
  seasonFolders?: boolean;
}

export interface ProposalsOptions {
  /** Aborted when a newer computation takes over: no further call is made, the answer is null. */
  signal?: AbortSignal;
  /** At most this many rows (and so backend calls) at once. */
  concurrency?: number;
}

// The contexts of one computation, made once rather than once per row; every proposal knows the
// folders all the jobs' files lie in.
function proposer(jobs: readonly ProposalJob[], given: ProposalsContext, backend: ProposalBackend) {
  let context = given;
  if (context.onDisk === undefined) {
    const onDisk = OnDiskFolders.of(jobs, context.libraryRoots);
    context = { ...context, onDisk };
  }
  const episodes = {
    ...context,
    seasonFolders: context.seasonFolders ?? context.settings.tv?.seasonFolders === true,
  };
  return (job: ProposalJob): Promise<ProposalRow> => {
    const item: MediaItem = job.item;
    switch (item.type) {
      case 'movie': {
        const { collection } = job as { collection?: string };
        return proposeMovie(item, collection ? { ...context, collection } : context, backend);
      }
      case 'episode':
        return proposeEpisode(item, episodes, backend);
      case 'music':
        return proposeTrack(item, context, backend);
    }
  };
}

/**
 * One row per job, in job order; null when `options.signal` was aborted before the rows were
 * complete (the calls already in flight finish, no new one starts).
 */
export async function proposeAll(
  jobs: readonly ProposalJob[],
  context: ProposalsContext,
  backend: ProposalBackend,
  options: ProposalsOptions = {},
): Promise<ProposalRow[] | null> {
  const { signal } = options;
  const width = Math.max(1, Math.floor(options.concurrency ?? MAX_CALLS_IN_FLIGHT));
  // Set when the computation ends early for any reason, so that no row goes on calling.
  let stopped = false;
  const stop = () => stopped || signal?.aborted === true;
  const guard = () => {
    if (stop()) throw new Superseded('a newer computation took over');
  };
  const guarded: ProposalBackend = {
    sanitizeFilename(filename, settings) {
      guard();
      return backend.sanitizeFilename(filename, settings);
    },
    computeMovieDestinations(request) {
      guard();
      return backend.computeMovieDestinations(request);
    },
  };

  const propose = proposer(jobs, context, guarded);
  const rows: ProposalRow[] = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      guard();
      const i = next++;
      rows[i] = await propose(jobs[i]);
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(width, jobs.length) }, worker));
  } catch (err) {
    stopped = true;
    if (err instanceof Superseded) return null;
    throw err;
  }
  return signal?.aborted ? null : rows;
}

/**
 * Runs the proposals of a screen so that only the newest computation counts: starting one
 * abandons the one before, whose answer is then null.
 */
export class LatestProposals {
  private controller: AbortController | null = null;

  constructor(
    private readonly backend: ProposalBackend,
    private readonly concurrency: number = MAX_CALLS_IN_FLIGHT,
  ) {}

  run(jobs: readonly ProposalJob[], context: ProposalsContext): Promise<ProposalRow[] | null> {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    return proposeAll(jobs, context, this.backend, { signal: controller.signal, concurrency: this.concurrency });
  }

  /** Abandons the running computation, if any (for a screen that goes away). */
  cancel(): void {
    this.controller?.abort();
    this.controller = null;
  }
}
