// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { inDiskForm, OnDiskFolders } from './onDisk';

const nfd = (text: string) => text.normalize('NFD');
const ROOTS = ['/music'];

describe('names as the disk writes them', () => {
  const artist = nfd('Björk Ensemble');
  const album = nfd('Sólstafir Nights');

  it.each([
    [
      'the file itself, when only the form differs',
      `/music/${artist}/${album}/01 - Dawn.flac`,
      'Björk Ensemble/Sólstafir Nights/01 - Dawn.flac',
      `${artist}/${album}/01 - Dawn.flac`,
    ],
    [
      'the folders the file lies in',
      `/music/${artist}/${album}/dawn.flac`,
      'Björk Ensemble/Sólstafir Nights/01 - Dawn.flac',
      `${artist}/${album}/01 - Dawn.flac`,
    ],
    [
      'only the leading folders that match',
      `/music/${artist}/Other/dawn.flac`,
      'Björk Ensemble/Sólstafir Nights/01 - Dawn.flac',
      `${artist}/Sólstafir Nights/01 - Dawn.flac`,
    ],
    [
      'a folder at another place is another folder',
      `/music/x/${artist}/dawn.flac`,
      'Björk Ensemble/01 - Dawn.flac',
      'Björk Ensemble/01 - Dawn.flac',
    ],
    [
      'a file outside the roots',
      `/elsewhere/${artist}/dawn.flac`,
      'Björk Ensemble/01 - Dawn.flac',
      'Björk Ensemble/01 - Dawn.flac',
    ],
  ])('%s', (_, file, proposed, expected) => {
    expect(inDiskForm(proposed, file, ROOTS)).toBe(expected);
  });

  it('takes the folders of the other loaded files into account', () => {
    const known = new OnDiskFolders();
    known.add(`/music/${artist}/${album}/01.flac`, ROOTS);
    known.add('/music/Plain/x.flac', ROOTS);
    expect(
      inDiskForm('Björk Ensemble/Sólstafir Nights/02 - Dusk.flac', '/music/Incoming/dusk.flac', ROOTS, known),
    ).toBe(`${artist}/${album}/02 - Dusk.flac`);
    expect(inDiskForm('Björk Ensemble/Sólstafir Nights/02.flac', '/music/Incoming/dusk.flac', ['/other'], known)).toBe(
      'Björk Ensemble/Sólstafir Nights/02.flac',
    );
  });
});
