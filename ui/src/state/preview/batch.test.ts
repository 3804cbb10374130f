import { describe, expect, it } from 'vitest';
import type { ProposalRow, SubtitleOperation } from '../../proposals';
import { cleanupPaths, planBatch } from './batch';

const sub = (originalPath: string, proposedPath: string, operationType = 'rename'): SubtitleOperation => ({
  originalPath,
  proposedPath,
  operationType,
});

const row = (id: string, filePath: string, proposed: string, subs?: SubtitleOperation[]): ProposalRow => ({
  id,
  kind: 'movie',
  filePath,
  plexPath: filePath,
  proposed,
  status: 'good',
  flags: [],
  ...(subs ? { subtitleOperations: subs } : {}),
});

const placement = { source: (r: ProposalRow) => r.filePath, root: () => '/lib' };
const all = () => true;

describe('the batch of a page', () => {
  it('numbers subtitle operations by their place in the batch and backs up conversions', () => {
    const rows = [
      row('101', '/lib/a.mkv', 'A/A.mkv', [
        sub('/lib/a.en.srt', 'A/A.en.srt'),
        sub('/lib/a.fr.srt', 'A/A.fr.srt', 'convert'),
      ]),
      row('150', '/lib/skip.mkv', 'S.mkv'),
      row('205', '/lib/b.mkv', 'B/B.mkv', [sub('/lib/b.srt', 'B/B.srt')]),
    ];
    const plan = planBatch(rows, (r) => r.id !== '150', placement);
    expect(plan.operations).toEqual([
      {
        operation_type: 'rename',
        original_path: '/lib/a.mkv',
        new_path: 'A/A.mkv',
        backup_path: null,
        operation_id: 'video_101',
      },
      {
        operation_type: 'rename',
        original_path: '/lib/a.en.srt',
        new_path: 'A/A.en.srt',
        backup_path: null,
        operation_id: 'subtitle_101_1',
      },
      {
        operation_type: 'convert',
        original_path: '/lib/a.fr.srt',
        new_path: 'A/A.fr.srt',
        backup_path: '/lib/a.fr.srt.backup',
        operation_id: 'subtitle_101_2',
      },
      {
        operation_type: 'rename',
        original_path: '/lib/b.mkv',
        new_path: 'B/B.mkv',
        backup_path: null,
        operation_id: 'video_205',
      },
      {
        operation_type: 'rename',
        original_path: '/lib/b.srt',
        new_path: 'B/B.srt',
        backup_path: null,
        operation_id: 'subtitle_205_4',
      },
    ]);
    expect(plan.sent.map((r) => r.id)).toEqual(['101', '205']);
    expect(plan.leftOut).toBe(0);
    expect(cleanupPaths(plan.operations)).toEqual(['/lib/a.mkv', '/lib/a.en.srt', '/lib/b.mkv', '/lib/b.srt']);
  });

  it('sends no operation whose target is its own file, and counts the rows already right', () => {
    const rows = [
      row('1', '/lib/Done (2000)/Done (2000).mkv', 'Done (2000)/Done (2000).mkv'),
      // The video is right; its subtitle still takes the video's name.
      row('2', '/lib/Kept/Kept.mkv', 'Kept/Kept.mkv', [
        sub('/lib/Kept/kept.en.srt', 'Kept/Kept.en.srt'),
        sub('/lib/Kept/Kept.fr.srt', 'Kept/Kept.fr.srt'),
      ]),
      row('3', '/lib/c.mkv', 'C/C.mkv'),
      // Another row may not take the name of a file that stays where it is.
      row('4', '/lib/d.mkv', 'Done (2000)/Done (2000).mkv'),
    ];
    const plan = planBatch(rows, all, placement);
    expect(plan.operations.map((op) => op.operation_id)).toEqual(['subtitle_2_0', 'video_3']);
    expect(plan.unchanged.map((r) => r.id)).toEqual(['1', '2']);
    expect(plan.sent.map((r) => r.id)).toEqual(['2', '3']);
    expect([plan.videos, plan.subtitles]).toEqual([1, 1]);
    expect([...plan.rowConflicts].map(([r, why]) => [r.id, why])).toEqual([['4', 'target-collision']]);
  });

  it('counts targets that differ only by normalisation as one', () => {
    const nfc = row('1', '/lib/x/one.mkv', 'Épopée (1963)/Épopée (1963).mkv');
    const nfd = row('2', '/lib/x/two.mkv', 'Épopée (1963)/Épopée (1963).mkv'.normalize('NFD'));
    const plan = planBatch([nfc, nfd], all, placement);
    expect(plan.sent.map((r) => r.id)).toEqual(['1']);
    expect(plan.rowConflicts.get(nfd)).toBe('target-collision');
  });

  it('leaves out a later row with the same target, with its subtitles, and a file sent twice', () => {
    const first = row('1', '/lib/x/one.mkv', 'Twin (2000)/Twin (2000).mkv');
    const twin = row('2', '/lib/x/two.mkv', 'Twin (2000)//Twin (2000).mkv', [
      sub('/lib/x/two.srt', 'Twin (2000)/Twin (2000).srt'),
    ]);
    const again = row('3', '/lib/x/one.mkv', 'Other.mkv');
    const elsewhere = row('4', '/other/x.mkv', 'Twin (2000)/Twin (2000).mkv');
    const plan = planBatch([first, twin, again, elsewhere], all, {
      source: (r) => r.filePath,
      root: (r) => (r.filePath.startsWith('/other') ? '/other' : '/lib'),
    });
    expect(plan.operations.map((op) => op.operation_id)).toEqual(['video_1', 'video_4']);
    expect([...plan.rowConflicts].map(([r, why]) => [r.id, why])).toEqual([
      ['2', 'target-collision'],
      ['3', 'duplicate-source'],
    ]);
    expect(plan.leftOut).toBe(3);
  });

  it('leaves out a subtitle whose target another operation already has, keeping its video', () => {
    const r = row('1', '/lib/a.mkv', 'New.mkv', [sub('/lib/a.srt', 'New.srt'), sub('/lib/a.English.srt', 'New.srt')]);
    const plan = planBatch([r], all, placement);
    expect(plan.operations.map((op) => op.original_path)).toEqual(['/lib/a.mkv', '/lib/a.srt']);
    expect([...plan.subtitleConflicts]).toEqual([['/lib/a.English.srt', 'target-collision']]);
    expect(plan.leftOut).toBe(1);
  });

  it.each([
    [
      'a swap: both left out',
      [
        ['1', '/lib/a.mkv', 'b.mkv'],
        ['2', '/lib/b.mkv', 'a.mkv'],
      ],
      [],
      ['1', '2'],
    ],
    [
      'a chain in the wrong order: the first waits',
      [
        ['1', '/lib/a.mkv', 'b.mkv'],
        ['2', '/lib/b.mkv', 'c.mkv'],
      ],
      ['2'],
      ['1'],
    ],
    [
      'a chain in the right order goes through',
      [
        ['2', '/lib/b.mkv', 'c.mkv'],
        ['1', '/lib/a.mkv', 'b.mkv'],
      ],
      ['2', '1'],
      [],
    ],
    [
      'a target on a file that keeps its name',
      [
        ['1', '/lib/b.mkv', 'x.mkv'],
        ['2', '/lib/x.mkv', 'x.mkv'],
        ['3', '/lib/a.mkv', '//b.mkv'],
      ],
      [],
      ['1', '3'],
    ],
    ['a file proposed as its own name: not sent, no conflict', [['1', '/lib/a.mkv', 'a.mkv']], [], []],
  ] as const)('checks targets against selected files still in place: %s', (_name, specs, sent, leftOut) => {
    const rows = specs.map(([id, from, to]) => row(id, from, to));
    const plan = planBatch(rows, all, placement);
    expect(plan.sent.map((r) => r.id)).toEqual(sent);
    expect([...plan.rowConflicts.keys()].map((r) => r.id)).toEqual(leftOut);
  });

  it('checks subtitle targets against the files of other selected rows', () => {
    const first = row('1', '/lib/a.mkv', 'A.mkv', [sub('/lib/a.srt', 'b.srt')]);
    const second = row('2', '/lib/b.mkv', 'B.mkv', [sub('/lib/b.srt', 'B.srt')]);
    const plan = planBatch([first, second], all, placement);
    expect(plan.operations.map((op) => op.original_path)).toEqual(['/lib/a.mkv', '/lib/b.mkv', '/lib/b.srt']);
    expect([...plan.subtitleConflicts]).toEqual([['/lib/a.srt', 'target-in-use']]);
  });

  it('is empty when nothing on the page is selected', () => {
    expect(planBatch([row('1', '/a', 'b')], () => false, placement).operations).toEqual([]);
  });
});
