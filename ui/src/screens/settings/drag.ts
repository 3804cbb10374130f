// Moving the Settings panel by its header. The panel is drawn centred and shifted by an offset;
// a press becomes a drag once the pointer has moved more than 3 pixels.
import type { JSX, RefObject } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';

export interface Point {
  x: number;
  y: number;
}

export interface Bounds {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

export const ORIGIN: Point = { x: 0, y: 0 };
const THRESHOLD = 3;
// How much of the panel stays inside the window whichever way it is dragged.
const KEEP_VISIBLE = 100;

// The offsets that keep at least 100 pixels of a panel of the given size inside the window. The
// far bounds start from where the panel sits when it is centred: measured from the window's
// edge alone they would let a wide panel leave the window entirely.
export function dragBounds(
  centred: { left: number; top: number; width: number; height: number },
  view: { width: number; height: number },
): Bounds {
  return {
    minX: -(centred.width - KEEP_VISIBLE),
    maxX: view.width - KEEP_VISIBLE - centred.left,
    minY: -(centred.height - KEEP_VISIBLE),
    maxY: view.height - KEEP_VISIBLE - centred.top,
  };
}

export function clampOffset(p: Point, b: Bounds): Point {
  const clamp = (v: number, min: number, max: number) => Math.min(Math.max(v, min), max);
  return { x: clamp(p.x, b.minX, b.maxX), y: clamp(p.y, b.minY, b.maxY) };
}

interface DragState {
  start: Point | null;
  base: Point | null;
  bounds: Bounds | null;
  offset: Point;
}

export function usePanelDrag(panel: RefObject<HTMLElement>) {
  const [offset, setOffset] = useState<Point>(ORIGIN);
  const [dragging, setDragging] = useState(false);
  const state = useRef<DragState>({ start: null, base: null, bounds: null, offset: ORIGIN });

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const s = state.current;
      if (!s.start) return;
      const dx = e.clientX - s.start.x;
      const dy = e.clientY - s.start.y;
      if (!s.base) {
        if (Math.abs(dx) <= THRESHOLD && Math.abs(dy) <= THRESHOLD) return;
        const rect = panel.current?.getBoundingClientRect();
        s.base = s.offset;
        s.bounds = dragBounds(
          {
            left: (rect?.left ?? 0) - s.offset.x,
            top: (rect?.top ?? 0) - s.offset.y,
            width: rect?.width ?? 0,
            height: rect?.height ?? 0,
          },
          { width: window.innerWidth, height: window.innerHeight },
        );
        setDragging(true);
      }
      const next = clampOffset({ x: s.base.x + dx, y: s.base.y + dy }, s.bounds!);
      s.offset = next;
      setOffset(next);
    };
    // Also a press that never became a drag ends here. Captured, so no other handler can keep
    // the release from us and leave the panel stuck to the pointer.
    const release = () => {
      const s = state.current;
      if (!s.start) return;
      s.start = null;
      s.base = null;
      s.bounds = null;
      setDragging(false);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', release, true);
    window.addEventListener('mouseup', release, true);
    return () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', release, true);
      window.removeEventListener('mouseup', release, true);
    };
  }, [panel]);

  // Selecting text while the pointer sweeps over the page would fight the drag.
  useEffect(() => {
    if (!dragging) return;
    const body = document.body.style;
    const before = body.userSelect;
    body.userSelect = 'none';
    return () => {
      body.userSelect = before;
    };
  }, [dragging]);

  const onHeaderMouseDown = useCallback((e: JSX.TargetedMouseEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    if (e.target instanceof Element && e.target.closest('button')) return;
    e.preventDefault();
    e.stopPropagation();
    state.current.start = { x: e.clientX, y: e.clientY };
  }, []);

  // Back to the centre, ending any drag.
  const reset = useCallback(() => {
    state.current = { start: null, base: null, bounds: null, offset: ORIGIN };
    setOffset(ORIGIN);
    setDragging(false);
  }, []);

  return { offset, dragging, onHeaderMouseDown, reset };
}
