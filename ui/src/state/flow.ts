// Which screen is shown and what it was given: the root's state and its transitions.
import type { MediaItem, PlexLibraryDto, PlexServerDto } from '../ipc';

export type Screen = 'home' | 'libraries' | 'shows' | 'preview';
export type PreviewOrigin = 'libraries' | 'shows';

export interface FlowState {
  screen: Screen;
  server: PlexServerDto | null;
  library: PlexLibraryDto | null;
  previewOrigin: PreviewOrigin;
  settingsOpen: boolean;
}

export const initialFlow: FlowState = {
  screen: 'home',
  server: null,
  library: null,
  previewOrigin: 'libraries',
  settingsOpen: false,
};

export type FlowEvent =
  | { type: 'selectServer'; server: PlexServerDto }
  | { type: 'selectLibrary'; library: PlexLibraryDto }
  | { type: 'selectShow' }
  | { type: 'back' }
  | { type: 'goHome' }
  | { type: 'openSettings' }
  | { type: 'closeSettings' };

export function flowReducer(state: FlowState, event: FlowEvent): FlowState {
  switch (event.type) {
    case 'selectServer':
      return { ...state, server: event.server, screen: 'libraries' };
    case 'selectLibrary':
      return event.library.type === 'show'
        ? { ...state, library: event.library, screen: 'shows' }
        : { ...state, library: event.library, previewOrigin: 'libraries', screen: 'preview' };
    case 'selectShow':
      return { ...state, previewOrigin: 'shows', screen: 'preview' };
    case 'back':
      switch (state.screen) {
        case 'libraries':
          return { ...state, screen: 'home' };
        case 'shows':
          return { ...state, screen: 'libraries' };
        case 'preview':
          return { ...state, screen: state.previewOrigin === 'shows' ? 'shows' : 'libraries' };
        default:
          return state;
      }
    case 'goHome':
      return { ...state, screen: 'home' };
    case 'openSettings':
      return state.settingsOpen ? state : { ...state, settingsOpen: true };
    case 'closeSettings':
      return state.settingsOpen ? { ...state, settingsOpen: false } : state;
  }
}

// The screen actually drawn: one whose server or library is missing falls back to Home.
export function drawnScreen(state: FlowState): Screen {
  switch (state.screen) {
    case 'libraries':
      return state.server ? 'libraries' : 'home';
    case 'shows':
    case 'preview':
      return state.server && state.library ? state.screen : 'home';
    default:
      return 'home';
  }
}

export type ShowRecord = MediaItem;

// Properties of the global window through which any screen reaches the root.
declare global {
  interface Window {
    __goto_settings?: () => void;
    __goto_home?: () => void;
    __initialShow?: ShowRecord;
  }
}

// Calls a window hook when it exists; a missing hook does nothing.
export function gotoSettings(): void {
  window.__goto_settings?.();
}

export function gotoHome(): void {
  window.__goto_home?.();
}

// The show picked on the Shows screen, handed to the Preview once: reading it removes it.
export function takeInitialShow(): ShowRecord | undefined {
  const show = window.__initialShow;
  delete window.__initialShow;
  return show;
}
