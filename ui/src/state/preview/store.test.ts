import { afterEach, describe, expect, it } from 'vitest';
import {
  resetTransport,
  type ApplyResult,
  type RenameOperation,
  type PlexLibraryDto,
  type PlexServerDto,
} from '../../ipc';
import { FIRST_GROUP, GROUP } from '../../proposals';
import { groupedBackend, sanitizeLikeBackend, stubBackend } from '../../testing/proposalBackend';
import { fakeBackend, memoryStorage, type Call } from '../../testing/mount';
import { DEFAULT_SETTINGS, SettingsStore } from '../settings';
import { PreviewStore, type PreviewDeps } from './store';

const server: PlexServerDto = { name: 'Den', address: 'http://127.0.0.1:32400', machineIdentifier: 'srv', owned: true };
const films: PlexLibraryDto = { key: '1', type: 'movie', title: 'Films', roots: ['/films'] };
const tv: PlexLibraryDto = { key: '2', type: 'show', title: 'TV', roots: ['/tv'] };
const MAPPINGS = {
  pathMappings: [
    { server_id: 'srv', plex_root: '/films', local_root: '/mnt/films' },
    { server_id: 'srv', plex_root: '/tv', local_root: '/mnt/tv' },
  ],
};

const movie = (ratingKey: string, title: string, year: number, file?: string) => ({
  ratingKey,
  title,
  year,
  ...(file ? { Media: [{ Part: [{ file }] }] } : {}),
});
const episode = (ratingKey: string, title: string, file: string) => ({
  ratingKey,
  title,
  Media: [{ Part: [{ file }] }],
});
const container = (Metadata: unknown[]) => ({ MediaContainer: { Metadata } });
const subtitle = (original_path: string) => ({
  operation_type: 'rename',
  original_path,
  new_path: original_path,
  backup_path: null,
  operation_id: 'subtitle_u',
});
const applied = (patch: Partial<ApplyResult> = {}): ApplyResult => ({
  success: true,
  operations_applied: 0,
  operations_failed: 0,
  rollback_log_path: '/logs/rollback_1.json',
  errors: [],
  ...patch,
});

type Answer = (call: Call) => unknown;

const FILMS = [
  movie('10', 'Lanternfall', 2010, '/films/Lanternfall/lanternfall.mkv'),
  movie('11', 'No File', 2001),
  movie('12', 'Quiet Harbour', 1999, '/films/Quiet/quiet.mkv'),
];

// The backend of one visit: fixed answers by command, each replaceable.
function backend(overrides: Record<string, Answer> = {}) {
  const answers: Record<string, Answer> = {
    get_settings: () => MAPPINGS,
    save_settings: () => null,
    fetch_library_content: () => container(FILMS),
    preview_video_renames: (c) => {
      const scope = (c.args.request as { scope: string[] }).scope;
      const subs = scope.flatMap((p) =>
        p.includes('lanternfall') ? [subtitle('/mnt/films/Lanternfall/lanternfall.en.srt')] : [],
      );
      return { video_operations: [], subtitle_operations: subs, warnings: [], blocking_errors: [] };
    },
    apply_video_renames: (c) => {
      const ops = (c.args.request as { operations: unknown[] }).operations;
      return applied({ operations_applied: ops.length });
    },
    ...overrides,
  };
  return fakeBackend((c) => {
    const answer = answers[c.cmd];
    if (!answer) throw `unexpected ${c.cmd}`;
    return answer(c);
  });
}

async function until(what: string, test: () => boolean, rounds = 200) {
  for (let i = 0; i < rounds; i++) {
    if (test()) return;
    await new Promise((r) => setTimeout(r, 0));
  }
  throw new Error(`never: ${what}`);
}

function visit(library: PlexLibraryDto, extra: Partial<PreviewDeps> = {}) {
  const settings = new SettingsStore(memoryStorage());
  const alerts: string[] = [];
  const store = new PreviewStore({
    server,
    serverId: 'srv',
    library,
    settings,
    token: () => 'tok',
    backend: stubBackend(),
    alert: (m) => alerts.push(m),
    debounceMs: 0,
    ...extra,
  });
  const idle = () =>
    until(
      'the screen to settle',
      () => !store.state.loading && !store.state.computing && !store.state.pending && !store.state.checking,
    );
  return { store, settings, alerts, idle };
}

const calls = (log: Call[], cmd: string) => log.filter((c) => c.cmd === cmd);

afterEach(() => resetTransport());

describe('rows of a big library', () => {
  it('shows each group of rows as it is done, first rows first, and ends with the same rows', async () => {
    const many = Array.from({ length: FIRST_GROUP + GROUP + 20 }, (_, i) =>
      movie(String(100 + i), `Film: ${i}`, 2000, `/films/Film ${i}/film.${i}.mkv`),
    );
    backend({ fetch_library_content: () => container(many) });
    // A backend that answers groups, each sanitiser answer held until released.
    const held: (() => void)[] = [];
    const grouped = groupedBackend({
      sanitizeMany: (names) =>
        new Promise((resolve) =>
          held.push(() =>
            resolve(names.map((n) => sanitizeLikeBackend(n, DEFAULT_SETTINGS.misc.characterReplacement))),
          ),
        ),
    });
    const { store, idle } = visit(films, { backend: grouped });
    const shown: number[] = [0];
    store.subscribe(() => {
      if (shown[shown.length - 1] !== store.state.rows.length) shown.push(store.state.rows.length);
    });
    store.start();
    for (let group = 0; group < 3; group++) {
      await until('a group to wait', () => held.length > 0);
      held.shift()!();
    }
    await idle();
    expect(shown).toEqual([0, FIRST_GROUP, FIRST_GROUP + GROUP, many.length]);
    const rows = store.state.rows;
    expect(rows[5]).toMatchObject({ id: '105', proposed: 'Film 5/Film- 5 (2000).mkv' });

    // A recompute shows its new rows over the old ones of the same items, never fewer rows.
    const alone = visit(films);
    alone.store.start();
    await alone.idle();
    expect(rows).toEqual(alone.store.state.rows);
    shown.splice(0, shown.length, many.length);
    store.setTemplate('{title}{ext}');
    for (let group = 0; group < 3; group++) {
      await until('a group to wait', () => held.length > 0);
      expect(store.state.rows).toHaveLength(many.length);
      held.shift()!();
    }
    await idle();
    expect(shown).toEqual([many.length]);
    expect(store.state.rows[5].proposed).toBe('Film 5/Film- 5.mkv');
  });
});

describe('loading and computing the rows', () => {
  it('loads a movie page, skips entries without a file and hangs the subtitles under their video', async () => {
    const log = backend();
    const { store, idle } = visit(films);
    store.start();
    await idle();
    const s = store.state;
    expect(s.localFolder).toBe('/mnt/films');
    expect(s.rows.map((r) => [r.id, r.proposed])).toEqual([
      ['10', 'Lanternfall/Lanternfall (2010).mkv'],
      ['12', 'Quiet/Quiet Harbour (1999).mkv'],
    ]);
    expect(s.rows[0].metadata).toMatchObject({ type: 'movie', title: 'Lanternfall' });
    expect(s.rows[0].subtitleOperations).toEqual([
      {
        originalPath: '/mnt/films/Lanternfall/lanternfall.en.srt',
        proposedPath: 'Lanternfall/Lanternfall (2010).en.srt',
        operationType: 'rename',
      },
    ]);
    expect(calls(log, 'fetch_library_content')[0].args).toEqual({
      server: server.address,
      libraryKey: '1',
      token: 'tok',
      start: 0,
      size: 200,
    });
    const lookup = calls(log, 'preview_video_renames');
    expect(lookup).toHaveLength(1);
    expect(lookup[0].args.request).toMatchObject({
      library_id: '1',
      scope: ['/films/Lanternfall/lanternfall.mkv', '/films/Quiet/quiet.mkv'],
      server_id: 'srv',
      settings: { templates: { movie: '{title}[ ({year})]{ext}' } },
    });
    expect(s.notice).toBeNull();
  });

  it("continues Load more from the server offset, looks up the added rows' subtitles, and drops them on a recompute", async () => {
    const pages: Record<number, unknown[]> = {
      0: FILMS,
      3: [movie('13', 'Tidewater', 2005, '/films/Tide/tidewater.mkv')],
    };
    const log = backend({
      fetch_library_content: (c) => container(pages[c.args.start as number] ?? []),
      preview_video_renames: (c) => {
        const scope = (c.args.request as { scope: string[] }).scope;
        const subs = scope.includes('/films/Tide/tidewater.mkv')
          ? [subtitle('/mnt/films/Tide/tidewater.fr.srt')]
          : [subtitle('/mnt/films/Lanternfall/lanternfall.en.srt')];
        return { video_operations: [], subtitle_operations: subs, warnings: [], blocking_errors: [] };
      },
    });
    const { store, settings, idle } = visit(films);
    store.start();
    await idle();
    await store.loadMore();
    expect(calls(log, 'fetch_library_content').map((c) => c.args.start)).toEqual([0, 3]);
    expect(calls(log, 'preview_video_renames').map((c) => (c.args.request as { scope: string[] }).scope)).toEqual([
      ['/films/Lanternfall/lanternfall.mkv', '/films/Quiet/quiet.mkv'],
      ['/films/Tide/tidewater.mkv'],
    ]);
    expect(store.state.rows.map((r) => r.id)).toEqual(['10', '12', '13']);
    expect(store.state.rows[2].subtitleOperations?.[0].proposedPath).toBe('Tide/Tidewater (2005).fr.srt');

    settings.update({ ...settings.settings, templates: { ...settings.settings.templates, movie: '{title}{ext}' } });
    expect(store.view.proceedDisabled).toBe(true);
    await idle();
    expect(store.state.rows.map((r) => [r.id, r.proposed])).toEqual([
      ['10', 'Lanternfall/Lanternfall.mkv'],
      ['12', 'Quiet/Quiet Harbour.mkv'],
    ]);
    // The first page's subtitles are attached again without asking the engine again.
    expect(store.state.rows[0].subtitleOperations?.[0].proposedPath).toBe('Lanternfall/Lanternfall.en.srt');
    expect(calls(log, 'preview_video_renames')).toHaveLength(2);
    await store.loadMore();
    expect(calls(log, 'fetch_library_content').map((c) => c.args.start)).toEqual([0, 3, 3]);
  });

  it('shows a row the server still lists under the name a batch changed as renamed on disk, with nothing to send', async () => {
    const targets: string[][] = [];
    const log = backend({
      preview_video_renames: (c) => {
        const scope = (c.args.request as { scope: string[] }).scope;
        if (scope[0].startsWith('/mnt/')) targets.push(scope);
        // Both files are gone from where the server says; only Lanternfall's proposal is there.
        const gone = scope.filter((p) => p.startsWith('/films/') || p.includes('Quiet Harbour'));
        return {
          video_operations: [],
          subtitle_operations: [],
          warnings: [],
          blocking_errors: [],
          missing_paths: gone,
        };
      },
    });
    const { store, settings, idle } = visit(films);
    store.start();
    await idle();
    const [lantern, quiet] = store.state.rows;
    expect(targets).toEqual([
      ['/mnt/films/Lanternfall/Lanternfall (2010).mkv', '/mnt/films/Quiet/Quiet Harbour (1999).mkv'],
    ]);
    expect(store.view.marks.get(lantern)).toEqual({ kind: 'renamed' });
    // A file gone with its target not there either is left as it is (the engine will say so).
    expect(store.view.marks.has(quiet)).toBe(false);
    store.togglePage();
    expect([...store.state.selection]).toEqual(['12']);
    expect(store.view.pageAllSelected).toBe(true);
    store.toggleRow(lantern);
    expect([...store.state.selection]).toEqual(['12']);
    await store.proceed();
    const sent = calls(log, 'apply_video_renames')[0].args.request as { operations: { operation_id: string }[] };
    expect(sent.operations.map((op) => op.operation_id)).toEqual(['video_12']);

    // Other proposals are other targets, each asked about once.
    settings.update({ ...settings.settings, templates: { ...settings.settings.templates, movie: '{title}{ext}' } });
    await idle();
    expect(targets.slice(1)).toEqual([
      ['/mnt/films/Lanternfall/Lanternfall.mkv', '/mnt/films/Quiet/Quiet Harbour.mkv'],
    ]);
    expect(store.view.marks.get(store.state.rows[0])).toEqual({ kind: 'renamed' });
    settings.update({
      ...settings.settings,
      templates: { ...settings.settings.templates, movie: '{title}[ ({year})]{ext}' },
    });
    await idle();
    expect(targets).toHaveLength(2);
  });

  it('asks about the targets of the page shown only, and holds Proceed back meanwhile', async () => {
    const many = Array.from({ length: 30 }, (_, i) =>
      movie(`${i + 1}`, `Film ${i + 1}`, 2000, `/films/F${i + 1}/f.mkv`),
    );
    const asked: number[] = [];
    let release: (() => void) | null = null;
    backend({
      fetch_library_content: () => container(many),
      preview_video_renames: (c) => {
        const scope = (c.args.request as { scope: string[] }).scope;
        const answer = { video_operations: [], subtitle_operations: [], missing_paths: scope };
        if (!scope[0].startsWith('/mnt/')) return answer;
        asked.push(scope.length);
        return new Promise((resolve) => (release = () => resolve(answer)));
      },
    });
    const { store, idle } = visit(films);
    store.start();
    await until('the first question', () => release !== null);
    expect(store.view.proceedDisabled).toBe(true);
    release!();
    await idle();
    expect(asked).toEqual([25]);
    expect(store.view.proceedDisabled).toBe(false);
    release = null;
    store.setPage(2);
    await until('the second question', () => release !== null);
    release!();
    await idle();
    store.setPage(1);
    await idle();
    expect(asked).toEqual([25, 5]);
  });

  it('marks nothing renamed when the engine does not tell or the targets cannot be looked at', async () => {
    for (const second of [() => Promise.reject('busy'), () => ({ video_operations: [], subtitle_operations: [] })]) {
      let n = 0;
      backend({
        preview_video_renames: (c) =>
          ++n === 1
            ? {
                video_operations: [],
                subtitle_operations: [],
                missing_paths: (c.args.request as { scope: string[] }).scope,
              }
            : second(),
      });
      const { store, idle } = visit(films);
      store.start();
      await idle();
      expect(n).toBe(2);
      expect(store.state.rows.filter((row) => store.view.marks.has(row))).toEqual([]);
      store.dispose();
      resetTransport();
    }
  });

  it('says so in one line when the subtitles could not be looked up', async () => {
    backend({ preview_video_renames: () => Promise.reject('preview_video_renames is not built yet') });
    const { store, idle } = visit(films);
    store.start();
    await idle();
    expect(store.state.rows).toHaveLength(2);
    expect(store.state.rows.every((r) => r.subtitleOperations === undefined)).toBe(true);
    expect(store.state.notice).toBe('Subtitles were not looked up: preview_video_renames is not built yet');
  });

  const cases: Array<[string, PlexLibraryDto, Record<string, Answer>, string | null]> = [
    ['an unsupported type', { ...films, type: 'photo' }, {}, 'Unsupported library type: photo'],
    ['a plain-text answer', films, { fetch_library_content: () => 'oops' }, null],
    ['a failed read', films, { fetch_library_content: () => Promise.reject('HTTP 500: boom') }, 'HTTP 500: boom'],
  ];
  it.each(cases)('shows %s as its error with no rows', async (_what, library, overrides, error) => {
    backend(overrides);
    const { store, idle } = visit(library);
    store.start();
    await idle();
    expect(store.state.rows).toEqual([]);
    expect(store.state.error).toBe(error);
  });

  it('keeps the rows when a reload fails', async () => {
    let fail = false;
    backend({ fetch_library_content: () => (fail ? Promise.reject('gone') : container(FILMS)) });
    const { store, idle } = visit(films);
    store.start();
    await idle();
    fail = true;
    await store.reload();
    await idle();
    expect(store.state.rows).toHaveLength(2);
    expect(store.state.error).toBe('gone');
  });

  it("loads the handed-over show's episodes, selects season 1 and filters by season", async () => {
    const log = backend({
      fetch_show_episodes: () =>
        container([
          episode('1', 'Pilot', '/tv/Harbour/Season 1/Harbour S01E01.mkv'),
          episode('2', 'Return', '/tv/Harbour/Season 2/Harbour S02E01.mkv'),
          episode('3', 'Odd', '/tv/Harbour/odd.mkv'),
        ]),
      preview_video_renames: () => ({
        video_operations: [],
        subtitle_operations: [],
        warnings: [],
        blocking_errors: [],
      }),
    });
    let taken = 0;
    const { store, idle } = visit(tv, { show: { ratingKey: '77', title: 'Harbour' }, showTaken: () => taken++ });
    store.start();
    await idle();
    expect(calls(log, 'fetch_show_episodes')[0].args).toEqual({
      server: server.address,
      showRatingKey: '77',
      token: 'tok',
      start: 0,
      size: 200,
    });
    expect(taken).toBe(1);
    expect(store.state.availableSeasons).toEqual([1, 2]);
    expect(store.state.season).toBe(1);
    expect(store.view.displayed.map((r) => r.id)).toEqual(['1']);
    store.setSeason('all');
    expect(store.view.displayed.map((r) => r.id)).toEqual(['1', '2', '3']);
    expect(store.state.rows[0].metadata).toMatchObject({ showTitle: 'Harbour', season: 1, index: 1 });
  });

  it('shows every episode with one known season: without a season 1 nothing is chosen for the user', async () => {
    backend({
      fetch_show_episodes: () =>
        container([
          episode('2', 'Return', '/tv/Harbour/Season 2/Harbour S02E01.mkv'),
          episode('3', 'Odd', '/tv/Harbour/odd.mkv'),
        ]),
      preview_video_renames: () => ({
        video_operations: [],
        subtitle_operations: [],
        warnings: [],
        blocking_errors: [],
      }),
    });
    const { store, idle } = visit(tv, { show: { ratingKey: '77', title: 'Harbour' } });
    store.start();
    await idle();
    expect(store.state.availableSeasons).toEqual([2]);
    expect(store.state.season).toBeNull();
    expect(store.view.displayed.map((r) => r.id)).toEqual(['2', '3']);
    // No picker is offered for one season, so no choice left over from before may hide episodes.
    store.setSeason(1);
    expect(store.view.displayed.map((r) => r.id)).toEqual(['2', '3']);
  });

  it('keeps the rows and the selection through a settings change that alters no proposal', async () => {
    const log = backend();
    const { store, settings, idle } = visit(films);
    store.start();
    await idle();
    const rows = store.state.rows;
    store.togglePage();
    const lookups = calls(log, 'preview_video_renames').length;
    for (const general of [
      { theme: 'light' as const },
      { authPersistence: 'none' as const },
      { pagination: { ...settings.settings.general.pagination, defaultShowLimit: 50 } },
    ]) {
      settings.update({ ...settings.settings, general: { ...settings.settings.general, ...general } });
      expect(store.state.pending).toBe(false);
      await idle();
      expect(store.state.rows).toBe(rows);
      expect([...store.state.selection]).toEqual(['10', '12']);
    }
    expect(calls(log, 'preview_video_renames')).toHaveLength(lookups);
    // One that may alter a proposal computes the rows again and clears the selection.
    settings.update({
      ...settings.settings,
      general: {
        ...settings.settings.general,
        safety: { ...settings.settings.general.safety, pathLengthCheck: false },
      },
    });
    expect(store.state.pending).toBe(true);
    await idle();
    expect(store.state.rows).not.toBe(rows);
    expect(store.state.selection.size).toBe(0);
  });

  it('drops a computation that newer settings overtook', async () => {
    const gates: Array<() => void> = [];
    backend();
    const slow = stubBackend({
      sanitize: (name) => new Promise<string>((resolve) => gates.push(() => resolve(name))),
    });
    const { store, settings, idle } = visit(films, { backend: slow });
    store.start();
    await until('the first sanitiser calls', () => gates.length > 0);
    settings.update({ ...settings.settings, templates: { ...settings.settings.templates, movie: '{title} NEW{ext}' } });
    for (let i = 0; i < 50 && !(!store.state.computing && !store.state.pending); i++) {
      while (gates.length) gates.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await idle();
    expect(store.state.rows.map((r) => r.proposed)).toEqual([
      'Lanternfall/Lanternfall NEW.mkv',
      'Quiet/Quiet Harbour NEW.mkv',
    ]);
  });
});

describe('applying, cleaning up and undoing', () => {
  async function loaded(overrides: Record<string, Answer> = {}) {
    const log = backend(overrides);
    const v = visit(films);
    v.store.start();
    await v.idle();
    return { log, ...v };
  }

  it('sends the selected page rows with their subtitles, then marks them sent', async () => {
    const { log, store, alerts } = await loaded();
    await store.proceed();
    expect(alerts).toEqual(['No items are selected to rename. Toggle at least one row on this page and try again.']);
    store.togglePage();
    expect(store.view.pageAllSelected).toBe(true);
    await store.proceed();
    const sent = calls(log, 'apply_video_renames')[0].args.request as Record<string, unknown>;
    expect(sent.server_id).toBe('srv');
    expect(sent._settings).toMatchObject({ templates: { movie: '{title}[ ({year})]{ext}' } });
    expect(sent.operations).toEqual([
      {
        operation_type: 'rename',
        original_path: '/films/Lanternfall/lanternfall.mkv',
        new_path: 'Lanternfall/Lanternfall (2010).mkv',
        backup_path: null,
        operation_id: 'video_10',
      },
      {
        operation_type: 'rename',
        original_path: '/mnt/films/Lanternfall/lanternfall.en.srt',
        new_path: 'Lanternfall/Lanternfall (2010).en.srt',
        backup_path: null,
        operation_id: 'subtitle_10_1',
      },
      {
        operation_type: 'rename',
        original_path: '/films/Quiet/quiet.mkv',
        new_path: 'Quiet/Quiet Harbour (1999).mkv',
        backup_path: null,
        operation_id: 'video_12',
      },
    ]);
    expect(store.state.summary).toMatchObject({
      operationsApplied: 3,
      operationsFailed: 0,
      rollbackLogPath: '/logs/rollback_1.json',
      leftOut: 0,
    });
    expect(store.state.loading).toBe(false);
    // Nothing can be sent twice: the rows are deselected and cannot be selected again.
    expect(store.state.selection.size).toBe(0);
    store.togglePage();
    store.toggleRow(store.state.rows[0]);
    expect(store.state.selection.size).toBe(0);
    alerts.length = 0;
    await store.proceed();
    expect(alerts).toEqual(['No items are selected to rename. Toggle at least one row on this page and try again.']);
    expect(calls(log, 'apply_video_renames')).toHaveLength(1);
    // A reload clears the marks.
    await store.reload();
    await until('the reload', () => !store.state.loading && !store.state.computing);
    expect(store.state.sent.size).toBe(0);
  });

  it('reports a partly failed batch with the first five errors and still shows the summary', async () => {
    const errors = ['e1', 'e2', 'e3', 'e4', 'e5', 'e6', 'e7'];
    const { store, alerts } = await loaded({
      apply_video_renames: () => applied({ success: false, operations_applied: 1, operations_failed: 7, errors }),
    });
    store.togglePage();
    await store.proceed();
    expect(alerts).toEqual([
      [
        'Applied 1 operations, but 7 failed.',
        '',
        'Rollback log saved to: /logs/rollback_1.json',
        '',
        'Error details:',
        'e1',
        'e2',
        'e3',
        'e4',
        'e5',
        '... and 2 more errors',
        '',
        'Check console (F12) for complete error details.',
      ].join('\n'),
    ]);
    expect(store.state.summary?.operationsFailed).toBe(7);
  });

  it('says that a batch which moved nothing kept no rollback log', async () => {
    const { store, alerts } = await loaded({
      apply_video_renames: () =>
        applied({ success: false, operations_applied: 0, operations_failed: 1, rollback_log_path: '', errors: ['e1'] }),
    });
    store.togglePage();
    await store.proceed();
    expect(alerts[0].split('\n').slice(0, 3)).toEqual([
      'Applied 0 operations, but 1 failed.',
      '',
      'No rollback log was kept: no file was moved.',
    ]);
    expect(store.state.summary?.rollbackLogPath).toBe('');
  });

  it('never says a rollback log was saved when the finished log could not be written', async () => {
    const full = 'Failed to write rollback log: No space left on device (os error 28)';
    const notSaved = [
      'The rollback log could not be saved to: /logs/rollback_1.json',
      'This batch can still be undone with "↶ Undo".',
    ];
    const saved = ['Rollback log saved to: /logs/rollback_1.json'];
    const cases: { what: string; answer: Partial<ApplyResult>; log: string[] }[] = [
      { what: 'every file moved', answer: { operations_applied: 16, errors: [full] }, log: notSaved },
      {
        what: 'one operation failed besides',
        answer: {
          operations_applied: 1,
          operations_failed: 1,
          errors: ['Failed to rename /a to /b: File exists (os error 17)', full],
        },
        log: notSaved,
      },
      // The journal could not record an operation, which then did not run: the log was written.
      {
        what: 'an operation the log could not record',
        answer: { operations_applied: 1, operations_failed: 1, errors: [full] },
        log: saved,
      },
      {
        what: 'nothing moved',
        answer: { operations_failed: 2, rollback_log_path: '', errors: [full, full, full] },
        log: ['No rollback log was kept: no file was moved.'],
      },
    ];
    for (const c of cases) {
      const { store, alerts } = await loaded({ apply_video_renames: () => applied({ success: false, ...c.answer }) });
      store.togglePage();
      await store.proceed();
      const lines = alerts[0].split('\n');
      const failed = c.answer.operations_failed ?? 0;
      expect(lines.slice(0, 2 + c.log.length), c.what).toEqual([
        `Applied ${c.answer.operations_applied ?? 0} operations, but ${failed} failed.`,
        '',
        ...c.log,
      ]);
      expect(lines.slice(2 + c.log.length, 4 + c.log.length), c.what).toEqual(['', 'Error details:']);
      // The summary that follows does not name the log as kept either.
      expect(store.state.summary?.logNotSaved ?? false, c.what).toBe(c.log === notSaved);
    }
  });

  it('shows a rejected batch as a message, with no summary and the selection kept', async () => {
    const { store, alerts } = await loaded({
      apply_video_renames: () => Promise.reject('Failed to resolve original path: /x.mkv'),
    });
    store.togglePage();
    await store.proceed();
    expect(alerts).toEqual(['Failed to apply renames: Failed to resolve original path: /x.mkv']);
    expect(store.state.summary).toBeNull();
    expect(store.state.selection.size).toBe(2);
    expect(store.state.sent.size).toBe(0);
  });

  it('sends only the current page, while a selected red row on another page holds Proceed back', async () => {
    const many = Array.from({ length: 12 }, (_, i) =>
      movie(`${i + 1}`, `Film ${i + 1}`, 2000, `/films/F${i + 1}/f.mkv`),
    );
    // The twelfth proposal is too long to apply.
    many[11] = movie('12', 'X'.repeat(300), 2000, '/films/F12/f.mkv');
    const { log, store } = await loaded({ fetch_library_content: () => container(many) });
    store.setPageSize(10);
    store.skipReds();
    expect(store.state.selection.size).toBe(11);
    store.setPage(2);
    store.toggleRow(store.view.pageRows[1]);
    expect(store.view.redCheck).toBe(true);
    expect(store.view.proceedDisabled).toBe(true);
    store.toggleRow(store.view.pageRows[1]);
    store.setPage(1);
    await store.proceed();
    const ops = (calls(log, 'apply_video_renames')[0].args.request as { operations: { operation_id: string }[] })
      .operations;
    expect(ops.map((op) => op.operation_id)).toEqual(Array.from({ length: 10 }, (_, i) => `video_${i + 1}`));
  });

  it('marks rows already named, never selects them, and tells what Proceed sends', async () => {
    const films = [
      movie('1', 'Done', 2000, '/films/Done/Done (2000).mkv'),
      movie('2', 'Moves', 2001, '/films/M/m.mkv'),
      // Named as proposed, but its subtitle is not (a doubled dot before its tag goes): the row
      // still has something to send.
      movie('6', 'Kept', 2003, '/films/Kept/Kept (2003).mkv'),
      ...Array.from({ length: 3 }, (_, i) => movie(`${i + 3}`, `Film ${i + 3}`, 2000, `/films/F${i + 3}/f.mkv`)),
    ];
    const { log, store } = await loaded({
      fetch_library_content: () => container(films),
      preview_video_renames: () => ({
        video_operations: [],
        subtitle_operations: [subtitle('/mnt/films/Kept/Kept (2003)..en.srt')],
        warnings: [],
        blocking_errors: [],
      }),
    });
    store.setPageSize(10);
    const [done, , kept] = store.state.rows;
    expect(store.view.marks.get(done)).toEqual({ kind: 'named' });
    expect(store.view.marks.has(kept)).toBe(false);
    expect(store.state.rows.filter((row) => store.view.marks.has(row))).toEqual([done]);
    store.toggleRow(done);
    expect(store.state.selection.size).toBe(0);
    expect(store.view.proceedCounts).toBeNull();

    store.skipReds();
    expect([...store.state.selection]).toEqual(['2', '6', '3', '4', '5']);
    expect(store.view.proceedCounts).toEqual({
      videos: 4,
      subtitles: 1,
      alreadyRight: 1,
      leftOut: 0,
      otherPages: 0,
      hidden: 0,
    });
    // The page switch is on with every row that can be selected selected, and off again.
    expect(store.view.pageAllSelected).toBe(true);
    store.setStatusFilter('warning');
    expect(store.view.proceedCounts).toMatchObject({ videos: 0, otherPages: 0, hidden: 5 });
    store.setStatusFilter('all');
    await store.proceed();
    const ops = (calls(log, 'apply_video_renames')[0].args.request as { operations: { operation_id: string }[] })
      .operations;
    expect(ops.map((op) => op.operation_id)).toEqual(['video_2', 'subtitle_6_1', 'video_3', 'video_4', 'video_5']);
    expect(store.state.summary).toMatchObject({ operationsApplied: 5, alreadyRight: 1 });
    // Nothing is left switched on: the rows sent are deselected, the named one never was.
    expect(store.state.selection.size).toBe(0);
  });

  it('sends an episode whose number nothing gives only when its own switch is on, and counts it only then', async () => {
    const log = backend({
      fetch_show_episodes: () =>
        container([
          episode('1', 'Pilot', '/tv/Harbour/Season 1/Harbour S01E01.mkv'),
          episode('9', 'A Distant Citadel', '/tv/Harbour/Season 1/Harbour - Bonus.mkv'),
          episode('2', 'Return', '/tv/Harbour/Season 1/Harbour S01E02.mkv'),
        ]),
    });
    const { store, idle } = visit(tv, { show: { ratingKey: '77', title: 'Harbour' } });
    store.start();
    await idle();
    const guessed = store.state.rows[1];
    expect(guessed).toMatchObject({ id: '9', status: 'warning', flags: ['unknown-episode-number'] });
    const sentIds = async () => {
      const before = calls(log, 'apply_video_renames').length;
      await store.proceed();
      const made = calls(log, 'apply_video_renames').slice(before);
      return made
        .flatMap((c) => (c.args.request as { operations: { operation_id: string }[] }).operations)
        .map((op) => op.operation_id);
    };

    store.togglePage();
    expect([...store.state.selection]).toEqual(['1', '2']);
    expect(store.view.pageAllSelected).toBe(true);
    expect(store.view.proceedCounts).toMatchObject({ videos: 2 });
    store.togglePage();
    store.skipReds();
    expect([...store.state.selection]).toEqual(['1', '2']);
    expect(store.view.proceedCounts).toMatchObject({ videos: 2 });
    expect(await sentIds()).toEqual(['video_1', 'video_2']);

    // Picked by hand, it goes; the batch before took the others.
    store.toggleRow(guessed);
    expect(store.view.proceedCounts).toMatchObject({ videos: 1 });
    expect(await sentIds()).toEqual(['video_9']);
  });

  // The engine counts its failures and lists their errors, in batch order, without saying which
  // operation each was: a failed row gets its own error and stays selectable.
  it.each([
    {
      what: 'every operation failed',
      result: { success: false, operations_applied: 0, operations_failed: 3, errors: ['e-a', 'e-b', 'e-c'] },
      gone: null,
      sent: [] as string[],
      failed: [
        ['10', 'e-a'],
        ['12', 'e-c'],
      ],
    },
    {
      // Lanternfall and its subtitle moved; Quiet did not: the files tell which.
      what: 'some went through, the files tell which',
      result: {
        success: false,
        operations_applied: 2,
        operations_failed: 1,
        errors: ['Source file does not exist: q'],
      },
      gone: [
        '/films/Lanternfall/lanternfall.mkv',
        '/mnt/films/Lanternfall/lanternfall.en.srt',
        '/films/Quiet/quiet.mkv',
        '/mnt/films/Quiet/Quiet Harbour (1999).mkv',
      ],
      sent: ['10'],
      failed: [['12', 'Source file does not exist: q']],
    },
    {
      // The look at the files failed: the error that names a file tells.
      what: 'some went through, the errors tell which',
      result: {
        success: false,
        operations_applied: 2,
        operations_failed: 1,
        errors: [
          'Failed to rename /mnt/films/Quiet/quiet.mkv to /mnt/films/Quiet/Quiet Harbour (1999).mkv: File exists (os error 17)',
        ],
      },
      gone: 'unknown',
      sent: ['10'],
      failed: [
        [
          '12',
          'Failed to rename /mnt/films/Quiet/quiet.mkv to /mnt/films/Quiet/Quiet Harbour (1999).mkv: File exists (os error 17)',
        ],
      ],
    },
  ])('marks the rows of a batch failed or sent: $what', async ({ result, gone, sent, failed }) => {
    let lookups = 0;
    const { log, store } = await loaded({
      apply_video_renames: () => applied(result),
      preview_video_renames: (c) => {
        lookups++;
        if (lookups > 1 && gone === 'unknown') return Promise.reject('busy');
        const scope = (c.args.request as { scope: string[] }).scope;
        const subs =
          scope.includes('/films/Lanternfall/lanternfall.mkv') && lookups === 1
            ? [subtitle('/mnt/films/Lanternfall/lanternfall.en.srt')]
            : [];
        return {
          video_operations: [],
          subtitle_operations: subs,
          warnings: [],
          blocking_errors: [],
          missing_paths: lookups > 1 && Array.isArray(gone) ? scope.filter((p) => gone.includes(p)) : [],
        };
      },
    });
    store.togglePage();
    await store.proceed();
    expect([...store.state.sent]).toEqual(sent);
    expect([...store.state.failed]).toEqual(failed);
    // Failed rows stay selected and can be sent again; sent rows cannot.
    expect([...store.state.selection]).toEqual(failed.map(([id]) => id));
    const [lantern, quiet] = store.state.rows;
    for (const [id, error] of failed) {
      const row = id === '10' ? lantern : quiet;
      expect(store.view.marks.get(row)).toEqual({ kind: 'failed', error });
    }
    const looked = calls(log, 'preview_video_renames').slice(1);
    if (result.operations_applied > 0) {
      expect((looked[0].args.request as { scope: string[] }).scope).toEqual([
        '/films/Lanternfall/lanternfall.mkv',
        '/mnt/films/Lanternfall/Lanternfall (2010).mkv',
        '/mnt/films/Lanternfall/lanternfall.en.srt',
        '/mnt/films/Lanternfall/Lanternfall (2010).en.srt',
        '/films/Quiet/quiet.mkv',
        '/mnt/films/Quiet/Quiet Harbour (1999).mkv',
      ]);
    } else {
      expect(looked).toHaveLength(0);
    }
    const before = calls(log, 'apply_video_renames').length;
    await store.proceed();
    const again = calls(log, 'apply_video_renames');
    expect(again).toHaveLength(before + 1);
    expect((again.at(-1)!.args.request as { operations: { operation_id: string }[] }).operations[0].operation_id).toBe(
      `video_${failed[0][0]}`,
    );
  });

  it('cleans up from every rename of the batch and reports at most three errors', async () => {
    const cleanup: Answer[] = [
      () => ({ removed_directories: ['/mnt/films/Quiet'], errors: [] }),
      () => Promise.reject('Failed to get settings: gone'),
    ];
    const { log, store } = await loaded({
      apply_video_renames: () => applied({ success: false, operations_applied: 1, operations_failed: 2 }),
      cleanup_empty_folders: (c) => cleanup.shift()!(c),
    });
    store.togglePage();
    await store.proceed();
    await store.removeEmptyFolders();
    expect(calls(log, 'cleanup_empty_folders')[0].args.request).toEqual({
      server_id: 'srv',
      original_paths: [
        '/films/Lanternfall/lanternfall.mkv',
        '/mnt/films/Lanternfall/lanternfall.en.srt',
        '/films/Quiet/quiet.mkv',
      ],
    });
    expect(store.state.cleanup).toEqual({ removed: ['/mnt/films/Quiet'], errors: [] });
    await store.removeEmptyFolders();
    expect(store.state.cleanup).toEqual({ removed: [], errors: ['Failed to get settings: gone'] });
    store.closeSummary();
    expect(store.state.summary).toBeNull();
    expect(store.state.cleanup).toBeNull();
  });

  it.each([
    ['a full undo reloads', () => applied({ operations_applied: 4 }), ['Successfully undid 4 operations.'], 2],
    [
      'an undo that moved nothing says so',
      () => applied({ operations_applied: 0 }),
      ['Nothing was undone: no file of the newest batch needed moving back.'],
      2,
    ],
    [
      'a partial undo keeps the rows',
      () =>
        applied({
          success: false,
          operations_applied: 1,
          operations_failed: 1,
          rollback_log_path: '/logs/r.json',
          errors: ['Failed to undo rename a'],
        }),
      [
        'Undid 1 operations, but 1 failed.\n\nRollback log saved to: /logs/r.json\n\nError details:\nFailed to undo rename a\n\nCheck console (F12) for complete error details.',
      ],
      1,
    ],
    // Seven entries refused, for their files and for today's folders: what becomes of them is told
    // before the first five errors, not among the ones left unshown.
    [
      'an undo that refused many entries says where they went',
      () =>
        applied({
          success: false,
          operations_applied: 3,
          operations_failed: 7,
          rollback_log_path: '/logs/r.json',
          errors: [
            ...[1, 2, 3, 4, 5, 6].map(
              (n) => `Failed to undo rename /n${n} to /o${n}: /n${n} is outside every mapped folder`,
            ),
            'Failed to undo rename /n7 to /o7: the file is at neither of its paths, deleted or moved away since the batch',
            'Set aside the 1 refused entry of this batch in /logs/refused_r.json: its files stay as they are, and the next undo tries the other failed entries again',
            "Kept the 6 entries refused for the mapped folders in this batch's log, as their folders may come back (a share mounted again, a mapping put back): the next undo tries them again",
          ],
        }),
      [
        [
          'Undid 3 operations, but 7 failed.',
          '',
          'Rollback log saved to: /logs/r.json',
          '',
          'Set aside the 1 refused entry of this batch in /logs/refused_r.json: its files stay as they are, and the next undo tries the other failed entries again',
          "Kept the 6 entries refused for the mapped folders in this batch's log, as their folders may come back (a share mounted again, a mapping put back): the next undo tries them again",
          '',
          'Error details:',
          ...[1, 2, 3, 4, 5].map(
            (n) => `Failed to undo rename /n${n} to /o${n}: /n${n} is outside every mapped folder`,
          ),
          '... and 2 more errors',
          '',
          'Check console (F12) for complete error details.',
        ].join('\n'),
      ],
      1,
    ],
    [
      'a rejected undo keeps the rows',
      () => Promise.reject('Failed to read rollback log: Permission denied (os error 13)'),
      ['Failed to undo renames: Failed to read rollback log: Permission denied (os error 13)'],
      1,
    ],
    // A second undo after the last batch was undone: nothing failed, there is nothing left.
    ['nothing left to undo', () => Promise.reject('No rollback logs found'), ['Nothing to undo: no batch is kept.'], 1],
  ] as const)('undo: %s', async (_what, answer, messages, reads) => {
    const { log, store, alerts } = await loaded({ undo_last_rename: answer as Answer });
    store.askUndo();
    expect(store.state.confirmingUndo).toBe(true);
    await store.undo();
    expect(store.state.confirmingUndo).toBe(false);
    await until('the end', () => !store.state.loading && !store.state.computing);
    expect(alerts).toEqual(messages);
    expect(calls(log, 'fetch_library_content')).toHaveLength(reads);
  });

  it('exports the snapshot of what is shown', async () => {
    const { log, store, alerts } = await loaded({ export_preview_snapshot: () => '/logs/preview_snapshot_1.json' });
    await store.exportSnapshot();
    expect(alerts).toEqual(['Preview snapshot saved.\n\nPath: /logs/preview_snapshot_1.json']);
    const snapshot = calls(log, 'export_preview_snapshot')[0].args.snapshot as Record<string, any>;
    expect(Object.keys(snapshot.settings.general).sort()).toEqual(['conflictHandling', 'encoding', 'safety']);
    expect(snapshot).toMatchObject({
      server: { name: 'Den', address: server.address },
      library: { key: '1', title: 'Films', type: 'movie' },
      currentShow: null,
      page: 1,
      pageSize: 25,
      statusFilter: 'all',
      searchQuery: '',
      selectedSeason: null,
      availableSeasons: [],
      preview: { total_rows: 2 },
    });
    expect(snapshot.preview.rows[0]).toEqual({
      id: '10',
      kind: 'movie',
      status: 'good',
      flags: [],
      filePath: '/films/Lanternfall/lanternfall.mkv',
      proposed: 'Lanternfall/Lanternfall (2010).mkv',
      metadata: { type: 'movie', ratingKey: '10', title: 'Lanternfall' },
    });
    backend({ export_preview_snapshot: () => Promise.reject('Failed to create log directory: denied') });
    await store.exportSnapshot();
    expect(alerts[1]).toBe('Failed to export preview snapshot: Failed to create log directory: denied');
  });
});

// One file the server lists as two episodes, in the forms its name takes: every row of it is the
// row of its first episode, with the subtitles, whichever row is sent.
describe('a file the server lists as two episodes', () => {
  const cases = [
    {
      what: '«SxxEyy-Ezz - Title», not normalised',
      show: 'Quarry Road',
      file: 'Quarry Road (2001)/Season 2/Quarry Road - S02E01-E02.mkv',
      episodes: [
        [2, 1, 'A Wandering Compass'],
        [2, 2, 'Engine and Tide'],
      ],
      normalise: false,
      named: 'Quarry Road (2001)/Season 02/Quarry Road - S02E01-E02 - A Wandering Compass.mkv',
    },
    {
      what: '«SxxEyy-Ezz - Title», normalised',
      show: 'Lantern Row',
      file: 'Lantern Row/Season 1/Lantern Row - S01E03-E04 - Winter and Atlas.mkv',
      episodes: [
        [1, 3, 'Winter and Atlas'],
        [1, 4, 'After the Engine'],
      ],
      normalise: true,
      named: 'Lantern Row/Season 01/Lantern Row - S01E03E04 - Winter and Atlas (Episodes 3-4).mkv',
    },
    {
      what: '«SxxEyy-Ezz - Title» of the second episode, listed second episode first',
      show: 'Lantern Row',
      file: 'Lantern Row/Season 1/Lantern Row - S01E03-E04 - After the Engine.mkv',
      episodes: [
        [1, 4, 'After the Engine'],
        [1, 3, 'Winter and Atlas'],
      ],
      normalise: false,
      named: 'Lantern Row/Season 01/Lantern Row - S01E03-E04 - Winter and Atlas.mkv',
    },
    {
      what: '«1x03-04»',
      show: 'Kettle Bay',
      file: 'Kettle Bay/Season 1/Kettle Bay - 1x03-04 - After the Mirror.mkv',
      episodes: [
        [1, 3, 'After the Mirror'],
        [1, 4, 'Through the Glass'],
      ],
      normalise: true,
      named: 'Kettle Bay/Season 01/Kettle Bay - S01E03E04 - After the Mirror (Episodes 3-4).mkv',
    },
    {
      what: '«1x05x06», not normalised',
      show: 'Kettle Bay',
      file: 'Kettle Bay/Season 1/Kettle Bay - 1x05x06.mkv',
      episodes: [
        [1, 5, 'Low Tide'],
        [1, 6, 'High Water'],
      ],
      normalise: false,
      named: 'Kettle Bay/Season 01/Kettle Bay - S01E05-06 - Low Tide.mkv',
    },
    {
      what: 'numbers known only to the server, listed last episode first',
      show: 'Kettle Bay',
      file: 'Kettle Bay/Season 1/Through the Glass.mkv',
      episodes: [
        [1, 4, 'Through the Glass'],
        [1, 3, 'After the Mirror'],
      ],
      normalise: true,
      named: 'Kettle Bay/Season 01/Kettle Bay - S01E03E04 - After the Mirror (Episodes 3-4).mkv',
    },
    {
      what: 'one «SxxEyy» the server lists as two episodes',
      show: 'Kettle Bay',
      file: 'Kettle Bay/Season 1/Kettle Bay - S01E07 - Salt.mkv',
      episodes: [
        [1, 7, 'Salt'],
        [1, 8, 'Pepper'],
      ],
      normalise: false,
      named: 'Kettle Bay/Season 01/Kettle Bay - S01E07-08 - Salt.mkv',
    },
  ] as const;
  const TAGS = ['.en.srt', '_en.srt'];
  const withoutExtension = (path: string) => path.slice(0, path.lastIndexOf('.'));

  // The show's rows, its file at `file` on the server (`/tv`, on this machine `/mnt/tv`) with a
  // subtitle of each tag beside it.
  async function rowsOf(c: (typeof cases)[number], file: string) {
    const subtitles = TAGS.map((tag) => `/mnt/tv/${withoutExtension(file)}${tag}`);
    const log = backend({
      fetch_show_episodes: () =>
        container(
          c.episodes.map(([season, index, title], i) => ({
            ratingKey: `${i + 1}`,
            title,
            parentIndex: season,
            index,
            Media: [{ Part: [{ file: `/tv/${file}` }] }],
          })),
        ),
      preview_video_renames: () => ({
        video_operations: [],
        subtitle_operations: subtitles.map(subtitle),
        warnings: [],
        blocking_errors: [],
      }),
    });
    const { store, settings, idle } = visit(tv, { show: { ratingKey: '77', title: c.show } });
    settings.update({ ...settings.settings, tv: { ...settings.settings.tv, normalizeMultiEpisode: c.normalise } });
    store.start();
    await idle();
    store.setSeason('all');
    return { log, store, subtitles };
  }

  it.each(cases)(
    '$what: both rows get the name and subtitles of the first; the second alone sends them all',
    async (c) => {
      const { log, store, subtitles } = await rowsOf(c, c.file);
      const targets = TAGS.map((tag) => withoutExtension(c.named) + tag);
      const rows = store.state.rows;
      expect(rows.map((row) => row.id)).toEqual(['1', '2']);
      for (const row of rows) {
        expect(row.proposed).toBe(c.named);
        expect(row.subtitleOperations?.map((sub) => [sub.originalPath, sub.proposedPath])).toEqual([
          [subtitles[0], targets[0]],
          [subtitles[1], targets[1]],
        ]);
        expect(store.view.marks.get(row)).toBeUndefined();
      }
      store.toggleRow(rows[1]);
      await store.proceed();
      const ops = (calls(log, 'apply_video_renames')[0].args.request as { operations: RenameOperation[] }).operations;
      expect(ops.map((op) => [op.original_path, op.new_path])).toEqual([
        [`/tv/${c.file}`, c.named],
        [subtitles[0], targets[0]],
        [subtitles[1], targets[1]],
      ]);
    },
  );

  it.each(cases)('$what: both rows are already named once the file and its subtitles have the name', async (c) => {
    const { store } = await rowsOf(c, c.named);
    expect(store.state.rows.map((row) => [row.proposed, store.view.marks.get(row)])).toEqual([
      [c.named, { kind: 'named' }],
      [c.named, { kind: 'named' }],
    ]);
  });
});

describe('filters and the server search', () => {
  const hub = (...files: string[]) => ({
    MediaContainer: {
      Hub: [
        { sectionId: 1, type: 'movie', Metadata: files.map((file, i) => movie(`r${i}`, `Remote ${i}`, 2020, file)) },
        { sectionId: 2, type: 'show', Directory: [movie('x', 'Other', 2020, '/films/Other/other.mkv')] },
      ],
    },
  });

  async function searchable(overrides: Record<string, Answer> = {}) {
    const log = backend({
      search_content: () => hub('/films/Remote/lanternfall.remote.mkv', '/library/parts/1/x.mkv'),
      ...overrides,
    });
    const v = visit(films, { filterDelayMs: 5 });
    v.store.start();
    await v.idle();
    return { log, ...v };
  }

  it('filters 500 ms after typing stops, then asks the server and lists its hits after the filtered rows', async () => {
    const { log, store } = await searchable();
    store.setSearchText('lantern');
    store.setSearchText(' lanternfall ');
    expect(store.state.filterText).toBe('');
    await until('the filter text', () => store.state.filterText === ' lanternfall ');
    await until('the hits', () => store.state.remote.query === 'lanternfall');
    expect(calls(log, 'search_content').map((c) => c.args)).toEqual([
      { server: server.address, query: 'lanternfall', sectionId: 1, limit: 50, token: 'tok' },
    ]);
    // The server is asked for the trimmed text; the rows are filtered with the spaces.
    expect(store.view.displayed.map((r) => r.id)).toEqual(['r0']);
    store.setSearchText('lanternfall');
    await until('the second search', () => calls(log, 'search_content').length === 2 && !store.state.remote.searching);
    expect(store.view.displayed.map((r) => [r.id, r.flags])).toEqual([
      ['10', []],
      ['r0', ['remote-search']],
    ]);
    // The hits' subtitles are looked up like those of Load more rows.
    const scopes = calls(log, 'preview_video_renames').map((c) => (c.args.request as { scope: string[] }).scope);
    expect(scopes.at(-1)).toEqual(['/films/Remote/lanternfall.remote.mkv']);

    // Skip Reds leaves the hits out; the status filter does not hide them.
    store.skipReds();
    expect([...store.state.selection]).toEqual(['10']);
    store.setStatusFilter('error');
    expect(store.view.displayed.map((r) => r.id)).toEqual(['r0']);
    store.setStatusFilter('all');

    // Emptying the box empties the hits too.
    store.setSearchText('');
    await until('no hits', () => store.state.remote.query === '' && store.view.displayed.length === 2);
  });

  it('waits while a load runs and searches once it has ended', async () => {
    let release: () => void = () => {};
    const { store } = await searchable();
    const log = backend({
      search_content: () => hub('/films/Remote/r.mkv'),
      fetch_library_content: () => new Promise((resolve) => (release = () => resolve(container(FILMS)))),
    });
    void store.reload();
    store.setSearchText('quiet');
    await until('the filter text', () => store.state.filterText === 'quiet');
    expect(calls(log, 'search_content')).toHaveLength(0);
    release();
    await until('the hits', () => store.state.remote.query === 'quiet');
    expect(calls(log, 'search_content')).toHaveLength(1);
  });

  it('shows the filtered rows alone when the search fails, and exports the filters in the snapshot', async () => {
    const { log, store, alerts } = await searchable({
      search_content: () => Promise.reject('HTTP 500'),
      export_preview_snapshot: () => '/logs/s.json',
    });
    const warn = console.warn;
    console.warn = () => {};
    store.setSearchText('quiet');
    await until('the failed search', () => store.state.remote.query === 'quiet' && !store.state.remote.searching);
    console.warn = warn;
    expect(store.view.displayed.map((r) => r.id)).toEqual(['12']);
    store.setStatusFilter('good');
    await store.exportSnapshot();
    expect(alerts).toHaveLength(1);
    expect(calls(log, 'export_preview_snapshot')[0].args.snapshot).toMatchObject({
      statusFilter: 'good',
      searchQuery: 'quiet',
    });
  });
});
