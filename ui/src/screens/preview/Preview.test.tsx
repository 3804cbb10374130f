import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../app';
import { resetTransport, type MovieDestinationRequest, type PlexLibraryDto, type PlexServerDto } from '../../ipc';
import { FOLDER_TEST_LIMIT_MS } from '../../state/libraries';
import { SettingsStore } from '../../state/settings';
import { click, fakeBackend, memoryStorage, mount, settle, type Call } from '../../testing/mount';
import { placeLikeBackend, sanitizeLikeBackend } from '../../testing/proposalBackend';
import type { ProposalRow } from '../../proposals';
import { PathText, PreviewTable } from './Table';

const server: PlexServerDto = { name: 'Den', address: 'http://127.0.0.1:32400', machineIdentifier: 'm1', owned: true };
const FILMS: PlexLibraryDto = { key: '1', type: 'movie', title: 'Films', roots: ['/data/films'] };
const TV: PlexLibraryDto = { key: '2', type: 'show', title: 'TV', roots: ['/data/tv'] };
const DOC = {
  pathMappings: [
    { server_id: 'm1', plex_root: '/data/films', local_root: '/mnt/films' },
    { server_id: 'm1', plex_root: '/data/tv', local_root: '/mnt/tv' },
  ],
};

type Answer = (call: Call) => unknown;
const record = (ratingKey: string, title: string, file: string, extra: Record<string, unknown> = {}) => ({
  ratingKey,
  title,
  Media: [{ Part: [{ file }] }],
  ...extra,
});
const container = (Metadata: unknown[]) => ({ MediaContainer: { Metadata } });

function backend(overrides: Record<string, Answer> = {}) {
  return fakeBackend((call) => {
    const own = overrides[call.cmd];
    if (own) return own(call);
    switch (call.cmd) {
      case 'get_settings':
        return DOC;
      case 'sanitize_filename_cmd':
        return sanitizeLikeBackend(call.args.filename as string, call.args.settings as never);
      case 'compute_movie_destinations':
        return placeLikeBackend(call.args.request as MovieDestinationRequest);
      case 'preview_video_renames':
        return { video_operations: [], subtitle_operations: [], warnings: [], blocking_errors: [] };
      default:
        return null;
    }
  });
}

const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const qa = (sel: string) => [...document.querySelectorAll(sel)] as HTMLElement[];
const text = (sel: string) => q(sel)?.textContent ?? null;

// Waits out loads, computations and the pause after a keystroke, however slowly a loaded machine
// runs them (the test's own time-out is the longer bound).
async function idle() {
  const end = Date.now() + 30_000;
  while (Date.now() < end) {
    await settle();
    const screen = q('.screen-preview');
    if (
      screen &&
      screen.dataset.loading === 'false' &&
      screen.dataset.computing === 'false' &&
      screen.dataset.pending === 'false' &&
      screen.dataset.checking === 'false'
    )
      return;
    await act(() => new Promise((r) => setTimeout(r, 5)));
  }
  throw new Error('the Preview never settled');
}

function open(library: PlexLibraryDto, show?: Record<string, unknown>) {
  const view = mount(<App settingsStore={new SettingsStore(memoryStorage())} />);
  act(() => {
    window.__mq_frame!.setToken('tok');
    window.__mq_frame!.selectServer(server);
    window.__mq_frame!.selectLibrary(library);
    if (show) window.__mq_frame!.selectShow(show);
  });
  return view;
}

function type(input: Element, value: string) {
  act(() => {
    (input as HTMLInputElement).value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

let alerts: string[] = [];
const realAlert = window.alert;

beforeEach(() => {
  window.__MQ_AUTOMATION__ = true;
  alerts = [];
  window.alert = (m?: unknown) => void alerts.push(String(m));
});

afterEach(() => {
  resetTransport();
  window.alert = realAlert;
  delete window.__MQ_AUTOMATION__;
  delete window.__initialShow;
  document.body.innerHTML = '';
});

describe('the Preview screen', () => {
  it('keeps the page-size choice on a short list, and tells what Proceed sends once rows are selected', async () => {
    backend({
      fetch_library_content: () =>
        container([
          record('10', 'Lanternfall', '/data/films/Lanternfall/lanternfall.mkv', { year: 2010 }),
          record('12', 'Done', '/data/films/Done (2001)/Done (2001).mkv', { year: 2001 }),
        ]),
    });
    open(FILMS);
    await idle();
    expect(text('.pager-size')).toContain('Rows per page');
    expect(text('.pager-count')).toBe('2 results • Page 1 / 1');
    expect(q('.proceed-line')).toBeNull();
    // The folders give way to the file name in a path too long for its cell.
    expect(qa('.preview-proposed .preview-path').map((el) => [...el.children].map((c) => c.className))).toEqual([
      ['path-folder', 'path-name'],
      ['path-folder', 'path-name'],
    ]);
    // The row already named as proposed has a face of its own and a switch that stays off.
    const done = q('.preview-item[data-id="12"]')!;
    expect(done.querySelector('.row-mark-named')!.getAttribute('title')).toBe('Status: already named');
    expect(done.querySelector('.preview-row')!.classList.contains('preview-row-named')).toBe(true);
    const doneSwitch = done.querySelector('.switch')!;
    expect(doneSwitch.getAttribute('aria-label')).toBe('Already named as proposed');
    expect((doneSwitch as HTMLButtonElement).disabled).toBe(true);
    click(q('.page-switch .switch')!);
    await settle();
    expect(text('.proceed-line')).toBe('Proceed sends 1 operation from this page (1 video, 0 subtitles).');
    expect(q('.page-switch .switch')!.getAttribute('aria-checked')).toBe('true');
    expect(doneSwitch.getAttribute('aria-checked')).toBe('false');
    expect(q('.proceed')!.getAttribute('aria-describedby')).toBe('proceed-line');
  });

  it('shows the rows with their subtitles, the tools and the footer of a movie library', async () => {
    const calls = backend({
      fetch_library_content: () =>
        container([
          record('10', 'Lanternfall', '/data/films/Lanternfall/lanternfall.mkv', { year: 2010 }),
          record('11', 'Stray', '/elsewhere/stray.mkv'),
        ]),
      preview_video_renames: () => ({
        video_operations: [],
        subtitle_operations: [
          {
            operation_type: 'rename',
            original_path: '/mnt/films/Lanternfall/lanternfall.en.srt',
            new_path: '',
            backup_path: null,
            operation_id: 's',
          },
        ],
        warnings: [],
        blocking_errors: [],
      }),
    });
    const view = open(FILMS);
    expect(text('.preview-empty')).toBe('Loading movies…');
    await idle();
    expect(text('.preview-footer-text')).toBe('Server: Den — Library: Films — Local folder: /mnt/films');
    expect(text('.loaded-tip .info-panel')).toBe('2 movies loaded');
    expect(text('.load-more')).toBe('Load more movies');
    expect(qa('.preview-current').map((el) => el.textContent)).toEqual([
      'Lanternfall/lanternfall.mkv',
      '/elsewhere/stray.mkv',
    ]);
    expect(qa('.preview-proposed .preview-path').map((el) => el.textContent)).toEqual([
      'Lanternfall/Lanternfall (2010).mkv',
      'Stray.mkv',
    ]);
    expect(q('.preview-row .status-face-wrap')!.title).toBe('Status: good');
    expect(q('.status-unmatched')!.title).toBe('Status: unmatched | Issues: placement-failed, unmapped');
    const sub = q('.preview-sub')!;
    expect(sub.textContent).toBe('📝lanternfall.en.srt→Lanternfall (2010).en.srtrename');
    expect(sub.querySelector('.preview-sub-proposed .preview-path')!.getAttribute('title')).toBe(
      'Lanternfall/Lanternfall (2010).en.srt',
    );
    expect(q('.page-switch')!.title).toBe('Select or deselect all rows on this page');
    expect(q('.reload')!.title).toBe('Reload library');

    // The template box stores each keystroke; Reset brings the default back.
    const box = q('.template-input') as HTMLInputElement;
    expect(box.placeholder).toBe('Movie template');
    expect(box.value).toBe('{title}[ ({year})]{ext}');
    type(box, '{title}{ext}');
    await idle();
    expect(qa('.preview-proposed .preview-path')[0].textContent).toBe('Lanternfall/Lanternfall.mkv');
    click(q('.template-reset')!);
    await idle();
    expect((q('.template-input') as HTMLInputElement).value).toBe('{title}[ ({year})]{ext}');
    const saves = calls.filter((c) => c.cmd === 'save_settings');
    expect((saves.at(-1)!.args.settings as { ui: { templates: { movie: string } } }).ui.templates.movie).toBe(
      '{title}[ ({year})]{ext}',
    );

    click(q('.template-help')!);
    expect(q('.template-help')!.title).toBe('Show available template fields');
    expect(text('.field-reference-kind')).toBe('Showing fields for movies');
    view.unmount();
  });

  it('reads "Not mapped" when the settings cannot be read and "No items to preview." without rows', async () => {
    backend({ get_settings: () => Promise.reject('unreadable'), fetch_library_content: () => container([]) });
    const view = open(FILMS);
    await idle();
    expect(text('.preview-footer-text')).toBe('Server: Den — Library: Films — Local folder: Not mapped');
    expect(text('.preview-empty')).toBe('No items to preview.');
    view.unmount();
  });

  it('offers the seasons of a show and names the show in the footer', async () => {
    backend({
      fetch_show_episodes: () =>
        container([
          record('1', 'Pilot', '/data/tv/Harbour/Season 1/Harbour S01E01.mkv'),
          record('2', 'Tides', '/data/tv/Harbour/Season 1/Harbour S01E02.mkv'),
          record('3', 'Return', '/data/tv/Harbour/Season 2/Harbour S02E01.mkv'),
        ]),
    });
    const view = open(TV, { ratingKey: '77', title: 'Harbour' });
    await idle();
    expect(text('.preview-footer-text')).toBe('Server: Den — Library: TV — Show: Harbour — Local folder: /mnt/tv');
    expect(text('.loaded-tip .info-panel')).toBe('3 episodes loaded');
    expect(text('.season-picker > span')).toBe('Season:');
    const select = q('.season-picker select') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Season 1', 'Season 2', 'View all seasons']);
    expect(select.value).toBe('1');
    expect(qa('.preview-item')).toHaveLength(2);
    act(() => {
      select.value = 'all';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(qa('.preview-item')).toHaveLength(3);
    expect((q('.template-input') as HTMLInputElement).placeholder).toBe('Episode template');
    view.unmount();
  });

  it('says in the row why an episode nothing numbers waits for its own switch', async () => {
    backend({
      fetch_show_episodes: () =>
        container([
          record('1', 'Pilot', '/data/tv/Harbour/Season 1/Harbour S01E01.mkv'),
          record('9', 'A Distant Citadel', '/data/tv/Harbour/Season 1/Harbour - Bonus.mkv'),
        ]),
    });
    open(TV, { ratingKey: '77', title: 'Harbour' });
    await idle();
    const guessed = q('.preview-item[data-id="9"]')!;
    expect(guessed.querySelector('.preview-reason')!.textContent).toBe(
      'Episode number unknown: neither the file name nor the server numbers this episode, so the number proposed ' +
        'is a guess. Only its own switch selects it.',
    );
    expect(q('.preview-item[data-id="1"] .preview-reason')).toBeNull();
    const own = guessed.querySelector('.switch')!;
    expect(own.getAttribute('aria-label')).toBe('Select this row (its episode number is a guess)');
    click(q('.page-switch .switch')!);
    await settle();
    expect(qa('.preview-row .switch').map((el) => el.getAttribute('aria-checked'))).toEqual(['true', 'false']);
    expect(text('.proceed-line')).toBe('Proceed sends 1 operation from this page (1 video, 0 subtitles).');
    click(own as HTMLElement);
    await settle();
    expect(text('.proceed-line')).toBe('Proceed sends 2 operations from this page (2 videos, 0 subtitles).');
  });

  it('marks a later row with the same target, applies the rest and cleans up from the summary', async () => {
    let finishApply: (value: unknown) => void = () => {};
    const calls = backend({
      fetch_library_content: () =>
        container([
          record('1', 'Twin', '/data/films/Twin/a.mkv', { year: 2000 }),
          record('2', 'Twin', '/data/films/Twin/b.mkv', { year: 2000 }),
          record('3', 'Other', '/data/films/Other/o.mkv', { year: 2001 }),
        ]),
      apply_video_renames: () => new Promise((resolve) => (finishApply = resolve)),
      cleanup_empty_folders: () => ({ removed_directories: ['/mnt/films/Other'], errors: ['a', 'b', 'c', 'd'] }),
    });
    const view = open(FILMS);
    await idle();
    click(q('.page-switch .switch')!);
    const faces = qa('.preview-row .status-face-wrap').map((el) => el.title);
    expect(faces).toEqual(['Status: good', 'Status: error | Issues: target-collision', 'Status: good']);
    expect((q('.proceed') as HTMLButtonElement).disabled).toBe(false);

    click(q('.proceed')!);
    await settle();
    expect(text('.applying-overlay h2')).toBe('Applying renames…');
    expect(text('.applying-overlay p')).toBe('Processing 2 filesystem operations (videos and subtitles).');
    const sent = calls.find((c) => c.cmd === 'apply_video_renames')!.args.request as {
      operations: { operation_id: string }[];
    };
    expect(sent.operations.map((op) => op.operation_id)).toEqual(['video_1', 'video_3']);
    await act(async () => {
      finishApply({
        success: true,
        operations_applied: 2,
        operations_failed: 0,
        rollback_log_path: '/logs/rollback_9.json',
        errors: [],
      });
    });
    await settle();
    expect(q('.applying-overlay')).toBeNull();
    expect(text('#summary-heading')).toBe('Rename summary');
    expect(text('.summary-applied')).toBe('Operations applied: 2');
    expect(text('.summary-failed')).toBe('Operations failed: 0');
    expect(text('.summary-left-out')).toBe('Left out (same file or same target as another selected operation): 1');
    expect(text('.summary-log')).toBe('Rollback log: /logs/rollback_9.json');
    expect(text('.summary-dialog h3')).toBe('Remove empty folders?');
    expect(text('.summary-dialog h3 + p')).toBe(
      'You can clean up folders that became completely empty as a result of this rename batch. Only truly empty directories under the affected library paths will be removed.',
    );
    click(q('.cleanup-button')!);
    expect(text('.cleanup-button')).toBe('Removing empty folders…');
    await settle();
    expect(text('.cleanup-removed')).toBe('Removed folders: 1');
    expect(qa('.cleanup-error').map((el) => el.textContent)).toEqual([
      '• a',
      '• b',
      '• c',
      '• …and more errors (see logs)',
    ]);
    click(q('.summary-close')!);
    expect(q('.summary-dialog')).toBeNull();
    // The sent rows are switched off and cannot be switched on again.
    expect(qa('.preview-row-sent')).toHaveLength(2);
    view.unmount();
  });

  it('names the rollback log in the summary as not saved when its finished log could not be written', async () => {
    backend({
      fetch_library_content: () => container([record('1', 'Lone', '/data/films/Lone/lone.mkv', { year: 2003 })]),
      apply_video_renames: () => ({
        success: false,
        operations_applied: 1,
        operations_failed: 0,
        rollback_log_path: '/logs/rollback_9.json',
        errors: ['Failed to write rollback log: No space left on device (os error 28)'],
      }),
    });
    open(FILMS);
    await idle();
    click(q('.page-switch .switch')!);
    click(q('.proceed')!);
    await settle();
    await idle();
    expect(text('.summary-applied')).toBe('Operations applied: 1');
    expect(text('.summary-log')).toBe(
      'The rollback log could not be saved to: /logs/rollback_9.jsonThis batch can still be undone with "↶ Undo".',
    );
    expect(text('.summary-log-path')).toBe('/logs/rollback_9.json');
  });

  it('marks a row renamed on disk and a failed row, and offers no clean-up when no file moved', async () => {
    backend({
      fetch_library_content: () =>
        container([
          record('10', 'Lanternfall', '/data/films/Lanternfall/lanternfall.mkv', { year: 2010 }),
          record('12', 'Quiet', '/data/films/Quiet/quiet.mkv', { year: 1999 }),
        ]),
      preview_video_renames: (c) => {
        const scope = (c.args.request as { scope: string[] }).scope;
        // The server still lists Lanternfall under the name a batch changed.
        const gone = scope.filter((p) => p.includes('lanternfall') || p.includes('Quiet (1999)'));
        return {
          video_operations: [],
          subtitle_operations: [],
          warnings: [],
          blocking_errors: [],
          missing_paths: gone,
        };
      },
      apply_video_renames: () => ({
        success: false,
        operations_applied: 0,
        operations_failed: 1,
        rollback_log_path: '',
        errors: ['Failed to rename /mnt/films/Quiet/quiet.mkv to /mnt/films/Quiet/Quiet (1999).mkv: Permission denied'],
      }),
    });
    open(FILMS);
    await idle();
    const renamed = q('.preview-item[data-id="10"]')!;
    expect(renamed.querySelector('.row-mark-renamed')!.getAttribute('title')).toBe(
      'Status: renamed on disk; the server has not rescanned yet',
    );
    expect(renamed.querySelector('.switch')!.getAttribute('aria-label')).toBe(
      'Renamed on disk; the server has not rescanned yet',
    );
    click(q('.page-switch .switch')!);
    await settle();
    click(q('.proceed')!);
    await idle();
    expect(alerts[0]).toMatch(/^Applied 0 operations, but 1 failed\./);
    expect(text('.summary-failed')).toBe('Operations failed: 1');
    expect(q('.cleanup-button')).toBeNull();
    expect(text('.summary-dialog')).not.toContain('Remove empty folders?');
    click(q('.summary-close')!);
    await settle();
    const failed = q('.preview-item[data-id="12"]')!;
    expect(failed.querySelector('.preview-row')!.classList.contains('preview-row-failed')).toBe(true);
    expect(failed.querySelector('.row-mark-failed')!.getAttribute('title')).toBe(
      'Failed in the last batch: Failed to rename /mnt/films/Quiet/quiet.mkv to /mnt/films/Quiet/Quiet (1999).mkv: Permission denied | Status: good',
    );
    const again = failed.querySelector('.switch') as HTMLButtonElement;
    expect(again.disabled).toBe(false);
    expect(again.getAttribute('aria-checked')).toBe('true');
  });

  it.each([
    ['the backend says so after its own limit', false],
    ['the folder test never comes back', true],
  ])(
    'says in the header that the local folder does not answer (%s), lets nothing wait on it, and ignores late answers',
    async (_label, hangs) => {
      vi.useFakeTimers();
      try {
        // The share hangs every question about its files; the test lets them answer at the end.
        const late: (() => void)[] = [];
        const hang = (value: unknown) => new Promise((resolve) => late.push(() => resolve(value)));
        const calls = backend({
          fetch_library_content: () =>
            container([
              record('10', 'Lanternfall', '/data/films/Lanternfall/lanternfall.mkv', { year: 2010 }),
              record('11', 'Tidewater', '/data/films/tidewater.mkv', { year: 2004 }),
            ]),
          test_mapping: () =>
            hangs
              ? hang({ ok: true, exists: true, writable: true, details: '' })
              : {
                  ok: false,
                  exists: false,
                  writable: false,
                  details: 'local_root did not answer within 5 s',
                  answering: false,
                },
          preview_video_renames: () =>
            hang({
              video_operations: [],
              subtitle_operations: [],
              warnings: [],
              blocking_errors: [],
              missing_paths: ['/mnt/films/Lanternfall/lanternfall.mkv'],
            }),
        });
        open(FILMS);
        await settle();
        if (hangs) {
          expect(q('.screen-preview')!.dataset.computing).toBe('true');
          expect(q('.preview-folder-silent')).toBeNull();
          await act(async () => {
            await vi.advanceTimersByTimeAsync(FOLDER_TEST_LIMIT_MS);
          });
          await settle();
        }
        const said =
          'Local folder not answering: /mnt/films did not answer in time (a network share that stopped answering?); ' +
          'renames there would wait for it.';
        const check = () => {
          expect(text('.preview-header .preview-folder-silent')).toBe(said);
          expect(q('.screen-preview')!.dataset.computing).toBe('false');
          // Every row says why it cannot be selected, and Load more is free.
          expect(qa('.preview-item').map((item) => item.querySelector('.row-mark')?.getAttribute('title'))).toEqual([
            "Status: the library's local folder is not answering",
            "Status: the library's local folder is not answering",
          ]);
          expect(qa('.preview-item .switch').every((el) => (el as HTMLButtonElement).disabled)).toBe(true);
          expect((q('.load-more') as HTMLButtonElement).disabled).toBe(false);
        };
        check();
        // A new template computes the rows again without asking about files on the share (each
        // question would wait on it).
        const asked = calls.filter((c) => c.cmd === 'preview_video_renames').length;
        type(q('.template-input')!, '{title}{ext}');
        await act(async () => {
          await vi.advanceTimersByTimeAsync(2000);
        });
        await settle();
        expect(qa('.preview-proposed .preview-path')[0].textContent).toBe('Lanternfall/Lanternfall.mkv');
        check();
        expect(calls.filter((c) => c.cmd === 'preview_video_renames').length).toBe(asked);
        // The share wakes up: the answers that come now change nothing shown (no row turns
        // "renamed on disk", the header stays).
        for (const answer of late.splice(0)) answer();
        await settle();
        check();
        expect(q('.row-mark-renamed')).toBeNull();
      } finally {
        vi.useRealTimers();
      }
    },
  );

  it('cuts a long path by whole folders behind a mark of its own, white space as written', () => {
    const path = 'Harbor Watch (2009)/Specials/Harbor Watch  - S00E02 - The Tide.mkv';
    mount(
      <PathText
        path={path}
        other="Harbor Watch (2009)/Season 00/Harbor Watch  - S00E02 - The Tide.mkv"
        room={58}
        width={(t) => t.length}
        cutWidth={2}
      />,
    );
    const shown = q('.preview-path')!;
    expect([...shown.children].map((c) => [c.className, c.textContent])).toEqual([
      ['path-cut', '…/'],
      ['path-folder', 'Specials/'],
      ['path-name', 'Harbor Watch  - S00E02 - The Tide'],
      ['path-end', '.mkv'],
    ]);
    expect(shown.classList.contains('path-name-shared')).toBe(true);
    expect(shown.dataset.path).toBe(path);
  });

  it('keeps the changing folder, the words of its own and the extension of a row and its subtitle line', () => {
    const row: ProposalRow = {
      id: '1',
      kind: 'episode',
      filePath: '/data/tv/Kettle Bay/Season 1/Kettle Bay - 1x01 - Orchard and Orchard.mkv',
      plexPath: '/data/tv/Kettle Bay/Season 1/Kettle Bay - 1x01 - Orchard and Orchard.mkv',
      proposed: 'Kettle Bay/Season 01/Kettle Bay - S01E01 - Orchard and Orchard.mkv',
      status: 'good',
      flags: [],
      subtitleOperations: [
        {
          originalPath: '/mnt/tv/Kettle Bay/Season 1/Kettle Bay - 1x01 - Orchard and Orchard.en.srt',
          proposedPath: 'Kettle Bay/Season 01/Kettle Bay - S01E01 - Orchard and Orchard.en.srt',
          operationType: 'rename',
        },
      ],
    };
    // One unit a character and three a mark, rows and subtitle lines in rooms of their own.
    const cells = (current: number, proposed: number) => ({
      current,
      proposed,
      width: (t: string) => t.length,
      cutWidth: 3,
    });
    mount(
      <PreviewTable
        rows={[row]}
        roots={['/data/tv']}
        selection={new Set()}
        sent={new Set()}
        rowConflicts={new Map()}
        subtitleConflicts={new Map()}
        marks={{ get: () => undefined, has: () => false }}
        pageAllSelected={false}
        emptyText=""
        onToggleRow={() => {}}
        onTogglePage={() => {}}
        widths={{ current: 400, proposed: 400 }}
        tableRef={{ current: null }}
        onResizeStart={() => {}}
        onEnterCurrent={() => {}}
        onLeaveCurrent={() => {}}
        onEdit={() => {}}
        pathRoom={{ ...cells(42, 45), subs: cells(34, 44) }}
      />,
    );
    const shown = (sel: string) => qa(sel).map((el) => el.textContent);
    expect(shown('.preview-row .preview-path')).toEqual([
      '…/Season 1/…1x01 - Orchard and….mkv',
      '…/Season 01/…S01E01 - Orchard and….mkv',
    ]);
    expect(shown('.preview-sub .preview-path')).toEqual([
      '…1x01 - Orchard and….en.srt',
      '…/Season 01/…S01E01 - Orchard….en.srt',
    ]);
    // The whole paths stay in the tooltips.
    expect(qa('.preview-sub .preview-path').map((el) => el.title)).toEqual([
      row.subtitleOperations![0].originalPath,
      row.subtitleOperations![0].proposedPath,
    ]);
  });

  it("maps the library's folder from the footer: the local folder is read again and the rows stay", async () => {
    const doc: Record<string, unknown> = { pathMappings: [] };
    const calls = backend({
      get_settings: () => structuredClone(doc),
      save_settings: (c) => {
        Object.assign(doc, c.args.settings as object);
        return null;
      },
      fetch_library_content: () => container([record('10', 'Lanternfall', '/data/films/L/l.mkv')]),
    });
    const view = open(FILMS);
    await idle();
    expect(text('.preview-footer-text')).toBe('Server: Den — Library: Films — Local folder: Not mapped');
    const before = qa('.preview-current').map((el) => el.textContent);
    click(q('.map-paths')!);
    await settle();
    expect(qa('.mapping-row').map((row) => row.dataset.root)).toEqual(['/data/films']);
    type(q('.mapping-input')!, '/mnt/films');
    click(q('.mapping-save')!);
    await idle();
    expect(q('.mapping-dialog')).toBeNull();
    expect(text('.preview-footer-text')).toBe('Server: Den — Library: Films — Local folder: /mnt/films');
    expect(qa('.preview-current').map((el) => el.textContent)).toEqual(before);
    expect(calls.filter((c) => c.cmd === 'fetch_library_content')).toHaveLength(1);
    view.unmount();
  });

  it('asks before undoing', async () => {
    const calls = backend({
      fetch_library_content: () => container([]),
      undo_last_rename: () => ({
        success: true,
        operations_applied: 3,
        operations_failed: 0,
        rollback_log_path: '/l',
        errors: [],
      }),
    });
    const view = open(FILMS);
    await idle();
    click(q('.undo')!);
    expect(text('#undo-heading')).toBe('Confirm Undo');
    expect(text('.undo-dialog p')).toBe(
      'This will undo the last rename operation. This action cannot be undone. Continue?',
    );
    click(q('.undo-cancel')!);
    expect(q('.undo-dialog')).toBeNull();
    click(q('.undo')!);
    click(q('.undo-confirm')!);
    await idle();
    expect(alerts).toEqual(['Successfully undid 3 operations.']);
    expect(calls.filter((c) => c.cmd === 'fetch_library_content')).toHaveLength(2);
    view.unmount();
  });
});

describe("the Preview screen's tools", () => {
  const JPEG = 'data:image/jpeg;base64,/9j/';

  it('shows the card over a Current cell and stores a manual fix from Edit Metadata, then reloads', async () => {
    const store = new SettingsStore(memoryStorage());
    const calls = backend({
      fetch_library_content: () =>
        container([record('10', 'Face Off', '/data/films/Face Off/face.off.mkv', { year: 1997 })]),
      fetch_plex_image: () => JPEG,
    });
    const view = mount(<App settingsStore={store} />);
    act(() => {
      window.__mq_frame!.setToken('tok');
      window.__mq_frame!.selectServer(server);
      window.__mq_frame!.selectLibrary(FILMS);
    });
    await idle();
    const cell = q('.preview-current')!;
    act(() => {
      cell.dispatchEvent(new MouseEvent('mouseenter'));
    });
    await settle();
    expect(calls.filter((c) => c.cmd === 'fetch_plex_image').map((c) => c.args)).toEqual([
      { serverUrl: server.address, imagePath: '/library/metadata/10/thumb/0', token: 'tok' },
    ]);
    expect(q('.metadata-card .card-heading')?.textContent).toBe('Face Off');
    expect(q('.metadata-card img')?.getAttribute('src')).toBe(JPEG);
    act(() => {
      cell.dispatchEvent(new MouseEvent('mouseleave'));
    });
    expect(q('.metadata-card')).toBeNull();

    const reads = calls.filter((c) => c.cmd === 'fetch_library_content').length;
    expect(q('.edit-metadata')!.title).toBe('Edit metadata');
    click(q('.edit-metadata')!);
    expect(text('#edit-metadata-title')).toBe('Edit Metadata');
    type(q('.fix-field-title input')!, 'Face/Off');
    click(q('.edit-save')!);
    expect(q('.edit-dialog')).toBeNull();
    await idle();
    expect(store.settings.manualFixes).toEqual([
      {
        ratingKey: '10',
        mediaType: 'movie',
        overrides: { title: 'Face/Off', year: 1997 },
        createdAt: expect.any(Number),
      },
    ]);
    expect(calls.filter((c) => c.cmd === 'fetch_library_content').length).toBe(reads + 1);
    // The title's slash cannot make a folder of its own.
    expect(qa('.preview-proposed .preview-path')[0].textContent).toBe('Face Off/Face-Off (1997).mkv');
    view.unmount();
  });

  it("filters by the search box after a pause, shows the server's hits and filters by status", async () => {
    const calls = backend({
      fetch_library_content: () =>
        container([
          record('1', 'Alpha', '/data/films/Alpha/alpha.mkv', { year: 2001 }),
          record('2', 'Beta', '/data/films/Beta/beta.wmv', { year: 2002 }),
        ]),
      search_content: () => ({
        MediaContainer: {
          Hub: [{ sectionId: '1', Metadata: [record('9', 'Alpha Two', '/data/films/Alpha 2/alpha2.mkv')] }],
        },
      }),
    });
    const view = open(FILMS);
    await idle();
    const box = q('.preview-search input') as HTMLInputElement;
    expect(box.placeholder).toBe('Search files...');
    expect(q('.search-clear')).toBeNull();
    type(box, 'alpha');
    expect(text('.search-clear')).toBe('×');
    expect(qa('.preview-item')).toHaveLength(2);
    await act(() => new Promise((r) => setTimeout(r, 550)));
    await idle();
    await settle();
    expect(qa('.preview-item').map((el) => el.dataset.id)).toEqual(['1', '9']);
    expect(calls.filter((c) => c.cmd === 'search_content').map((c) => c.args.query)).toEqual(['alpha']);
    expect(qa('.preview-item')[1].querySelector('[title^="Status"]')!.getAttribute('title')).toMatch(/remote-search$/);

    const status = q('.status-filter select') as HTMLSelectElement;
    expect([...status.options].map((o) => o.textContent)).toEqual(['All', 'Green', 'Yellow', 'Red', 'Unmatched']);
    act(() => {
      status.value = 'warning';
      status.dispatchEvent(new Event('change', { bubbles: true }));
    });
    // Alpha is not yellow; the server's hit stays whatever the status filter says.
    expect(qa('.preview-item').map((el) => el.dataset.id)).toEqual(['9']);
    expect(q('.status-filter .status-face-wrap')).not.toBeNull();
    click(q('.search-clear')!);
    await act(() => new Promise((r) => setTimeout(r, 550)));
    await settle();
    expect(qa('.preview-item').map((el) => el.dataset.id)).toEqual(['2']);
    view.unmount();
  });
});
