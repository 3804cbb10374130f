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
      'a shared name gives way from its end, its extension kept, before the changing folder',
      'Le Pièce/Saison 1/Le Pièce - S01E01 - Ouverture.mkv',
      'Le Pièce/Season 01/Le Pièce - S01E01 - Ouverture.mkv',
      20,
      '…/Saison 1/Le….mkv',
    ],
    [
      'which stays however narrow the cell',
      'Le Pièce/Saison 1/Le Pièce - S01E01 - Ouverture.mkv',
      'Le Pièce/Season 01/Le Pièce - S01E01 - Ouverture.mkv',
      5,
      '…/Saison 1/….mkv',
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
    [
      'a name with nothing shared is never cut here',
      'A very long file name.mkv',
      'x.mkv',
      5,
      'A very long file name.mkv',
    ],
  ])('%s', (_what, path, other, room, want) => {
    expect(shown(path, other, room)).toBe(want);
  });

  // A long name moved into another season folder: what both names share gives way, the changing
  // folder, the words of its own and the extension stay.
  const ORCHARD = 'Kettle Bay/Season 1/Kettle Bay - 1x01 - Orchard and Orchard.mkv';
  const ORCHARD_NEW = 'Kettle Bay/Season 01/Kettle Bay - S01E01 - Orchard and Orchard.mkv';
  const MIRROR = 'Kettle Bay/Season 1/Kettle Bay - 1x03-04 - After the Mirror.mkv';
  const MIRROR_NEW = 'Kettle Bay/Season 01/Kettle Bay - S01E03E04 - After the Mirror (Episodes 3-4).mkv';
  it.each([
    // [what, path, the other side's path, room, what is shown]
    ['the shared folder first', ORCHARD_NEW, ORCHARD, 60, '…/Season 01/Kettle Bay - S01E01 - Orchard and Orchard.mkv'],
    ['then the words both names begin with', ORCHARD_NEW, ORCHARD, 50, '…/Season 01/…S01E01 - Orchard and Orchard.mkv'],
    ['a word at a time', ORCHARD, ORCHARD_NEW, 50, '…/Season 1/…Bay - 1x01 - Orchard and Orchard.mkv'],
    ['then those they end with, from the end', ORCHARD_NEW, ORCHARD, 40, '…/Season 01/…S01E01 - Orchard and….mkv'],
    ['down to what differs', ORCHARD, ORCHARD_NEW, 30, '…/Season 1/…1x01….mkv'],
    [
      'shared words inside the name give way whole',
      MIRROR_NEW,
      MIRROR,
      50,
      '…/Season 01/…S01E03E04 - … (Episodes 3-4).mkv',
    ],
    [
      'on the other side the shared words are at the end',
      MIRROR,
      MIRROR_NEW,
      40,
      '…/Season 1/…1x03-04 - After the….mkv',
    ],
    [
      'a subtitle keeps its language with the extension, its folder shown whole',
      'Harbor Watch (2009)/Season 00/Harbor Watch - S00E01 - The Furnace.en.srt',
      'Harbor Watch (2009)/Specials/Harbor Watch - S00E01 - The Furnace.en.srt',
      40,
      '…/Season 00/Harbor Watch….en.srt',
    ],
    [
      'a lone name is cut the same way',
      'Kettle Bay - 1x01 - Orchard and Orchard.en.srt',
      'Kettle Bay - S01E01 - Orchard and Orchard.en.srt',
      30,
      '…1x01 - Orchard and….en.srt',
    ],
    [
      'a word or two in common is not worth a mark',
      'Show/film.01.restored.print.1951.mkv',
      'Film 01 (1951)/Film 01 (1951).mkv',
      20,
      '…/film.01.restored.print.1951.mkv',
    ],
    [
      'folders that change go, outermost first, only when nothing shared is left',
      'Old Show/Season 1/x.mkv',
      'New Show (2001)/Season 01/y.mkv',
      20,
      '…/Season 1/x.mkv',
    ],
  ])('%s', (_what, path, other, room, want) => {
    expect(shown(path, other, room)).toBe(want);
  });

  it('keeps the folders and the name apart, the cut marked on its own', () => {
    const cut = cutPath('A/B/C/name.mkv', 'A/B/D/name.mkv', within(12));
    expect(cut.nameShared).toBe(true);
    expect(cut.pieces).toEqual([
      { kind: 'cut', text: '…/' },
      { kind: 'folder', text: 'C/' },
      { kind: 'name', text: 'name' },
      { kind: 'end', text: '.mkv' },
    ]);
    expect(
      cutPath(
        'Harbour/Season 1/Harbour - 1x01 - A Long Title.mkv',
        'Harbour/Season 01/Harbour - S01E01 - A Long Title.mkv',
        within(30),
      ).pieces,
    ).toEqual([
      { kind: 'cut', text: '…/' },
      { kind: 'folder', text: 'Season 1/' },
      { kind: 'gap', text: '…' },
      { kind: 'name', text: '1x01 - A Long' },
      { kind: 'gap', text: '…' },
      { kind: 'end', text: '.mkv' },
    ]);
    expect(cutPath('A/B/name.mkv', null, within(40)).pieces).toEqual([
      { kind: 'folder', text: 'A/B/' },
      { kind: 'name', text: 'name.mkv' },
    ]);
  });
});
