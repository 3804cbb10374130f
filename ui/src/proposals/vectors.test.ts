// @vitest-environment node
// The shared proposal cases (tests/vectors/proposals.json): library pages as the server answers
// them, computed as the Preview computes them, and the subtitle targets and edition words that
// go with them.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectEdition } from '../naming/edition';
import { jobsOf } from '../state/preview/load';
import { subtitleTarget } from '../state/preview/subtitles';
import { DEFAULT_SETTINGS } from '../state/settings';
import { stubBackend } from '../testing/proposalBackend';
import { DEFAULT_TEMPLATES, settingsWith } from '../testing/proposalSettings';
import { proposeAll } from './batch';

interface ProposalCase {
  name: string;
  library: 'movie' | 'show' | 'artist';
  roots: string[];
  show?: string;
  settings?: Record<string, unknown>;
  template?: string;
  records: unknown[];
  rows: { id?: string; proposed: string; status?: string }[];
}

interface SubtitleCase {
  subtitle: string;
  video: string;
  proposed: string;
  expected: string;
}

interface EditionCase {
  path: string;
  item_title?: string | null;
  token: string | null;
  title: string | null;
}

const vectors: { proposals: ProposalCase[]; subtitle_targets: SubtitleCase[]; edition_words: EditionCase[] } =
  JSON.parse(readFileSync(new URL('../../../tests/vectors/proposals.json', import.meta.url), 'utf8'));

const TEMPLATE_OF = {
  movie: DEFAULT_TEMPLATES.movie,
  show: DEFAULT_TEMPLATES.episode,
  artist: DEFAULT_TEMPLATES.music,
};

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('shared proposal cases', () => {
  it.each(vectors.proposals.map((c) => [c.name, c] as const))('%s', async (_, c) => {
    const jobs = jobsOf(c.records, c.library, c.show === undefined ? null : { ratingKey: 'show', title: c.show });
    const settings = settingsWith(c.settings);
    const rows = await proposeAll(
      jobs,
      { template: c.template ?? TEMPLATE_OF[c.library], settings, libraryRoots: c.roots },
      stubBackend(),
    );
    const shown = rows!.map((row, i) => {
      const want = c.rows[i] ?? { proposed: '' };
      return {
        proposed: row.proposed,
        ...(want.id === undefined ? {} : { id: row.id }),
        ...(want.status === undefined ? {} : { status: row.status }),
      };
    });
    expect(shown).toEqual(c.rows);
  });

  it('reads the defaults the cases assume', () => {
    expect(DEFAULT_SETTINGS.tv.ids).toBe('preserve');
    expect(DEFAULT_SETTINGS.movies.ids).toBe('preserve');
    expect(DEFAULT_SETTINGS.movies.editions.mode).toBe('preserve');
  });
});

describe('shared subtitle targets', () => {
  it.each(vectors.subtitle_targets.map((c) => [c.subtitle, c] as const))('%s', (_, c) => {
    expect(subtitleTarget(c.subtitle, c.video, c.proposed)).toBe(c.expected);
  });
});

describe('shared edition words', () => {
  it.each(vectors.edition_words.map((c) => [c.path, c] as const))('%s', (_, c) => {
    const found = detectEdition(c.path, DEFAULT_SETTINGS.movies.editions.parsers, c.item_title);
    expect({ token: found?.token ?? null, title: found?.title ?? null }).toEqual({ token: c.token, title: c.title });
  });
});
