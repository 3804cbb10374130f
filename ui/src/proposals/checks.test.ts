// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { stubBackend } from '../testing/proposalBackend';
import { settingsWith } from '../testing/proposalSettings';
import { checkFileName, checkFolderName, escapesLibrary, tidyFileName, tidyFolderName } from './checks';
import { titleText } from './common';

describe('checkFileName', () => {
  it.each([
    ['CON.mkv', { ok: false, reason: 'reserved-name', sanitised: 'CON.mkv' }],
    ['nul.mkv', { ok: false, reason: 'reserved-name', sanitised: 'nul.mkv' }],
    ['Lpt9.tar', { ok: false, reason: 'reserved-name', sanitised: 'Lpt9.tar' }],
    ['con.tar.mkv', { ok: true, sanitised: 'con.tar.mkv' }],
    ['COM10.mkv', { ok: true, sanitised: 'COM10.mkv' }],
    ['COM0.mkv', { ok: true, sanitised: 'COM0.mkv' }],
    // The backend appends "_file" to a bare reserved name.
    ['con', { ok: true, sanitised: 'con_file' }],
    ['Alien: Covenant.mkv', { ok: true, sanitised: 'Alien- Covenant.mkv' }],
    ['Title. . ', { ok: true, sanitised: 'Title' }],
  ])('%s', async (name, expected) => {
    expect(await checkFileName(name, settingsWith(), stubBackend())).toEqual(expected);
  });

  it('leaves reserved names alone when that check is off, never forbidden characters', async () => {
    const settings = settingsWith({
      general: { safety: { reservedNamesCheck: false } },
      misc: { characterReplacement: { wildcards: 'keep' } },
    });
    expect(await checkFileName('CON.mkv', settings, stubBackend())).toEqual({ ok: true, sanitised: 'CON.mkv' });
    expect(await checkFileName('Why?.mkv', settings, stubBackend())).toEqual({
      ok: false,
      reason: 'invalid-chars',
      sanitised: 'Why?.mkv',
    });
  });
});

describe('titleText', () => {
  it.each([
    ['- Static -', 'Static'],
    ['\u2014 Static \u2013', 'Static'],
    ['  Static . ', 'Static'],
    ['- - Static', 'Static'],
    // Separators joined to a word are the title's own, but for full stops in front, which would
    // hide the file, and the separators they leave.
    ['Monsters, Inc.', 'Monsters, Inc.'],
    ['Wait...', 'Wait...'],
    ['-ism', '-ism'],
    ['Two  Rivers', 'Two  Rivers'],
    ['...And Counting', 'And Counting'],
    ['.hack', 'hack'],
    ['- ...Or Else', 'Or Else'],
    ['... - Intro', 'Intro'],
    ['../../.config/x', 'config/x'],
    ['.._.config', 'config'],
    ['...Wait...', 'Wait...'],
    // Nothing but separators: dashes are left for the checks to judge, full stops go.
    ['-', '-'],
    [' - ', ' - '],
    ['...', ''],
    ['. . .', ''],
  ])('%j is %j', (title, text) => {
    expect(titleText(title)).toBe(text);
  });
});

describe('tidying names', () => {
  it.each([
    [' - Untitled Demo.ogg', 'Untitled Demo.ogg'],
    ['Artist - .mp3', 'Artist.mp3'],
    ['  Title  .mkv', 'Title.mkv'],
    ['Title -- .mkv', 'Title.mkv'],
    ['-Title-.mkv', '-Title-.mkv'],
    ['A - B.mkv', 'A - B.mkv'],
    // Nothing of the stem would be left: the name stays for the checks to judge.
    [' - .ogg', ' - .ogg'],
    // No name begins with a full stop; one left with nothing else is empty, which the row's
    // checks refuse.
    ['...And Counting (2012).mkv', 'And Counting (2012).mkv'],
    ['. - Intro.mp3', 'Intro.mp3'],
    [' .hidden.mkv', 'hidden.mkv'],
    ['Wait....mkv', 'Wait....mkv'],
    ['.mkv', ''],
    ['....mp3', ''],
    ['. - .mkv', ''],
  ])('file %j', (name, tidy) => {
    expect(tidyFileName(name)).toBe(tidy);
  });

  it.each([
    ['Dot Dot Dot...', 'Dot Dot Dot'],
    ['And Then. . -', 'And Then'],
    [' - Mix', 'Mix'],
    ['...', ''],
    // Leading full stops would hide the folder.
    ['..Intro', 'Intro'],
    ['...And Reels', 'And Reels'],
    ['. Intro', 'Intro'],
    ['.', ''],
  ])('folder %j', (name, tidy) => {
    expect(tidyFolderName(name)).toBe(tidy);
  });

  it('asks the backend about a folder name only when it holds something to clean', async () => {
    const backend = stubBackend();
    expect(await checkFolderName('Summer Mix: Vol. 2', settingsWith(), backend)).toEqual({
      ok: true,
      sanitised: 'Summer Mix- Vol. 2',
    });
    expect(await checkFolderName('Plain Folder', settingsWith(), backend)).toEqual({
      ok: true,
      sanitised: 'Plain Folder',
    });
    expect(await checkFolderName('aux', settingsWith(), backend)).toEqual({ ok: true, sanitised: 'aux_file' });
    expect(backend.calls.map((c) => c.cmd === 'sanitize_filename_cmd' && c.filename)).toEqual([
      'Summer Mix: Vol. 2',
      'aux',
    ]);
  });
});

describe('escapesLibrary', () => {
  it.each([
    ['Film (2010)/Film (2010).mkv', false],
    ['Film.mkv', false],
    ['..Film/...mkv', false],
    ['/Film.mkv', true],
    ['\\Film.mkv', true],
    ['Film//Film.mkv', true],
    ['Film/', true],
    ['', true],
    ['./Film.mkv', true],
    ['a/../../Film.mkv', true],
    ['a\\..\\Film.mkv', true],
    ['..', true],
  ])('%s', (path, escapes) => {
    expect(escapesLibrary(path)).toBe(escapes);
  });
});
