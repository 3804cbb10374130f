// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ProposalRow } from '../../proposals';
import { memo, onChange, previewView, type ViewInputs } from './derived';
import type { Mapping } from './mappings';
import { NOTHING_KNOWN } from './marks';
import { NO_REMOTE_ROWS } from './remote';

const row = (id: string, status: ProposalRow['status'] = 'good'): ProposalRow => ({
  id,
  kind: 'movie',
  filePath: `/films/${id}.mkv`,
  plexPath: `/films/${id}.mkv`,
  proposed: `${id}/${id}.mkv`,
  status,
  flags: [],
});

const inputs = (patch: Partial<ViewInputs> = {}): ViewInputs => ({
  rows: [row('a'), row('b', 'error'), row('c')],
  season: null,
  availableSeasons: [],
  filterText: '',
  statusFilter: 'all',
  remote: NO_REMOTE_ROWS,
  page: 1,
  pageSize: 2,
  selection: new Set(),
  sent: new Set(),
  failed: new Map(),
  disk: NOTHING_KNOWN,
  localFolderMissing: false,
  localFolderSilent: false,
  checking: false,
  loading: false,
  computing: false,
  pending: false,
  ...patch,
});

describe('the view from its inputs', () => {
  it('works a step out again only when what it reads has changed', () => {
    const mappings: Mapping[] = [];
    const view = previewView({ key: '1', type: 'movie', title: 'Films', roots: ['/films'] }, () => mappings);
    const s = inputs();
    const first = view(s);
    expect(view({ ...s })).toBe(first);
    const selected = view({ ...s, selection: new Set(['b']) });
    expect(selected.filtered).toBe(first.filtered);
    expect(selected.pageRows).toBe(first.pageRows);
    expect([selected.redCheck, selected.proceedDisabled, selected.proceedCounts?.videos]).toEqual([true, true, 1]);
    const red = view({ ...s, statusFilter: 'error' });
    expect(red.filtered.map((r) => r.id)).toEqual(['b']);
    expect(view({ ...s, page: 9 }).page).toBe(2);
  });

  it('sends nothing while the mapped local folder is missing, and marks every row for it', () => {
    const view = previewView({ key: '1', type: 'movie', title: 'Films', roots: ['/films'] }, () => []);
    const s = inputs({ selection: new Set(['a', 'c']), pageSize: 3 });
    expect(view(s).plan.operations).toHaveLength(2);
    const gone = view({ ...s, localFolderMissing: true });
    expect(gone.pageRows.map((r) => gone.marks.get(r))).toEqual(Array(3).fill({ kind: 'unreachable' }));
    expect([gone.plan.operations.length, gone.proceedCounts, gone.redCheck]).toEqual([0, null, false]);
    // A failure of the last batch still says what failed.
    const failed = view({ ...s, localFolderMissing: true, failed: new Map([['a', 'Source file does not exist']]) });
    expect(failed.marks.get(failed.pageRows[0])?.kind).toBe('failed');
  });

  it('memo and onChange compare every argument by identity', () => {
    let runs = 0;
    const twice = memo((xs: number[]) => (runs++, xs.map((x) => x * 2)));
    const xs = [1];
    expect(twice(xs)).toBe(twice(xs));
    expect(twice([1])).toEqual([2]);
    expect(runs).toBe(2);
    const seen: string[] = [];
    const effect = onChange((text: string) => {
      seen.push(text);
      effect(text); // a call the effect brings about itself
    });
    effect('a');
    effect('a');
    effect('b');
    expect(seen).toEqual(['a', 'b']);
  });
});
