// Each screen names itself in the window title once each time it is shown.
import { useEffect } from 'preact/hooks';
import { appWindow } from '../ipc';

export type ScreenTitle = 'Home' | 'Libraries' | 'Shows' | 'Preview';

export function screenTitle(name: ScreenTitle): string {
  return `Marquill \u2014 ${name}`;
}

export function useScreenTitle(name: ScreenTitle): void {
  useEffect(() => {
    // The shell may refuse; the page goes on with the old title.
    appWindow.setTitle(screenTitle(name)).catch(() => {});
  }, [name]);
}
