// The robot-face logo, which draws itself once when it is shown: each part's outline runs along
// its length, one part after another, then the fills fade in.
import { useEffect, useState } from 'preact/hooks';

const EASE = 'cubic-bezier(.47,0,.745,.715)';

function roundedRectLength(w: number, h: number, r: number): number {
  return 2 * (w + h) - 8 * r + 2 * Math.PI * r;
}

function circleLength(r: number): number {
  return 2 * Math.PI * r;
}

// Length of the quadratic curve p0 → c → p2, summed over short chords.
function quadraticLength(p0: [number, number], c: [number, number], p2: [number, number]): number {
  let length = 0;
  let [px, py] = p0;
  const steps = 64;
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    const u = 1 - t;
    const x = u * u * p0[0] + 2 * u * t * c[0] + t * t * p2[0];
    const y = u * u * p0[1] + 2 * u * t * c[1] + t * t * p2[1];
    length += Math.hypot(x - px, y - py);
    px = x;
    py = y;
  }
  return length;
}

type Part =
  | { kind: 'rect'; x: number; y: number; w: number; h: number; r: number; stroke: number; fill: string }
  | { kind: 'circle'; cx: number; cy: number; r: number; stroke: number; fill: string }
  | { kind: 'path'; d: string; length: number; stroke: number };

const GREY = '#4A5568';

// In drawing order. The smile dips 24 units below its ends at the middle.
export const LOGO_PARTS: Part[] = [
  { kind: 'rect', x: 48, y: 32, w: 160, h: 160, r: 80, stroke: 8, fill: GREY },
  { kind: 'circle', cx: 128, cy: 96, r: 43, stroke: 6, fill: '#2D3748' },
  { kind: 'circle', cx: 128, cy: 96, r: 28, stroke: 8, fill: '#48BB78' },
  { kind: 'path', d: 'M92 144Q128 192 164 144', length: quadraticLength([92, 144], [128, 192], [164, 144]), stroke: 6 },
  { kind: 'rect', x: 32, y: 88, w: 20, h: 40, r: 6, stroke: 6, fill: GREY },
  { kind: 'rect', x: 204, y: 88, w: 20, h: 40, r: 6, stroke: 6, fill: GREY },
  { kind: 'rect', x: 88, y: 192, w: 80, h: 24, r: 8, stroke: 6, fill: GREY },
  { kind: 'rect', x: 56, y: 220, w: 144, h: 40, r: 10, stroke: 6, fill: '#A0AEC0' },
];

export function partLength(part: Part): number {
  if (part.kind === 'rect') return roundedRectLength(part.w, part.h, part.r);
  if (part.kind === 'circle') return circleLength(part.r);
  return part.length;
}

export function Logo({ height = '5rem', class: cls }: { height?: string; class?: string }) {
  const [active, setActive] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setActive(true), 50);
    return () => clearTimeout(timer);
  }, []);

  return (
    <svg
      class={`logo${active ? ' logo-active' : ''}${cls ? ` ${cls}` : ''}`}
      viewBox="0 0 256 280"
      style={{ height, width: 'auto' }}
      role="img"
      aria-label="Marquill"
    >
      {LOGO_PARTS.map((part, i) => {
        const length = partLength(part);
        const style = {
          strokeDasharray: `${length}`,
          strokeDashoffset: active ? '0' : `${length}`,
          fillOpacity: active ? 1 : 0,
          transition: `stroke-dashoffset 1s ${EASE} ${(i * 0.12).toFixed(2)}s, fill-opacity 0.7s ${EASE} ${(0.8 + i * 0.1).toFixed(2)}s`,
        };
        const common = { stroke: '#000', 'stroke-width': part.stroke, style, class: 'logo-part' };
        if (part.kind === 'rect') {
          return (
            <rect
              key={i}
              x={part.x}
              y={part.y}
              width={part.w}
              height={part.h}
              rx={part.r}
              fill={part.fill}
              {...common}
            />
          );
        }
        if (part.kind === 'circle') {
          return <circle key={i} cx={part.cx} cy={part.cy} r={part.r} fill={part.fill} {...common} />;
        }
        return <path key={i} d={part.d} fill="none" stroke-linecap="round" {...common} />;
      })}
    </svg>
  );
}
