import { describe, expect, it } from 'vitest';
import type { RenameOperation } from '../../ipc';
import type { ProposalRow } from '../../proposals';
import { attachSubtitles, subtitleTarget, videoBaseName } from './subtitles';

const row = (id: string, filePath: string, proposed: string, plexPath = filePath): ProposalRow => ({
  id,
  kind: 'episode',
  filePath,
  plexPath,
  proposed,
  status: 'good',
  flags: [],
});

const sub = (original_path: string): RenameOperation => ({
  operation_type: 'rename',
  original_path,
  new_path: original_path,
  backup_path: null,
  operation_id: 'subtitle_x',
});

// Videos are where their filePath says; the engine reports subtitles beside them.
const beside = (r: ProposalRow) => r.filePath;

describe('subtitle targets', () => {
  it.each([
    ['Name.en.srt', 'Name', 'Show/Season 01/New.mkv', 'Show/Season 01/New.en.srt'],
    ['Name.srt', 'Name', 'New.mkv', 'New.srt'],
    ['Name.en.forced.srt', 'Name', 'New.mkv', 'New.en.forced.srt'],
    // The language is read after the video's name, so every tag stays.
    ['Name.eng.sdh.srt', 'Name', 'A/New.mkv', 'A/New.eng.sdh.srt'],
    // The separator stays too: «Name_eng.srt» beside «Name.eng.srt» is another file.
    ['Name_eng.srt', 'Name', 'New.mkv', 'New_eng.srt'],
    // A video name with dots of its own is not mistaken for a language.
    ['Movie.2010.Unrated.en.srt', 'Movie.2010.Unrated', 'M (2010)/M (2010).mkv', 'M (2010)/M (2010).en.srt'],
    ['Name_en', 'Name', 'F/New.mkv', 'F/Name_en'],
  ])('%s of %s proposed as %s becomes %s', (name, base, proposed, target) => {
    expect(subtitleTarget(name, base, proposed)).toBe(target);
  });

  it('takes the base name from the server path, else from filePath', () => {
    expect(videoBaseName({ plexPath: 'D:\\TV\\ep.01.mkv', filePath: '/x/y.mkv' })).toBe('ep.01');
    expect(videoBaseName({ plexPath: '', filePath: '/x/y.mkv' })).toBe('y');
  });
});

describe('attaching subtitles', () => {
  it('keeps same-named subtitles with the video of their own folder', () => {
    const rows = [
      row('1', '/tv/S/Season 1/01.mkv', 'S/Season 01/S - Pilot.mkv'),
      row('2', '/tv/S/Season 2/01.mkv', 'S/Season 02/S - Return.mkv'),
    ];
    const { rows: out, unattached } = attachSubtitles(
      rows,
      [[sub('/tv/S/Season 2/01.en.srt'), sub('/tv/S/Season 1/01.en.srt')]],
      beside,
    );
    expect(unattached).toBe(0);
    expect(out[0].subtitleOperations).toEqual([
      {
        originalPath: '/tv/S/Season 1/01.en.srt',
        proposedPath: 'S/Season 01/S - Pilot.en.srt',
        operationType: 'rename',
      },
    ]);
    expect(out[1].subtitleOperations).toEqual([
      {
        originalPath: '/tv/S/Season 2/01.en.srt',
        proposedPath: 'S/Season 02/S - Return.en.srt',
        operationType: 'rename',
      },
    ]);
  });

  it('gives a subtitle to the longest matching name only, and only after "." or "_"', () => {
    const rows = [
      row('a', '/m/Name.mkv', 'A.mkv'),
      row('b', '/m/Name 2.mkv', 'B.mkv'),
      row('c', '/m/Names.mkv', 'C.mkv'),
    ];
    const { rows: out, unattached } = attachSubtitles(
      rows,
      [[sub('/m/Name 2.en.srt'), sub('/m/Name.en.srt'), sub('/m/Name_fr.srt'), sub('/m/Namesake.srt')]],
      beside,
    );
    expect(out.map((r) => r.subtitleOperations?.map((s) => s.proposedPath))).toEqual([
      ['A.en.srt', 'A_fr.srt'],
      ['B.en.srt'],
      undefined,
    ]);
    expect(unattached).toBe(1);
  });

  it('gives every row of one file its subtitles, and none to another file of the same name', () => {
    const rows = [
      row('1', '/tv/K/Ep.mkv', 'K/E03E04.mkv'),
      row('2', '/tv/K/Ep.mkv', 'K/E03E04.mkv'),
      row('3', '/tv/K/Ep.avi', 'K/Other.avi'),
    ];
    const { rows: out, unattached } = attachSubtitles(rows, [[sub('/tv/K/Ep.en.srt'), sub('/tv/K/Ep_en.srt')]], beside);
    expect(out.map((r) => r.subtitleOperations?.map((s) => s.proposedPath))).toEqual([
      ['K/E03E04.en.srt', 'K/E03E04_en.srt'],
      ['K/E03E04.en.srt', 'K/E03E04_en.srt'],
      undefined,
    ]);
    expect(unattached).toBe(0);
  });

  it('matches the folder of the video as the engine finds it, and attaches a subtitle reported twice once', () => {
    const rows = [row('1', '/srv/tv/ep.mkv', 'New.mkv')];
    const local = () => '/mnt/tv/ep.mkv';
    const twice = sub('/mnt/tv/ep.en.srt');
    const { rows: out } = attachSubtitles(rows, [[twice], [twice]], local);
    expect(out[0].subtitleOperations).toHaveLength(1);
    expect(attachSubtitles(rows, [[twice]], beside).rows[0].subtitleOperations).toBeUndefined();
  });

  it('drops subtitles a row carried from an earlier attachment', () => {
    const withSubs = {
      ...row('1', '/m/a.mkv', 'b.mkv'),
      subtitleOperations: [{ originalPath: '/m/a.srt', proposedPath: 'b.srt', operationType: 'rename' }],
    };
    const { rows: out } = attachSubtitles([withSubs], [[]], beside);
    expect(out[0]).not.toHaveProperty('subtitleOperations');
  });
});
