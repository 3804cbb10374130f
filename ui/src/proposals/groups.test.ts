// @vitest-environment node
// Rows computed group by group with one backend call per group must be the rows that one call
// per row gives, whatever the backend answers.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { jobsOf } from '../state/preview/load';
import { groupedBackend, placeLikeBackend, sanitizeLikeBackend, stubBackend } from '../testing/proposalBackend';
import { DEFAULT_TEMPLATES, settingsWith } from '../testing/proposalSettings';
import { FIRST_GROUP, GROUP, proposeAll, type ProposalJob, type ProposalsContext } from './batch';
import type { ProposalRow } from './types';

const vectors: {
  proposals: {
    name: string;
    library: 'movie' | 'show' | 'artist';
    roots: string[];
    show?: string;
    settings?: Record<string, unknown>;
    template?: string;
    records: unknown[];
  }[];
} = JSON.parse(readFileSync(new URL('../../../tests/vectors/proposals.json', import.meta.url), 'utf8'));

const TEMPLATE_OF = {
  movie: DEFAULT_TEMPLATES.movie,
  show: DEFAULT_TEMPLATES.episode,
  artist: DEFAULT_TEMPLATES.music,
};

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const file = (f: string) => ({ Media: [{ Part: [{ file: f }] }] });

// A library of every kind of row, long enough for several groups: titles the sanitiser changes,
// movies in the root, stacked parts sharing a rating key, reserved names, non-ASCII folders.
function library(): { jobs: ProposalJob[]; context: ProposalsContext } {
  const records = Array.from({ length: FIRST_GROUP + GROUP + 37 }, (_, i) => {
    const title = [`Lanternfall ${i}`, `Alien: Part ${i}`, `Why? ${i}`, 'CON', `Été ${i}`, ` - ${i} - `][i % 6];
    const folder = i % 4 === 0 ? '' : `${title.replace(/[:?]/g, '')} (2001)/`;
    const base = { ratingKey: String(i), title, year: 1990 + (i % 30), guid: i % 3 ? '' : `imdb://tt${100 + i}` };
    if (i % 11 === 0) {
      return {
        ...base,
        Media: [{ Part: [{ file: `/m/${folder}x.${i} - cd1.mkv` }, { file: `/m/${folder}x.${i} - cd2.mkv` }] }],
      };
    }
    return { ...base, ...file(`/m/${folder}${title.toLowerCase()}.Extended.${i % 9 === 0 ? 'avi' : 'mkv'}`) };
  });
  return {
    jobs: jobsOf(records, 'movie'),
    context: {
      template: '{title}[ ({year})]/{title} [{edition}]{ext}',
      settings: settingsWith(),
      libraryRoots: ['/m'],
    },
  };
}

function episodesAndTracks(): { jobs: ProposalJob[]; context: ProposalsContext } {
  const episodes = jobsOf(
    Array.from({ length: 120 }, (_, i) => ({
      ratingKey: `e${i}`,
      title: i % 2 ? 'Who? Knows' : 'Pilot',
      ...file(`/tv/Copperline: X/Season 1/c S01E${i % 99} .mkv`),
    })),
    'show',
    { ratingKey: 's', title: 'Copperline: X' },
  );
  const tracks = jobsOf(
    Array.from({ length: 30 }, (_, i) => ({
      ratingKey: `t${i}`,
      title: 'Song?',
      index: i,
      grandparentTitle: 'AUX',
      parentTitle: 'Mix: 1',
      ...file(`/tv/a/b/${i}.mp3`),
    })),
    'artist',
  );
  return {
    jobs: [...episodes, ...tracks],
    context: {
      template: '{showTitle}{artist}/{album}/{title}{track}{ext}',
      settings: settingsWith(),
      libraryRoots: ['/tv'],
    },
  };
}

async function both(jobs: ProposalJob[], context: ProposalsContext, grouped = groupedBackend()) {
  const alone = await proposeAll(jobs, context, stubBackend());
  const parts: ProposalRow[][] = [];
  const together = await proposeAll(jobs, context, grouped, { progress: (rows) => parts.push([...rows]) });
  return { alone, together, parts, calls: grouped.calls };
}

describe('rows computed in groups', () => {
  it.each(vectors.proposals.map((c) => [c.name, c] as const))('shared case %s', async (_, c) => {
    const jobs = jobsOf(c.records, c.library, c.show === undefined ? null : { ratingKey: 'show', title: c.show });
    const context = {
      template: c.template ?? TEMPLATE_OF[c.library],
      settings: settingsWith(c.settings),
      libraryRoots: c.roots,
    };
    const { alone, together } = await both(jobs, context);
    expect(together).toEqual(alone);
  });

  it('gives the same rows with one placement and one sanitiser call per group, first group first', async () => {
    const { jobs, context } = library();
    const { alone, together, parts, calls } = await both(jobs, context);
    expect(together).toEqual(alone);
    expect(parts.map((p) => p.length)).toEqual([FIRST_GROUP, GROUP, jobs.length - FIRST_GROUP - GROUP]);
    expect(parts.flat()).toEqual(together);
    expect(calls.map((c) => c.cmd)).toEqual([
      'compute_movie_destinations',
      'sanitize_filenames_cmd',
      'compute_movie_destinations',
      'sanitize_filenames_cmd',
      'compute_movie_destinations',
      'sanitize_filenames_cmd',
    ]);
    // Only names the sanitiser can change are sent, each once.
    const sent = calls.flatMap((c) => (c.cmd === 'sanitize_filenames_cmd' ? c.filenames : []));
    expect(
      sent.every((name) => sanitizeLikeBackend(name, c0(calls)) !== name || /^CON/i.test(name.replaceAll('.', ''))),
    ).toBe(true);
    expect(sent.some((name) => name.startsWith('Lanternfall'))).toBe(false);
  });

  it('gives the same rows for episodes and tracks', async () => {
    const { jobs, context } = episodesAndTracks();
    const { alone, together, calls } = await both(jobs, context);
    expect(together).toEqual(alone);
    expect(calls.map((c) => c.cmd)).toEqual(['sanitize_filenames_cmd', 'sanitize_filenames_cmd']);
  });

  it.each([
    ['a rejected call', () => Promise.reject('the sanitiser is busy')],
    ['no answer', () => null],
    ['too few answers', (names: string[]) => names.slice(1)],
    ['an answer that is no text', (names: string[]) => names.map(() => 7)],
  ])('asks name by name after %s', async (_, sanitizeMany) => {
    const { jobs, context } = library();
    const grouped = groupedBackend({ sanitizeMany });
    const { alone, together } = await both(jobs, context, grouped);
    expect(together).toEqual(alone);
    expect(grouped.calls.some((c) => c.cmd === 'sanitize_filename_cmd')).toBe(true);
  });

  it('places movie by movie when a group is refused, so only the bad movie fails', async () => {
    const { jobs, context } = library();
    const fixes = [{ ratingKey: '3', mediaType: 'movie', overrides: { year: 3000000000 }, createdAt: 1 }];
    const fixed = { ...context, settings: settingsWith({ manualFixes: fixes }) };
    const { alone, together, calls } = await both(jobs, fixed);
    expect(together).toEqual(alone);
    expect(together!.find((row) => row.id === '3')!.flags).toContain('placement-failed');
    expect(together!.filter((row) => row.flags.includes('placement-failed'))).toHaveLength(1);
    expect(calls.filter((c) => c.cmd === 'compute_movie_destinations').length).toBe(FIRST_GROUP + 3);
  });

  it('places movie by movie after an answer that does not fit', async () => {
    const { jobs, context } = library();
    // Every movie placed, but in another order than asked.
    const grouped = groupedBackend({ place: (request) => placeLikeBackend(request).reverse() });
    const { together } = await both(jobs.slice(0, 5), context, grouped);
    const { alone } = await both(jobs.slice(0, 5), context);
    expect(together).toEqual(alone);
  });

  it('checks names alike when the replacement choices are refused', async () => {
    const { jobs, context } = library();
    const settings = settingsWith({ misc: { characterReplacement: { separators: '-' } } });
    const { alone, together } = await both(jobs, { ...context, settings });
    expect(together).toEqual(alone);
  });

  it('waits for the caller between two groups', async () => {
    const { jobs, context } = library();
    const seen: number[] = [];
    let shown = 0;
    await proposeAll(jobs, context, groupedBackend(), {
      progress: (rows) => (shown += rows.length),
      pause: async () => {
        seen.push(shown);
      },
    });
    expect(seen).toEqual([FIRST_GROUP, FIRST_GROUP + GROUP]);
  });

  it('asks nothing more once overtaken', async () => {
    const { jobs, context } = library();
    const grouped = groupedBackend();
    const controller = new AbortController();
    const rows = await proposeAll(jobs, context, grouped, {
      signal: controller.signal,
      progress: () => controller.abort(),
    });
    expect(rows).toBeNull();
    expect(grouped.calls).toHaveLength(2);
  });
});

function c0(calls: ReturnType<typeof groupedBackend>['calls']) {
  const first = calls.find((c) => c.cmd === 'sanitize_filenames_cmd');
  if (first?.cmd !== 'sanitize_filenames_cmd') throw new Error('no grouped sanitiser call');
  return first.settings;
}
