// Small inline glyphs on a 24 × 24 grid, drawn in the current text colour.
import type { ComponentChildren, JSX } from 'preact';

type IconProps = Omit<JSX.SVGAttributes<SVGSVGElement>, 'size'> & { size?: number };

function glyph(name: string, body: ComponentChildren) {
  function Icon({ size = 18, class: cls, ...rest }: IconProps) {
    return (
      <svg
        class={cls ? `icon icon-${name} ${cls}` : `icon icon-${name}`}
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width={2}
        stroke-linecap="round"
        stroke-linejoin="round"
        aria-hidden="true"
        focusable="false"
        {...rest}
      >
        {body}
      </svg>
    );
  }
  Icon.displayName = `Icon(${name})`;
  return Icon;
}

export const BoltIcon = glyph('bolt', <path d="M13 2 4 14h7l-1 8 9-12h-7z" />);
export const RefreshIcon = glyph(
  'refresh',
  <>
    <path d="M20 12a8 8 0 1 1-2.34-5.66" />
    <path d="M20 4v5h-5" />
  </>,
);
export const SignInIcon = glyph(
  'sign-in',
  <>
    <path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4" />
    <path d="m10 8 4 4-4 4" />
    <path d="M14 12H3" />
  </>,
);
export const SignOutIcon = glyph(
  'sign-out',
  <>
    <path d="M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4" />
    <path d="m16 8 4 4-4 4" />
    <path d="M20 12H9" />
  </>,
);
export const GearIcon = glyph(
  'gear',
  <>
    <circle cx="12" cy="12" r="3" />
    <circle cx="12" cy="12" r="7" />
    <path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9 7 7M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1" />
  </>,
);
export const ServerIcon = glyph(
  'server',
  <>
    <rect x="3" y="3" width="18" height="7" rx="2" />
    <rect x="3" y="14" width="18" height="7" rx="2" />
    <path d="M7 6.5h.01M7 17.5h.01" />
  </>,
);
export const InfoIcon = glyph(
  'info',
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M12 11v5M12 8h.01" />
  </>,
);
export const ArrowRightIcon = glyph('arrow-right', <path d="M5 12h14m-6-6 6 6-6 6" />);
export const ArrowLeftIcon = glyph('arrow-left', <path d="M19 12H5m6-6-6 6 6 6" />);
export const SearchIcon = glyph(
  'search',
  <>
    <circle cx="11" cy="11" r="7" />
    <path d="m20 20-4-4" />
  </>,
);
export const BoxIcon = glyph(
  'box',
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <rect x="8" y="8" width="8" height="8" rx="1" />
  </>,
);
export const CheckIcon = glyph('check', <path d="m5 12 5 5 9-10" />);
export const HomeIcon = glyph('home', <path d="m3 11 9-8 9 8M5 10v10h5v-6h4v6h5V10" />);
export const MappedIcon = glyph(
  'mapped',
  <>
    <path d="m12 2 2.4 1.8 3-.2.9 2.9 2.5 1.7-1 2.8 1 2.8-2.5 1.7-.9 2.9-3-.2L12 22l-2.4-1.8-3 .2-.9-2.9-2.5-1.7 1-2.8-1-2.8 2.5-1.7.9-2.9 3 .2z" />
    <path d="m8.5 12 2.5 2.5 4.5-5" />
  </>,
);
export const WarningIcon = glyph(
  'warning',
  <>
    <path d="M12 3 2 20h20z" />
    <path d="M12 10v4M12 17h.01" />
  </>,
);
export const HelpIcon = glyph(
  'help',
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 17h.01" />
  </>,
);
export const PencilIcon = glyph(
  'pencil',
  <>
    <path d="M4 20h4L19 9l-4-4L4 16z" />
    <path d="m13.5 6.5 4 4" />
  </>,
);
export const SunIcon = glyph(
  'sun',
  <>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
  </>,
);
export const MoonIcon = glyph('moon', <path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z" />);
export const CrossIcon = glyph('cross', <path d="M6 6l12 12M18 6 6 18" />);

export type FaceStatus = 'good' | 'warning' | 'error';

export const FACE_COLOURS: Record<FaceStatus, string> = {
  good: '#48BB78',
  warning: '#EDC315',
  error: '#EA1818',
};

// The status faces of the Preview rows: a small robot head whose eye shows the status colour.
export function StatusFace({ status, size = 20, title }: { status: FaceStatus; size?: number; title?: string }) {
  const colour = FACE_COLOURS[status];
  return (
    <svg
      class={`status-face status-${status}`}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      role="img"
      aria-label={title ?? status}
    >
      <rect x="2.2" y="8.4" width="2.6" height="3.6" fill="#4A5568" stroke="#000" stroke-width="0.8" />
      <rect x="19.2" y="8.4" width="2.6" height="3.6" fill="#4A5568" stroke="#000" stroke-width="0.8" />
      <circle cx="12" cy="10.4" r="7.5" fill="#4A5568" stroke="#000" stroke-width="1" />
      <circle cx="12" cy="10.4" r="6" fill="none" stroke={colour} stroke-width="1.2" />
      <circle cx="12" cy="9.4" r="2.6" fill={colour} stroke="#000" stroke-width="0.8" />
      <path d="M9.4 13.4q2.6 1.8 5.2 0" fill="none" stroke="#000" stroke-width="0.9" stroke-linecap="round" />
    </svg>
  );
}
