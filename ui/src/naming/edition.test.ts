// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_EDITION_PARSERS, type EditionParser } from './defaults';
import { bestEditionPart, detectEdition, editionLabel, orderedEditionParts } from './edition';

const ALL_ON: EditionParser[] = DEFAULT_EDITION_PARSERS.map((p) => ({ ...p, enabled: true }));

function only(...ids: string[]): EditionParser[] {
  return DEFAULT_EDITION_PARSERS.map((p) => ({ ...p, enabled: ids.includes(p.id) }));
}

describe('detectEdition: tokens in the path', () => {
  it.each([
    ['/movies/Lanternfall (2010) {edition-Final Cut}/Lanternfall.mkv', '{edition-Final Cut}', 'Final Cut'],
    ['/movies/Lanternfall (2010)/Lanternfall (edition-extended).mkv', '{edition-extended}', 'Extended Edition'],
    [
      '/movies/Lanternfall [edition-Directors,Extended].mkv',
      '{edition-Directors,Extended}',
      "Director's Cut Extended Edition",
    ],
    ['/movies/Lanternfall {EDITION-dc}.mkv', '{edition-dc}', "Director's Cut"],
    [
      '/m/Lanternfall {edition-dolby atmos, hdtv}.mkv',
      '{edition-dolby atmos, hdtv}',
      'HDR Edition Dolby Atmos Edition HDTV Edition',
    ],
    ['D:\\Movies\\Lanternfall {edition-IMAX}\\Lanternfall.mkv', '{edition-IMAX}', 'IMAX Edition'],
    // Curly braces are looked for first, wherever they stand.
    ['/m/Lanternfall (edition-extended)/Lanternfall {edition-remastered}.mkv', '{edition-remastered}', 'Remastered'],
  ])('%s', (path, token, title) => {
    expect(detectEdition(path, DEFAULT_EDITION_PARSERS)).toEqual({ token, title });
  });

  it('stops at a path token: the file name words are not read', () => {
    const path = '/movies/Lanternfall {edition-Final Cut}/Lanternfall.2010.Directors.Cut.Extended.mkv';
    expect(detectEdition(path, ALL_ON)).toEqual({ token: '{edition-Final Cut}', title: 'Final Cut' });
  });

  it('keeps a token whose words give no title', () => {
    expect(detectEdition('/m/Lanternfall {edition-,}.mkv', [])).toEqual({ token: '{edition-,}' });
  });

  it('does not read "(edition-a+b)" as a token', () => {
    expect(detectEdition('/m/Lanternfall (edition-a+b).mkv', ALL_ON)).toBeNull();
  });

  it('finds tokens with an empty parser list', () => {
    expect(detectEdition('/m/Lanternfall {edition-extended}.mkv', [])?.token).toBe('{edition-extended}');
  });
});

describe('detectEdition: file-name words with the default parsers', () => {
  it.each([
    [
      'Lanternfall.2010.Directors.Cut.Extended.mkv',
      "Director's Cut Extended Edition",
      '{edition-directors-cut,extended}',
    ],
    ['Lanternfall.2010.Unrated.mkv', 'Unrated', '{edition-unrated}'],
    ['Lanternfall.DC.mkv', "Director's Cut", '{edition-directors-cut}'],
    ['Lanternfall.Uncut.mkv', 'Extended Edition', '{edition-extended}'],
    ['Lanternfall.Theatrical.Cut.mkv', 'Theatrical Cut', '{edition-theatrical}'],
    ['Lanternfall.Restored.mkv', 'Remastered', '{edition-remastered}'],
    ['Lanternfall.Special.Edition.mkv', 'Special Edition', '{edition-special}'],
    ['Lanternfall.Collectors.Edition.mkv', "Collector's Edition", '{edition-collectors}'],
    ['Lanternfall.Deluxe.Edition.mkv', 'Deluxe Edition', '{edition-deluxe}'],
    ['Lanternfall.AE.mkv', 'Anniversary Edition', '{edition-anniversary}'],
    ['Lanternfall Ultimate_Edition.mkv', 'Ultimate Edition', '{edition-ultimate}'],
    ['Lanternfall.Diamond.mkv', 'Diamond Edition', '{edition-diamond}'],
    ['Lanternfall.Platinum.Edition.mkv', 'Platinum Edition', '{edition-platinum}'],
    ['Lanternfall.Gold.mkv', 'Gold Edition', '{edition-gold}'],
    ['Lanternfall.SteelBook.mkv', 'Steelbook Edition', '{edition-steelbook}'],
    ['Lanternfall.CC.mkv', 'Criterion Collection', '{edition-criterion}'],
    // Content table order, not the order of the words in the name.
    ['Lanternfall.Remastered.Directors.Cut.mkv', "Director's Cut Remastered", '{edition-directors-cut,remastered}'],
    // The metals fire on ordinary titles by design.
    ['Silver.Linings.2012.mkv', 'Silver Edition', '{edition-silver}'],
    ['The.Gold.Rush.1925.mkv', 'Gold Edition', '{edition-gold}'],
    ['Harbour.Lights.SE.Ultimate.mkv', 'Special Edition', '{edition-special}'],
  ])('%s', (name, title, token) => {
    expect(detectEdition('/movies/' + name, DEFAULT_EDITION_PARSERS)).toEqual({ token, title });
  });

  it.each([
    'Lanternfall.2010.2160p.UHD.BluRay.mkv',
    'Lanternfall.2010.mkv',
    'Se7en.1995.mkv',
    // A two-letter code that is not in capitals is a word of the title.
    'Le.Pont.De.Paris.1999.mkv',
    // Words in a folder name do not count, only the file name's.
    'Lanternfall.Extended/Lanternfall',
    // A last dot-segment is the extension, even when it reads as a word.
    'Lanternfall.2010.Extended',
  ])('%s: nothing', (name) => {
    expect(detectEdition('/movies/' + name, DEFAULT_EDITION_PARSERS)).toBeNull();
  });
});

describe('detectEdition: technical parsers', () => {
  it.each([
    ['Lanternfall.2010.BD.mkv', { title: 'BD' }],
    ['Lanternfall.2010.HDTV.mkv', { title: 'HD Edition', token: '{edition-hd}' }],
    ['Lanternfall.IMAX.mkv', { title: 'IMAX Edition', token: '{edition-imax}' }],
    ['Lanternfall.2160p.UHD.mkv', { title: '4K Edition', token: '{edition-4k}' }],
    ['Lanternfall.Dolby.Vision.mkv', { title: 'HDR Edition', token: '{edition-hdr}' }],
    ['Lanternfall.Atmos.mkv', { title: 'Dolby Atmos', token: '{edition-atmos}' }],
    ['Lanternfall.Blu-ray.mkv', { title: 'Blu-ray Edition', token: '{edition-bluray}' }],
    ['Lanternfall.DVD.mkv', { title: 'DVD Edition', token: '{edition-dvd}' }],
    ['Lanternfall.WEBRip.mkv', { title: 'Web Edition', token: '{edition-web}' }],
    // Content labels come before technical ones.
    ['Lanternfall.IMAX.Extended.mkv', { title: 'Extended Edition IMAX Edition', token: '{edition-extended,imax}' }],
  ])('%s', (name, expected) => {
    const parsers = only('extended', 'imax', '4k', 'hdr', 'atmos', 'bluray', 'dvd', 'web', 'hdtv');
    expect(detectEdition('/movies/' + name, parsers)).toEqual(expected);
  });
});

describe('detectEdition: which parsers take part', () => {
  const unrated = '/movies/Lanternfall.2010.Unrated.mkv';

  it('reads "unrated" through the extended row, whatever the unrated switch says', () => {
    const withoutUnrated = DEFAULT_EDITION_PARSERS.map((p) => ({ ...p, enabled: p.id !== 'unrated' }));
    expect(detectEdition(unrated, withoutUnrated)).toEqual({ title: 'Unrated', token: '{edition-unrated}' });
    expect(detectEdition(unrated, only('unrated'))).toBeNull();
  });

  it.each([
    ['an empty list enables none', [] as EditionParser[], null],
    ['an absent list enables every row', undefined, { title: 'BD' }],
    ['a null list enables every row', null, { title: 'BD' }],
    [
      'any enabled entry of an id counts, whatever its category',
      [
        { id: 'bluray', name: '', category: 'technical', enabled: false },
        { id: 'bluray', name: '', category: 'other', enabled: true },
      ],
      { title: 'BD' },
    ],
    [
      'entries that are not records are skipped',
      [null, 'bluray', { id: 'bluray', enabled: 'yes' }] as unknown as EditionParser[],
      null,
    ],
  ])('%s', (_, parsers, expected) => {
    expect(detectEdition('/movies/Lanternfall.2010.BD.mkv', parsers)).toEqual(expected);
  });
});

describe('bestEditionPart and orderedEditionParts', () => {
  it.each([
    ['{edition-directors-cut,extended}', '{edition-extended,directors-cut}', '{edition-extended}'],
    ['{edition-imax,Remastered,web}', '{edition-Remastered,imax,web}', '{edition-Remastered}'],
    // Equal priorities keep their order; unknown parts rank below every listed one.
    ['{edition-se,special}', '{edition-se,special}', '{edition-se}'],
    ['{edition-dts,hd,sd,web}', '{edition-web,dts,hd,sd}', '{edition-web}'],
    ['{edition-constructor,dvd}', '{edition-dvd,constructor}', '{edition-dvd}'],
    ['{edition-extended}', '{edition-extended}', '{edition-extended}'],
    ['{edition-}', '{edition-}', '{edition-}'],
    ['Extended', 'Extended', 'Extended'],
    ['', '', ''],
  ])('%s', (token, ordered, best) => {
    expect(orderedEditionParts(token)).toBe(ordered);
    expect(bestEditionPart(token)).toBe(best);
  });
});

describe('editionLabel', () => {
  it.each([
    ['EXTENDED', 'Extended Edition'],
    ['dc', "Director's Cut"],
    ['atmos', 'Dolby Atmos Edition'],
    ['hdtv', 'HDTV Edition'],
    ['directors-cut', 'directors-cut'],
    ['Final', 'Final'],
    ['constructor', 'constructor'],
  ])('%s', (word, label) => {
    expect(editionLabel(word)).toBe(label);
  });
});

describe('default parser list', () => {
  it('holds 16 content parsers switched on and 8 technical ones switched off', () => {
    const content = DEFAULT_EDITION_PARSERS.filter((p) => p.category === 'content');
    const technical = DEFAULT_EDITION_PARSERS.filter((p) => p.category === 'technical');
    expect([content.length, content.every((p) => p.enabled)]).toEqual([16, true]);
    expect([technical.length, technical.some((p) => p.enabled)]).toEqual([8, false]);
  });
});
