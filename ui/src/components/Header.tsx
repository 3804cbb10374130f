// The header every screen shares: the brand, the screen's own part, and the Home, Settings and
// theme buttons.
import type { ComponentChildren } from 'preact';
import { gotoHome, gotoSettings } from '../state/flow';
import { useTheme } from '../state/theme';
import { ArrowLeftIcon, BoltIcon, GearIcon, HomeIcon, MoonIcon, SunIcon } from './icons';

export function ThemeButton() {
  const { resolved, toggleTheme } = useTheme();
  const dark = resolved === 'dark';
  return (
    <button
      type="button"
      class="btn btn-icon theme-button"
      onClick={toggleTheme}
      aria-label={dark ? 'Switch to the light theme' : 'Switch to the dark theme'}
      title={dark ? 'Switch to the light theme' : 'Switch to the dark theme'}
    >
      {dark ? <SunIcon /> : <MoonIcon />}
    </button>
  );
}

export function SettingsButton() {
  return (
    <button type="button" class="btn settings-button" onClick={gotoSettings}>
      <GearIcon />
      <span>Settings</span>
    </button>
  );
}

export function HomeButton() {
  return (
    <button type="button" class="btn home-button" onClick={gotoHome}>
      <HomeIcon />
      <span>Home</span>
    </button>
  );
}

export function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" class="btn back-button" onClick={onBack}>
      <ArrowLeftIcon />
      <span>Back</span>
    </button>
  );
}

// `actions` go first on the right, before the Home, Settings and theme buttons.
export function Header({
  home = false,
  actions,
  children,
}: {
  home?: boolean;
  actions?: ComponentChildren;
  children?: ComponentChildren;
}) {
  return (
    <header class="app-header">
      <div class="brand">
        <BoltIcon class="accent-text" size={22} />
        <span class="brand-name">Marquill</span>
      </div>
      <div class="header-main">{children}</div>
      <nav class="header-actions">
        {actions}
        {!home && <HomeButton />}
        <SettingsButton />
        <ThemeButton />
      </nav>
    </header>
  );
}
