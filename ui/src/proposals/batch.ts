// Proposals for a whole list of items. Rows are computed side by side so that the backend calls
// of different rows overlap, with a fixed number in flight; the rows come back in item order. A
// computation that a newer one has overtaken issues no further call.
import type { EpisodeItem, MediaItem, MovieItem, MusicItem } from '../naming/items';
import { replacementChoices, sanitiserMayChange, Superseded } from './checks';
import { planRow, sanitisedAlone, type Draft } from './common';
import { episodeDraft, proposeEpisode } from './episode';
import {
  movieDraft,
  movieStart,
  placedProposal,
  placeMovie,
  placementItem,
  placementSettings,
  proposeMovie,
  type MovieStart,
} from './movie';
import { proposeTrack, trackDraft } from './track';
import { OnDiskFolders } from './onDisk';
import type { MovieContext, MovieDestinationItem, ProposalBackend, ProposalContext, ProposalRow } from './types';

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
  /**
   * Told of the rows of each group as soon as they are done, from the first job on (with a
   * backend that answers groups; otherwise once, with all of them).
   */
  progress?: (done: readonly ProposalRow[]) => void;
  /** Awaited between two groups, so that a page can give its window a turn in between. */
  pause?: () => Promise<void>;
}

/** The rows of the first group: a table page or more, so the first page shows early. */
export const FIRST_GROUP = 100;
/** The rows of every later group: small enough that finishing one takes a few milliseconds. */
export const GROUP = 500;

// The contexts of one computation, made once rather than once per row; every proposal knows the
// folders all the jobs' files lie in.
function contexts(jobs: readonly ProposalJob[], given: ProposalsContext) {
  let context = given;
  if (context.onDisk === undefined) {
    const onDisk = OnDiskFolders.of(jobs, context.libraryRoots);
    context = { ...context, onDisk };
  }
  const episodes = {
    ...context,
    seasonFolders: context.seasonFolders ?? context.settings.tv?.seasonFolders === true,
    sharedFiles: sharedEpisodeFiles(jobs),
  };
  return { context, episodes };
}

// The files that several episode items name: one file holding two or more episodes.
function sharedEpisodeFiles(jobs: readonly ProposalJob[]): Map<string, EpisodeItem[]> | undefined {
  let byFile: Map<string, EpisodeItem[]> | undefined;
  let shared: Map<string, EpisodeItem[]> | undefined;
  for (const { item } of jobs) {
    if (item.type !== 'episode') continue;
    byFile ??= new Map();
    const items = byFile.get(item.file);
    if (items === undefined) {
      byFile.set(item.file, [item]);
    } else {
      items.push(item);
      (shared ??= new Map()).set(item.file, items);
    }
  }
  return shared;
}

function proposer(jobs: readonly ProposalJob[], given: ProposalsContext, backend: ProposalBackend) {
  const { context, episodes } = contexts(jobs, given);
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
  if (backend.sanitizeFilenames !== undefined)
    return proposeInGroups(jobs, context, backend as GroupedBackend, options);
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
  if (signal?.aborted) return null;
  options.progress?.(rows);
  return rows;
}

type GroupedBackend = ProposalBackend & Required<Pick<ProposalBackend, 'sanitizeFilenames'>>;

// Whether a grouped answer has one element per name, each a text.
function answersEveryName(answer: unknown, count: number): answer is string[] {
  return Array.isArray(answer) && answer.length === count && answer.every((a) => typeof a === 'string');
}

// Whether a grouped placement answer has one element per movie, each naming its movie.
function placesEveryMovie(answer: unknown, items: readonly MovieDestinationItem[]): answer is unknown[] {
  return (
    Array.isArray(answer) &&
    answer.length === items.length &&
    answer.every((a, i) => a !== null && typeof a === 'object' && a.rating_key === items[i].rating_key)
  );
}

/**
 * The rows group by group, each group with one placement call for its movies and one sanitiser
 * call for its names. Every row comes out as its own calls would have made it: a name that
 * nothing in it could change is not sent, and a group whose call fails or whose answer does not
 * fit is asked again row by row, so a failure stays the failure of the row it belongs to.
 */
async function proposeInGroups(
  jobs: readonly ProposalJob[],
  given: ProposalsContext,
  backend: GroupedBackend,
  options: ProposalsOptions,
): Promise<ProposalRow[] | null> {
  const { signal } = options;
  const { context, episodes } = contexts(jobs, given);
  const settings = context.settings;
  const replacement = replacementChoices(settings);
  const rows: ProposalRow[] = [];
  try {
    for (let start = 0; start < jobs.length;) {
      const group = jobs.slice(start, start + (start === 0 ? FIRST_GROUP : GROUP));
      start += group.length;

      // The file names from the templates, and the movies' folders in one call.
      const movies: { index: number; start: MovieStart; context: MovieContext }[] = [];
      const drafts: (Draft | null)[] = group.map((job, index) => {
        const item: MediaItem = job.item;
        switch (item.type) {
          case 'movie': {
            const { collection } = job as { collection?: string };
            const movieContext = collection ? { ...context, collection } : context;
            movies.push({ index, start: movieStart(item, movieContext), context: movieContext });
            return null;
          }
          case 'episode':
            return episodeDraft(item, episodes);
          case 'music':
            return trackDraft(item, context);
        }
      });
      if (movies.length > 0) {
        const items = movies.map((movie) => placementItem(movie.start));
        if (signal?.aborted) return null;
        let answer: unknown;
        try {
          answer = await backend.computeMovieDestinations({
            settings: placementSettings(context),
            library_roots: context.libraryRoots,
            items,
          });
        } catch {
          answer = null;
        }
        if (signal?.aborted) return null;
        const folders = placesEveryMovie(answer, items)
          ? movies.map((movie, i) => placedProposal([answer[i]], movie.start.item))
          : await Promise.all(movies.map((movie) => placeMovie(movie.start, movie.context, backend)));
        if (signal?.aborted) return null;
        movies.forEach((movie, i) => {
          drafts[movie.index] = movieDraft(movie.start, folders[i], movie.context);
        });
      }

      // The names that need the sanitiser, each once, in one call; what it cannot change it
      // answers as it is, and without choices to ask with it is not asked at all.
      const planned = drafts.map((draft) => planRow(draft!, context));
      const answers = new Map<string, unknown>();
      if (replacement !== null) {
        const asked: string[] = [];
        for (const plan of planned) {
          for (const name of plan.names) {
            if (!answers.has(name) && sanitiserMayChange(name)) {
              answers.set(name, null);
              asked.push(name);
            }
          }
        }
        if (asked.length > 0) {
          if (signal?.aborted) return null;
          let answer: unknown;
          try {
            answer = await backend.sanitizeFilenames(asked, replacement);
          } catch {
            answer = null;
          }
          if (signal?.aborted) return null;
          if (answersEveryName(answer, asked.length)) {
            asked.forEach((name, i) => answers.set(name, answer[i]));
          } else {
            const one = await Promise.all(asked.map((name) => sanitisedAlone(name, replacement, backend)));
            if (signal?.aborted) return null;
            asked.forEach((name, i) => answers.set(name, one[i]));
          }
        }
      }
      // An asked name maps to its answer (null for none); any other one is its own answer.
      const answer = (name: string) =>
        answers.get(name) ?? (replacement === null || answers.has(name) ? undefined : name);
      const done = planned.map((plan) => plan.finish(answer));
      for (const row of done) rows.push(row);
      options.progress?.(done);
      if (options.pause !== undefined && start < jobs.length) {
        await options.pause();
        if (signal?.aborted) return null;
      }
    }
  } catch (err) {
    if (err instanceof Superseded) return null;
    throw err;
  }
  return signal?.aborted ? null : rows;
}
