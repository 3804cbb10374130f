import { describe, expect, it, vi } from 'vitest';
import type { ProposalJob, ProposalRow } from '../../proposals';
import { RemoteSearch, type RemoteState, type SearchArgs, type SearchInput } from './remote';

const input = (filterText: string, over: Partial<SearchInput> = {}): SearchInput => ({
  filterText,
  loading: false,
  server: 'http://127.0.0.5:32400',
  libraryKey: '3',
  libraryType: 'movie',
  roots: ['/media/movies'],
  ...over,
});

const hitsFor = (...files: string[]) => ({
  MediaContainer: {
    Hub: [
      {
        sectionId: 3,
        Metadata: files.map((file) => ({ ratingKey: file, title: file, Media: [{ Part: [{ file }] }] })),
      },
    ],
  },
});

function harness() {
  const pending: Array<{ args: SearchArgs; resolve: (answer: unknown) => void; reject: (err: unknown) => void }> = [];
  const states: RemoteState[] = [];
  const search = new RemoteSearch({
    search: (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })),
    token: () => 'tok',
    rows: async (jobs: ProposalJob[]) =>
      jobs.map((job): ProposalRow => ({
        id: job.item.ratingKey,
        kind: job.item.type,
        filePath: job.item.file,
        plexPath: job.item.file,
        proposed: 'p.mkv',
        status: 'good',
        flags: ['x'],
      })),
    changed: (state) => states.push(state),
  });
  return { search, pending, states };
}

describe('the server search', () => {
  it('asks for the trimmed query in the library section and flags the rows it makes', async () => {
    const { search, pending } = harness();
    const done = search.run(input('  zzz '));
    expect(search.state.searching).toBe(true);
    expect(pending[0].args).toEqual({
      server: 'http://127.0.0.5:32400',
      query: 'zzz',
      sectionId: 3,
      limit: 50,
      token: 'tok',
    });
    pending[0].resolve(hitsFor('/media/movies/zzz.mkv', '/library/parts/1.mkv', '/elsewhere/zzz.mkv'));
    await done;
    expect(search.state).toEqual({
      rows: [expect.objectContaining({ id: '/media/movies/zzz.mkv', flags: ['x', 'remote-search'] })],
      query: 'zzz',
      searching: false,
    });
  });

  it('drops the answer of a search a newer one overtook', async () => {
    const { search, pending, states } = harness();
    const older = search.run(input('zz'));
    const newer = search.run(input('zzz'));
    pending[1].resolve(hitsFor('/media/movies/new.mkv'));
    await newer;
    pending[0].resolve(hitsFor('/media/movies/old.mkv'));
    await older;
    expect(search.state.rows.map((r) => r.id)).toEqual(['/media/movies/new.mkv']);
    expect(states.at(-1)?.query).toBe('zzz');
  });

  it('does nothing while loading and clears everything for a blank query', async () => {
    const { search, pending } = harness();
    await search.run(input('zzz', { loading: true }));
    expect(pending).toHaveLength(0);
    const running = search.run(input('zzz'));
    await search.run(input('   '));
    expect(search.state).toEqual({ rows: [], query: '', searching: false });
    pending[0].resolve(hitsFor('/media/movies/zzz.mkv'));
    await running;
    expect(search.state.rows).toEqual([]);
  });

  it('empties the rows but keeps the query when the search fails', async () => {
    const { search, pending } = harness();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let done = search.run(input('one'));
    pending[0].resolve(hitsFor('/media/movies/one.mkv'));
    await done;
    done = search.run(input('two'));
    pending[1].reject('connection refused');
    await done;
    expect(search.state).toEqual({ rows: [], query: 'two', searching: false });
    warn.mockRestore();
  });

  it('sends a null section id for a key that is not a number', async () => {
    const { search, pending } = harness();
    void search.run(input('zzz', { libraryKey: 'abc' }));
    expect(pending[0].args.sectionId).toBeNull();
  });
});
