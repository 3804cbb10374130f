// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cutPath, type PathPiece } from './cut';

// Every character one unit wide: a room of n holds n characters, marks included.
const within = (room: number) => (pieces: PathPiece[]) => pieces.map((p) => p.text).join('').length <= room;
const shown = (path: string, other: string | null, room: number) =>
  cutPath(path, other, within(room))
    .pieces.map((p) => p.text)
    .join('');

describe('a path cut to its cell', () => {
  it.each([
    // [what, path, the other side's path, room, what is shown]
    ['a path that fits stays whole', 'Film (2010)/Film (2010).mkv', 'Film/Film.mkv', 40, 'Film (2010)/Film (2010).mkv'],
    [
      'a folder change keeps the changing folder: the shared show folder goes first',
      'Harbor Watch (2009)/Specials/Harbor Watch - S00E02 - The Tide.mkv',
      'Harbor Watch (2009)/Season 00/Harbor Watch - S00E02 - The Tide.mkv',
      50,
      '…/Specials/Harbor Watch - S00E02 - The Tide.mkv',
    ],
    [
      'and on the other side alike',
      'Harbor Watch (2009)/Season 00/Harbor Watch - S00E02 - The Tide.mkv',
      'Harbor Watch (2009)/Specials/Harbor Watch - S00E02 - The Tide.mkv',
      50,
      '…/Season 00/Harbor Watch - S00E02 - The Tide.mkv',
    ],
    [
      'a shared name gives way before the changing folder, which stays however narrow the cell',
      'Le Pièce/Saison 1/Le Pièce - S01E01 - Ouverture.mkv',
      'Le Pièce/Season 01/Le Pièce - S01E01 - Ouverture.mkv',
      20,
      '…/Saison 1/Le Pièce - S01E01 - Ouverture.mkv',
    ],
    [
      'with different names the folders go outermost first, whole, behind one mark',
      'Quarry Road (2015)/S2/quarry.road.s02e01e02.mkv',
      'Quarry Road/Season 02/Quarry Road - S02E01E02 - Two.mkv',
      32,
      '…/S2/quarry.road.s02e01e02.mkv',
    ],
    [
      'a folder is never cut to a letter',
      'Quarry Road (2015)/S2/quarry.road.s02e01e02.mkv',
      'Quarry Road/Season 02/Quarry Road - S02E01E02 - Two.mkv',
      29,
      '…/quarry.road.s02e01e02.mkv',
    ],
    [
      'a folder shared just before the name goes first too',
      'Old Name/Season 1/ep.mkv',
      'New Name/Season 1/ep 1.mkv',
      17,
      'Old Name/…/ep.mkv',
    ],
    [
      'runs of spaces count as they are written',
      'Epic Saga (1963)/Epic Saga (1963)  - cd1.avi',
      'Epic Saga (1963)/Epic.Saga.cd1.avi',
      43,
      '…/Epic Saga (1963)  - cd1.avi',
    ],
    ['backslashes separate folders too', 'D:\\Media\\Film\\film.mkv', 'x.mkv', 18, '…/Film\\film.mkv'],
    ['a lone name is never cut here', 'A very long file name.mkv', 'x.mkv', 5, 'A very long file name.mkv'],
  ])('%s', (_what, path, other, room, want) => {
    expect(shown(path, other, room)).toBe(want);
  });

  it('keeps the folders and the name apart, the cut marked on its own', () => {
    const cut = cutPath('A/B/C/name.mkv', 'A/B/D/name.mkv', within(12));
    expect(cut.nameShared).toBe(true);
    expect(cut.pieces).toEqual([
      { kind: 'cut', text: '…/' },
      { kind: 'folder', text: 'C/' },
      { kind: 'name', text: 'name.mkv' },
    ]);
    expect(cutPath('A/B/name.mkv', null, within(40)).pieces).toEqual([
      { kind: 'folder', text: 'A/B/' },
      { kind: 'name', text: 'name.mkv' },
    ]);
  });
});
