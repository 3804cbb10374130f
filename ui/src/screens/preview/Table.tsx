// The Preview's table: one line per row of the page with its switch, its current and proposed
// path, its status face and its edit button, and under it one indented line per subtitle that
// moves with it. The Current and Proposed columns are resized by the handles in their headers.
// A path too long for its cell loses letters from its folders, never from its file name: the name
// is what a rename changes.
import type { JSX } from 'preact';
import { Switch } from '../../components/controls';
import { PencilIcon, StatusFace } from '../../components/icons';
import { afterLastSeparator, rootRelativePath } from '../../naming/paths';
import type { ProposalRow, ProposalStatus, SubtitleOperation } from '../../proposals';
import type { Conflict } from '../../state/preview/batch';
import { gridColumns, type ColumnWidths } from '../../state/preview/tools';
import type { ResizableColumn } from './columns';

export interface TableProps {
  rows: readonly ProposalRow[];
  roots: readonly string[];
  selection: ReadonlySet<string>;
  sent: ReadonlySet<string>;
  rowConflicts: ReadonlyMap<ProposalRow, Conflict>;
  subtitleConflicts: ReadonlyMap<string, Conflict>;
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

/** A path in one line: the folders give way first, the file name is cut only when alone too long. */
export function PathText({ path, title }: { path: string; title?: string }) {
  const folder = folderPart(path);
  return (
    <span class="preview-path" title={title}>
      {folder !== '' && <span class="path-folder">{folder}</span>}
      <span class="path-name">{path.slice(folder.length)}</span>
    </span>
  );
}

/** Whether a row's proposal puts its file (and so its subtitles) into another folder. */
export function folderChanges(row: ProposalRow, roots: readonly string[]): boolean {
  const current = folderPart(rootRelativePath(row.filePath, roots)).replaceAll('\\', '/');
  return current !== folderPart(row.proposed).replaceAll('\\', '/');
}

function SubtitleLine(props: { sub: SubtitleOperation; conflict: Conflict | undefined; withFolder: boolean }) {
  const { sub, conflict } = props;
  return (
    <div
      class={conflict ? 'preview-sub preview-sub-conflict' : 'preview-sub'}
      title={conflict ? `Left out: ${conflict}` : undefined}
    >
      <div class="preview-cell-switch" />
      <div class="preview-cell preview-sub-current">
        <span aria-hidden="true">📝</span>
        <PathText path={afterLastSeparator(sub.originalPath)} title={sub.originalPath} />
      </div>
      <div class="preview-cell preview-sub-proposed">
        <span aria-hidden="true">→</span>
        <PathText
          path={props.withFolder ? sub.proposedPath : afterLastSeparator(sub.proposedPath)}
          title={sub.proposedPath}
        />
      </div>
      <div class="preview-cell preview-sub-type">{sub.operationType}</div>
    </div>
  );
}

function Row(props: {
  row: ProposalRow;
  roots: readonly string[];
  selected: boolean;
  sent: boolean;
  conflict: Conflict | undefined;
  subtitleConflicts: ReadonlyMap<string, Conflict>;
  onToggle: (row: ProposalRow) => void;
  onEnterCurrent: (row: ProposalRow, cell: DOMRect) => void;
  onLeaveCurrent: () => void;
  onEdit: (row: ProposalRow) => void;
}) {
  const { row, conflict } = props;
  const movesFolder = folderChanges(row, props.roots);
  const status: ProposalStatus = conflict ? 'error' : row.status;
  const flags = conflict ? [...row.flags, conflict] : row.flags;
  const classes = [
    'preview-row',
    `preview-row-${status}`,
    props.sent && 'preview-row-sent',
    conflict && 'preview-row-conflict',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <div class="preview-item" data-id={row.id}>
      <div class={classes}>
        <div class="preview-cell-switch">
          <Switch
            checked={props.selected}
            disabled={props.sent}
            onChange={() => props.onToggle(row)}
            ariaLabel={props.sent ? 'Sent in the last batch' : 'Select this row'}
          />
        </div>
        <div
          class="preview-cell preview-current"
          onMouseEnter={
            row.metadata ? (e) => props.onEnterCurrent(row, e.currentTarget.getBoundingClientRect()) : undefined
          }
          onMouseLeave={row.metadata ? props.onLeaveCurrent : undefined}
        >
          <PathText path={rootRelativePath(row.filePath, props.roots)} />
        </div>
        <div class="preview-cell preview-proposed">
          <Face status={status} tip={statusTip(status, flags)} />
          <PathText path={row.proposed} title={row.proposed} />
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
      {row.subtitleOperations && row.subtitleOperations.length > 0 && (
        <div class="preview-subs">
          {row.subtitleOperations.map((sub) => (
            <SubtitleLine
              key={sub.originalPath}
              sub={sub}
              conflict={conflict ?? props.subtitleConflicts.get(sub.originalPath)}
              withFolder={movesFolder}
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
            subtitleConflicts={props.subtitleConflicts}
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
