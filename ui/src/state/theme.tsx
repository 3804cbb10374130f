// The theme: the setting `general.theme`, resolved against the desktop's colour scheme when it
// is "system", and applied as the class `dark` or `light` on the document's root element.
import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState } from 'preact/hooks';
import { useSettings } from './settings';

export type ResolvedTheme = 'dark' | 'light';

const DARK_QUERY = '(prefers-color-scheme: dark)';

// "system" follows the desktop; "dark" is dark; any other value (light, null, a typo) is light.
export function resolveTheme(setting: unknown, desktopDark: boolean): ResolvedTheme {
  if (setting === 'system') return desktopDark ? 'dark' : 'light';
  return setting === 'dark' ? 'dark' : 'light';
}

// Toggling leaves system mode for the opposite of what is shown.
export function toggledTheme(setting: unknown, resolved: ResolvedTheme): 'dark' | 'light' {
  if (setting === 'system') return resolved === 'dark' ? 'light' : 'dark';
  return setting === 'dark' ? 'light' : 'dark';
}

export function applyThemeClass(resolved: ResolvedTheme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle('dark', resolved === 'dark');
  root.classList.toggle('light', resolved !== 'dark');
}

function desktopQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

export interface ThemeContextValue {
  setting: unknown;
  resolved: ResolvedTheme;
  setTheme: (value: 'dark' | 'light' | 'system') => void;
  toggleTheme: () => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children?: ComponentChildren }) {
  const { settings, store } = useSettings();
  const setting: unknown = settings.general.theme;
  const [desktopDark, setDesktopDark] = useState(() => desktopQuery()?.matches ?? false);

  // Only while the setting is "system" does the page listen to the desktop.
  useEffect(() => {
    if (setting !== 'system') return;
    const query = desktopQuery();
    if (!query) return;
    setDesktopDark(query.matches);
    const changed = () => setDesktopDark(query.matches);
    query.addEventListener('change', changed);
    return () => query.removeEventListener('change', changed);
  }, [setting]);

  const resolved = resolveTheme(setting, desktopDark);

  useLayoutEffect(() => {
    applyThemeClass(resolved);
  }, [resolved]);

  const setTheme = useCallback(
    (value: 'dark' | 'light' | 'system') => {
      const current = store.settings;
      store.update({ ...current, general: { ...current.general, theme: value } });
    },
    [store],
  );

  const toggleTheme = useCallback(() => {
    const current: unknown = store.settings.general.theme;
    setTheme(toggledTheme(current, resolveTheme(current, desktopQuery()?.matches ?? false)));
  }, [store, setTheme]);

  const value = useMemo(
    () => ({ setting, resolved, setTheme, toggleTheme }),
    [setting, resolved, setTheme, toggleTheme],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme outside the theme provider');
  return value;
}
