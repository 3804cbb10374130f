// The Preview's table: one line per row of the page with its switch, its current and proposed
// path, its status face and its edit button, and under it one indented line per subtitle that
// moves with it. The Current and Proposed columns are resized by the handles in their headers.
// A path too long for its cell loses what both sides share first, whole folders and whole words
// of the file name, so the folder and the words that change and the extension stay (cut.ts), in
// the rows and their subtitle lines alike; names are shown with their white space exactly as it
// is written.
import type { JSX } from 'preact';
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';
import { Switch } from '../../components/controls';
import { PencilIcon, StatusFace } from '../../components/icons';
import { afterLastSeparator, rootRelativePath } from '../../naming/paths';
import type { ProposalRow, ProposalStatus, SubtitleOperation } from '../../proposals';
import type { Conflict } from '../../state/preview/batch';
import { GUESSED_NUMBER, inert, leftToOwnSwitch, markTip, type MarksOf, type RowMark } from '../../state/preview/marks';
import { gridColumns, type ColumnWidths } from '../../state/preview/tools';
import type { ResizableColumn } from './columns';
import { cutPath, type PathPiece } from './cut';

export interface TableProps {
  rows: readonly ProposalRow[];
  roots: readonly string[];
  selection: ReadonlySet<string>;
  sent: ReadonlySet<string>;
  rowConflicts: ReadonlyMap<ProposalRow, Conflict>;
  subtitleConflicts: ReadonlyMap<string, Conflict>;
  /** Rows already named, renamed on disk, or failed in the last batch. */
  marks: MarksOf;
  pageAllSelected: boolean;
  /** Shown instead of rows when there are none. */
  emptyText: string;
  onToggleRow: (row: ProposalRow) => void;
  onTogglePage: () => void;
  widths: ColumnWidths;
  tableRef: { current: HTMLElement | null };
  onResizeStart: (column: ResizableColumn, clientX: number) => void;
  /** The mouse came to rest on a row's Current cell, or left it. */
  onEnterCurrent: (row: ProposalRow, cell: DOMRect) => void;
  onLeaveCurrent: () => void;
  onEdit: (row: ProposalRow) => void;
  /** The room of the two path columns and a measure of text; measured in the table when not given. */
  pathRoom?: PathRoom;
}

const PAGE_SWITCH_LABEL = 'Select or deselect all rows on this page';

function statusTip(status: string, flags: readonly string[]): string {
  return flags.length > 0 ? `Status: ${status} | Issues: ${flags.join(', ')}` : `Status: ${status}`;
}

// A mark beside each face, so the status reads without telling colours apart.
const STATUS_MARKS: Record<ProposalStatus, string> = { good: '✓', warning: '!', error: '✕', unmatched: '?' };

export function Face({ status, tip }: { status: ProposalStatus; tip: string }) {
  if (status === 'unmatched') {
    return (
      <span class="status-face status-unmatched" title={tip} role="img" aria-label={tip}>
        ?
      </span>
    );
  }
  return (
    <span class={`status-face-wrap status-wrap-${status}`} title={tip}>
      <StatusFace status={status} title={tip} size={24} />
      <span class={`status-mark status-mark-${status}`} aria-hidden="true">
        {STATUS_MARKS[status]}
      </span>
    </span>
  );
}

function folderPart(path: string): string {
  const slash = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return slash < 0 ? '' : path.slice(0, slash + 1);
}

/** The width the two path columns leave their paths, and how wide a text is drawn in them. */
export interface CellRoom {
  /** Pixels; 0 while not known, when paths are shown whole and the cells cut what overflows. */
  current: number;
  proposed: number;
  width: (text: string) => number;
  /** The width of one "…/" or "…" mark with its margin. */
  cutWidth: number;
}

/** The room of a row's path cells, and of its subtitle lines' (a smaller font, an icon before each). */
export interface PathRoom extends CellRoom {
  subs?: CellRoom;
}

const NO_ROOM: CellRoom = { current: 0, proposed: 0, width: () => 0, cutWidth: 0 };
// The cut mark's width in the font's size, and its margin (preview.css: .path-cut), and a little
// slack for the drawn text against the measured.
const CUT_MARK_EM = 1.5;
const CUT_MARK_MARGIN_PX = 2;
const SLACK_PX = 2;

function fitsIn(room: number, width: (text: string) => number, cutWidth: number) {
  return (pieces: PathPiece[]) =>
    pieces.reduce(
      (sum, piece) => sum + (piece.kind === 'cut' || piece.kind === 'gap' ? cutWidth : width(piece.text)),
      0,
    ) <=
    room - SLACK_PX;
}

// Texts measured are kept, a page's worth and more: a name cut word by word asks for many.
const KNOWN_WIDTHS = 20_000;

function textWidth(font: string): (text: string) => number {
  const context = document.createElement('canvas').getContext?.('2d') ?? null;
  if (context === null) return () => 0;
  context.font = font;
  const known = new Map<string, number>();
  return (text) => {
    let width = known.get(text);
    if (width === undefined) {
      width = context.measureText(text).width;
      if (known.size >= KNOWN_WIDTHS) known.clear();
      known.set(text, width);
    }
    return width;
  };
}

type Measured = CellRoom & { font?: string };

// The room of the first pair of path cells of one kind, once laid out; `was` when it is the same.
function measure(table: HTMLElement | null, current: string, proposed: string, was: Measured): Measured {
  const left = table?.querySelector<HTMLElement>(`${current} .preview-path`);
  const right = table?.querySelector<HTMLElement>(`${proposed} .preview-path`);
  if (!left || !right) return was;
  const style = getComputedStyle(left);
  const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const next = {
    current: left.clientWidth,
    proposed: right.clientWidth,
    cutWidth: parseFloat(style.fontSize) * CUT_MARK_EM + CUT_MARK_MARGIN_PX,
  };
  return was.current === next.current &&
    was.proposed === next.proposed &&
    was.font === font &&
    was.cutWidth === next.cutWidth
    ? was
    : { ...next, font, width: was.font === font ? was.width : textWidth(font) };
}

// The path cells of the first row, and of the first subtitle line, tell the room every row and
// every subtitle line has, once laid out: again whenever the columns or the rows shown change.
function useMeasuredRoom(
  table: { current: HTMLElement | null },
  widths: ColumnWidths,
  rows: readonly ProposalRow[],
): PathRoom {
  const [room, setRoom] = useState<{ rows: Measured; subs: Measured }>({ rows: NO_ROOM, subs: NO_ROOM });
  useLayoutEffect(() => {
    setRoom((was) => {
      const next = {
        rows: measure(table.current, '.preview-current', '.preview-proposed', was.rows),
        subs: measure(table.current, '.preview-sub-current', '.preview-sub-proposed', was.subs),
      };
      return next.rows === was.rows && next.subs === was.subs ? was : next;
    });
  }, [table, widths, rows]);
  return useMemo(() => ({ ...room.rows, subs: room.subs }), [room]);
}

/**
 * A path in one line, white space as written. Too long for `room`, it loses what it shares with
 * `other` first (cut.ts), whole folders behind a "…/" mark and whole words of the name behind a
 * "…"; what still does not fit the cell cuts from the name's own words, never its extension.
 */
export function PathText(props: {
  path: string;
  /** The path on the other side of the row, whose shared folders give way first. */
  other?: string | null;
  room?: number;
  width?: (text: string) => number;
  cutWidth?: number;
  title?: string;
}) {
  const { path, room = 0, width, cutWidth = 0 } = props;
  const other = props.other ?? null;
  const cut =
    room > 0 && width
      ? cutPath(path, other, fitsIn(room, width, cutWidth))
      : {
          pieces: wholePieces(path),
          nameShared: other !== null && afterLastSeparator(other) === afterLastSeparator(path),
        };
  const classes = ['preview-path'];
  if (cut.nameShared) classes.push('path-name-shared');
  if (cut.pieces.some((piece) => piece.kind === 'end')) classes.push('path-fitted');
  return (
    <span class={classes.join(' ')} title={props.title} data-path={path}>
      {cut.pieces.map((piece, i) => (
        <span key={i} class={PIECE_CLASSES[piece.kind]} title={PIECE_TIPS[piece.kind]}>
          {piece.text}
        </span>
      ))}
    </span>
  );
}

const PIECE_CLASSES: Record<PathPiece['kind'], string> = {
  cut: 'path-cut',
  gap: 'path-gap',
  folder: 'path-folder',
  name: 'path-name',
  end: 'path-end',
};

const PIECE_TIPS: Partial<Record<PathPiece['kind'], string>> = {
  cut: 'Folders left out to fit',
  gap: 'Words both names share, left out to fit',
};

function wholePieces(path: string): PathPiece[] {
  const folder = folderPart(path);
  return folder === ''
    ? [{ kind: 'name', text: path }]
    : [
        { kind: 'folder', text: folder },
        { kind: 'name', text: path.slice(folder.length) },
      ];
}

/** Whether a row's proposal puts its file (and so its subtitles) into another folder. */
export function folderChanges(row: ProposalRow, roots: readonly string[]): boolean {
  const current = folderPart(rootRelativePath(row.filePath, roots)).replaceAll('\\', '/');
  return current !== folderPart(row.proposed).replaceAll('\\', '/');
}

function SubtitleLine(props: {
  sub: SubtitleOperation;
  conflict: Conflict | undefined;
  withFolder: boolean;
  /** The folder the video lies in now, relative like its proposal. */
  videoFolder: string;
  room: CellRoom;
}) {
  const { sub, conflict, room } = props;
  const from = afterLastSeparator(sub.originalPath);
  const to = props.withFolder ? sub.proposedPath : afterLastSeparator(sub.proposedPath);
  return (
    <div
      class={conflict ? 'preview-sub preview-sub-conflict' : 'preview-sub'}
      title={conflict ? `Left out: ${conflict}` : undefined}
    >
      <div class="preview-cell-switch" />
      <div class="preview-cell preview-sub-current">
        <span aria-hidden="true">📝</span>
        <PathText
          path={from}
          other={afterLastSeparator(sub.proposedPath)}
          room={room.current}
          width={room.width}
          cutWidth={room.cutWidth}
          title={sub.originalPath}
        />
      </div>
      <div class="preview-cell preview-sub-proposed">
        <span aria-hidden="true">→</span>
        <PathText
          path={to}
          other={props.withFolder ? props.videoFolder + from : from}
          room={room.proposed}
          width={room.width}
          cutWidth={room.cutWidth}
          title={sub.proposedPath}
        />
      </div>
      <div class="preview-cell preview-sub-type">{sub.operationType}</div>
    </div>
  );
}

// The marks' own faces: a sign on an outlined badge in the status shades, beside which the tip
// says what it is.
const MARK_SIGNS: Record<RowMark['kind'], string> = { named: '=', renamed: '↻', unreachable: '?', failed: '!' };

function MarkFace({ mark, tip }: { mark: RowMark; tip: string }) {
  return (
    <span class={`row-mark row-mark-${mark.kind}`} title={tip} role="img" aria-label={tip}>
      {MARK_SIGNS[mark.kind]}
    </span>
  );
}

const SWITCH_LABELS: Record<RowMark['kind'], string> = {
  named: 'Already named as proposed',
  renamed: 'Renamed on disk; the server has not rescanned yet',
  unreachable: "The library's local folder is missing",
  failed: 'Select this row',
};

function Row(props: {
  row: ProposalRow;
  roots: readonly string[];
  selected: boolean;
  sent: boolean;
  conflict: Conflict | undefined;
  mark: RowMark | undefined;
  subtitleConflicts: ReadonlyMap<string, Conflict>;
  room: PathRoom;
  onToggle: (row: ProposalRow) => void;
  onEnterCurrent: (row: ProposalRow, cell: DOMRect) => void;
  onLeaveCurrent: () => void;
  onEdit: (row: ProposalRow) => void;
}) {
  const { row, conflict, mark, room } = props;
  const movesFolder = folderChanges(row, props.roots);
  const status: ProposalStatus = conflict ? 'error' : row.status;
  const flags = conflict ? [...row.flags, conflict] : row.flags;
  const nothingToSend = inert(mark);
  const current = rootRelativePath(row.filePath, props.roots);
  const classes = [
    'preview-row',
    `preview-row-${status}`,
    props.sent && 'preview-row-sent',
    conflict && 'preview-row-conflict',
    mark && `preview-row-${mark.kind}`,
  ]
    .filter(Boolean)
    .join(' ');
  // Said in the row, not only in a tooltip: the bulk switches pass such a row by, and the user
  // should see why before switching it on.
  const guessed = !props.sent && !nothingToSend && leftToOwnSwitch(row);
  const switchLabel = props.sent
    ? 'Sent in the last batch'
    : mark?.kind === 'unreachable' && mark.silent
      ? "The library's local folder is not answering"
      : mark
        ? SWITCH_LABELS[mark.kind]
        : guessed
          ? 'Select this row (its episode number is a guess)'
          : 'Select this row';
  return (
    <div class="preview-item" data-id={row.id}>
      <div class={classes}>
        <div class="preview-cell-switch">
          <Switch
            checked={props.selected && !nothingToSend}
            disabled={props.sent || nothingToSend}
            onChange={() => props.onToggle(row)}
            ariaLabel={switchLabel}
          />
        </div>
        <div
          class="preview-cell preview-current"
          onMouseEnter={
            row.metadata ? (e) => props.onEnterCurrent(row, e.currentTarget.getBoundingClientRect()) : undefined
          }
          onMouseLeave={row.metadata ? props.onLeaveCurrent : undefined}
        >
          <PathText
            path={current}
            other={row.proposed}
            room={room.current}
            width={room.width}
            cutWidth={room.cutWidth}
          />
        </div>
        <div class="preview-cell preview-proposed">
          {mark && !conflict ? (
            <MarkFace mark={mark} tip={markTip(mark, status, flags)} />
          ) : (
            <Face status={status} tip={statusTip(status, flags)} />
          )}
          <PathText
            path={row.proposed}
            other={current}
            room={room.proposed}
            width={room.width}
            cutWidth={room.cutWidth}
            title={row.proposed}
          />
        </div>
        <div class="preview-cell preview-edit">
          <button
            type="button"
            class="btn btn-icon edit-metadata"
            title="Edit metadata"
            aria-label="Edit metadata"
            onClick={() => props.onEdit(row)}
          >
            <PencilIcon />
          </button>
        </div>
        <div class="preview-cell-end" />
      </div>
      {guessed && (
        <div class="preview-reason" role="note">
          <div class="preview-cell-switch" />
          <div class="preview-reason-text">{GUESSED_NUMBER}</div>
        </div>
      )}
      {row.subtitleOperations && row.subtitleOperations.length > 0 && (
        <div class="preview-subs">
          {row.subtitleOperations.map((sub) => (
            <SubtitleLine
              key={sub.originalPath}
              sub={sub}
              conflict={conflict ?? props.subtitleConflicts.get(sub.originalPath)}
              withFolder={movesFolder}
              videoFolder={folderPart(current)}
              room={room.subs ?? NO_ROOM}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function ResizeHandle({ column, onStart }: { column: ResizableColumn; onStart: TableProps['onResizeStart'] }) {
  const press = (e: JSX.TargetedMouseEvent<HTMLSpanElement>) => {
    if (e.button !== 0) return;
    // No text selection while dragging.
    e.preventDefault();
    onStart(column, e.clientX);
  };
  return <span class={`column-resize column-resize-${column}`} aria-hidden="true" onMouseDown={press} />;
}

export function PreviewTable(props: TableProps) {
  const measured = useMeasuredRoom(props.tableRef, props.widths, props.rows);
  const room = props.pathRoom ?? measured;
  return (
    <div
      class="preview-table"
      role="table"
      ref={(el) => {
        props.tableRef.current = el;
      }}
      style={{ '--preview-columns': gridColumns(props.widths) }}
    >
      <div class="preview-head" role="row">
        <div class="preview-cell-switch">
          <span title={PAGE_SWITCH_LABEL} class="page-switch">
            <Switch checked={props.pageAllSelected} onChange={props.onTogglePage} ariaLabel={PAGE_SWITCH_LABEL} />
          </span>
        </div>
        <div class="preview-cell preview-head-current">
          Current
          <ResizeHandle column="current" onStart={props.onResizeStart} />
        </div>
        <div class="preview-cell preview-head-proposed">
          Proposed
          <ResizeHandle column="proposed" onStart={props.onResizeStart} />
        </div>
        <div class="preview-cell preview-edit" />
        <div class="preview-cell-end" />
      </div>
      {props.rows.length === 0 ? (
        <div class="preview-empty">{props.emptyText}</div>
      ) : (
        props.rows.map((row, i) => (
          <Row
            key={`${row.id}\u0000${i}`}
            row={row}
            roots={props.roots}
            selected={props.selection.has(row.id)}
            sent={props.sent.has(row.id)}
            conflict={props.rowConflicts.get(row)}
            mark={props.marks.get(row)}
            subtitleConflicts={props.subtitleConflicts}
            room={room}
            onToggle={props.onToggleRow}
            onEnterCurrent={props.onEnterCurrent}
            onLeaveCurrent={props.onLeaveCurrent}
            onEdit={props.onEdit}
          />
        ))
      )}
    </div>
  );
}
