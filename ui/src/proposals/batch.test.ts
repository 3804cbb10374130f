// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildEpisodeItem, buildMovieItem, buildMusicItem, type MovieItem } from '../naming/items';
import { placeLikeBackend, sanitizeLikeBackend, stubBackend } from '../testing/proposalBackend';
import { DEFAULT_TEMPLATES, settingsWith } from '../testing/proposalSettings';
import { MAX_CALLS_IN_FLIGHT, proposeAll, type ProposalJob, type ProposalsContext } from './batch';
import type { ProposalBackend } from './types';

function movies(count: number, offset = 0): ProposalJob[] {
  return Array.from({ length: count }, (_, i) => {
    const n = offset + i;
    const item = buildMovieItem({
      ratingKey: String(n),
      title: `Lanternfall ${n}`,
      year: 2000 + (n % 20),
      Media: [{ Part: [{ file: `/media/movies/Lanternfall ${n}/lanternfall.mkv` }] }],
    });
    return { item: item as MovieItem };
  });
}

const CONTEXT: ProposalsContext = {
  template: DEFAULT_TEMPLATES.movie,
  settings: settingsWith(),
  libraryRoots: ['/media/movies'],
};

/** A backend whose answers wait for `release`, counting the calls in flight. */
function heldBackend() {
  const waiting: (() => void)[] = [];
  let inFlight = 0;
  const state = { calls: 0, maxInFlight: 0 };
  const held = <T>(answer: () => T): Promise<T> => {
    state.calls++;
    inFlight++;
    state.maxInFlight = Math.max(state.maxInFlight, inFlight);
    return new Promise<T>((resolve) => {
      waiting.push(() => {
        inFlight--;
        resolve(answer());
      });
    });
  };
  const backend: ProposalBackend = {
    sanitizeFilename: (name, settings) => held(() => sanitizeLikeBackend(name, settings)),
    computeMovieDestinations: (request) => held(() => placeLikeBackend(request)),
  };
  /** Answers the waiting calls, latest first (so rows finish out of order). */
  const release = async (count = Infinity) => {
    let released = 0;
    while (waiting.length > 0 && released < count) {
      waiting.pop()!();
      released++;
      await Promise.resolve();
    }
    // Let the rows take their next step.
    for (let i = 0; i < 5; i++) await Promise.resolve();
    return released;
  };
  return { backend, state, release, waiting: () => waiting.length };
}

async function drain<T>(run: Promise<T>, release: () => Promise<number>): Promise<T> {
  let done = false;
  void run.finally(() => {
    done = true;
  });
  while (!done) {
    if ((await release()) === 0) await new Promise((r) => setTimeout(r, 0));
  }
  return run;
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('proposeAll', () => {
  it('keeps item order while answers come back in another order, with at most the window in flight', async () => {
    const { backend, state, release } = heldBackend();
    const jobs = movies(150);
    const rows = await drain(proposeAll(jobs, CONTEXT, backend), release);
    expect(rows!.map((r) => r.id)).toEqual(jobs.map((j) => j.item.ratingKey));
    expect(rows![7].proposed).toBe('Lanternfall 7/Lanternfall 7 (2007).mkv');
    expect(state.calls).toBe(300);
    expect(state.maxInFlight).toBe(MAX_CALLS_IN_FLIGHT);
  });

  it('honours a smaller window', async () => {
    const { backend, state, release } = heldBackend();
    await drain(proposeAll(movies(20), CONTEXT, backend, { concurrency: 3 }), release);
    expect(state.maxInFlight).toBe(3);
  });

  it('computes rows of every kind, with season folders from the settings unless given', async () => {
    const file = (f: string) => ({ Media: [{ Part: [{ file: f }] }] });
    const jobs: ProposalJob[] = [
      {
        item: buildEpisodeItem(
          { ratingKey: 'e', title: 'Pilot', ...file('/lib/Copperline/x S01E01.mkv') },
          'Copperline',
        )!,
      },
      { item: buildMusicItem({ ratingKey: 't', title: 'Song', index: 1, ...file('/lib/a/b/song.mp3') })! },
      { item: buildMovieItem({ ratingKey: 'm', title: 'Film', ...file('/lib/film.mkv') })!, collection: 'Trilogy' },
    ];
    const context = (seasonFolders?: boolean): ProposalsContext => ({
      template: '{showTitle}{artist}{title}{track}[ ({collection})]{ext}',
      settings: settingsWith({ tv: { seasonFolders: false }, music: { formatAAT: false } }),
      libraryRoots: ['/lib'],
      seasonFolders,
    });
    const fromSettings = await proposeAll(jobs, context(), stubBackend());
    expect(fromSettings!.map((r) => [r.kind, r.proposed])).toEqual([
      ['episode', 'Copperline/CopperlinePilot.mkv'],
      ['music', 'Unknown ArtistSong.mp3'],
      ['movie', 'Film/Film (Trilogy).mkv'],
    ]);
    const given = await proposeAll(jobs.slice(0, 1), context(true), stubBackend());
    expect(given![0].proposed).toBe('Copperline/Season 01/CopperlinePilot.mkv');
  });

  it('answers an empty list with no rows', async () => {
    expect(await proposeAll([], CONTEXT, stubBackend())).toEqual([]);
  });
});

describe('an overtaken computation', () => {
  it('issues no call once a newer one starts, and answers null', async () => {
    const { backend, state, release, waiting } = heldBackend();
    // The screens abort a computation when a newer one starts.
    const overtaken = new AbortController();
    const first = proposeAll(movies(200), CONTEXT, backend, { signal: overtaken.signal });
    await release(100);
    const callsBefore = state.calls;
    const inFlight = waiting();
    expect(inFlight).toBe(MAX_CALLS_IN_FLIGHT);

    overtaken.abort();
    const second = proposeAll(movies(10, 1000), CONTEXT, backend, { signal: new AbortController().signal });
    const secondCalls = 20;
    const rows = await drain(second, release);
    expect(rows!.map((r) => r.id)).toEqual(movies(10, 1000).map((j) => j.item.ratingKey));
    expect(await first).toBeNull();
    // The first run's calls in flight were answered; it started none after being overtaken.
    expect(state.calls - callsBefore).toBe(secondCalls);
  });

  it('answers null after cancel', async () => {
    const backend = stubBackend();
    const cancelled = new AbortController();
    const run = proposeAll(movies(40), CONTEXT, backend, { signal: cancelled.signal });
    cancelled.abort();
    expect(await run).toBeNull();
    // The first call of each row of the window had gone out before the cancel.
    expect(backend.calls).toHaveLength(MAX_CALLS_IN_FLIGHT);
  });
});
