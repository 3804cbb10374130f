// The widths of the table's Current and Proposed columns: taken from the table's width when the
// screen opens, scaled with the window, and set by dragging a header's handle.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  INITIAL_WIDTHS,
  columnSpace,
  draggedWidth,
  entryWidths,
  resizedWidths,
  type ColumnWidths,
} from '../../state/preview/tools';

export type ResizableColumn = keyof ColumnWidths;

export interface ColumnWidthsControl {
  widths: ColumnWidths;
  /** The table element whose width the columns share. */
  tableRef: { current: HTMLElement | null };
  /** A press on a column's handle: the drag follows the mouse until the button is released. */
  startDrag(column: ResizableColumn, clientX: number): void;
}

export function useColumnWidths(): ColumnWidthsControl {
  const tableRef = useRef<HTMLElement | null>(null);
  const [widths, setWidths] = useState<ColumnWidths>(INITIAL_WIDTHS);
  // The widths as last drawn, for the start of a drag.
  const drawn = useRef(widths);
  drawn.current = widths;
  const drag = useRef<(() => void) | null>(null);

  useLayoutEffect(() => {
    const table = tableRef.current;
    if (table) setWidths(entryWidths(table.clientWidth));
  }, []);

  useEffect(() => {
    const resized = () => {
      const table = tableRef.current;
      if (table) setWidths((current) => resizedWidths(current, table.clientWidth));
    };
    window.addEventListener('resize', resized);
    return () => {
      window.removeEventListener('resize', resized);
      drag.current?.();
    };
  }, []);

  const startDrag = useCallback((column: ResizableColumn, clientX: number) => {
    const table = tableRef.current;
    if (!table) return;
    drag.current?.();
    const space = columnSpace(table.clientWidth);
    const start = drawn.current[column];
    const moved = (e: MouseEvent) => {
      const width = draggedWidth(start, e.clientX - clientX, space);
      setWidths((current) => (current[column] === width ? current : { ...current, [column]: width }));
    };
    const end = () => {
      window.removeEventListener('mousemove', moved);
      window.removeEventListener('mouseup', end);
      document.body.classList.remove('column-dragging');
      drag.current = null;
    };
    window.addEventListener('mousemove', moved);
    window.addEventListener('mouseup', end);
    document.body.classList.add('column-dragging');
    drag.current = end;
  }, []);

  return { widths, tableRef, startDrag };
}
