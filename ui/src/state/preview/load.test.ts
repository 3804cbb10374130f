// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ENTRIES_PER_SLICE, jobsInSlices, jobsOf } from './load';

const entries = Array.from({ length: ENTRIES_PER_SLICE * 2 + 3 }, (_, i) => ({
  ratingKey: String(i),
  title: `Film ${i}`,
  Media: [{ Part: [{ file: `/films/f${i}.mkv` }, { file: `/films/f${i} - cd2.mkv` }] }],
}));

describe('jobs of a long answer', () => {
  it('are the jobs of the whole answer, made a slice at a time', async () => {
    expect(await jobsInSlices(entries, 'movie', null, new AbortController().signal)).toEqual(jobsOf(entries, 'movie'));
  });

  it('are abandoned once a newer load has started', async () => {
    const controller = new AbortController();
    const jobs = jobsInSlices(entries, 'movie', null, controller.signal);
    controller.abort();
    expect(await jobs).toBeNull();
  });
});
