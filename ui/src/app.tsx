// The page's root: the settings store, inside it the theme, then the account token and the frame
// that decides which screen is drawn.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { automationEnabled } from './automation';
import type { PlexLibraryDto, PlexServerDto } from './ipc';
import { Home } from './screens/home/Home';
import { Libraries } from './screens/libraries/Libraries';
import { Preview } from './screens/preview/Preview';
import { SettingsOverlay } from './screens/settings/SettingsOverlay';
import { Shows } from './screens/shows/Shows';
import { drawnScreen, flowReducer, initialFlow, type FlowState, type ShowRecord } from './state/flow';
import { SessionProvider, useAccountToken } from './state/session';
import { SettingsProvider, type SettingsStore } from './state/settings';
import { ThemeProvider } from './state/theme';

export interface FrameCallbacks {
  selectServer: (server: PlexServerDto) => void;
  selectLibrary: (library: PlexLibraryDto) => void;
  selectShow: (show: ShowRecord) => void;
  back: () => void;
  closeSettings: () => void;
}

declare global {
  interface Window {
    // Under automation only: the frame's state and callbacks, and the account token, so a test
    // can reach any screen as a signed-in user.
    __mq_frame?: FrameCallbacks & { state: () => FlowState; setToken: (token: string | null) => void };
  }
}

export function Frame() {
  const [state, dispatch] = useReducer(flowReducer, initialFlow);
  const latest = useRef(state);
  latest.current = state;
  const account = useAccountToken();
  const accountRef = useRef(account);
  accountRef.current = account;

  const on = useMemo<FrameCallbacks>(
    () => ({
      selectServer: (server) => dispatch({ type: 'selectServer', server }),
      selectLibrary: (library) => dispatch({ type: 'selectLibrary', library }),
      selectShow: (show) => {
        window.__initialShow = show;
        dispatch({ type: 'selectShow' });
      },
      back: () => dispatch({ type: 'back' }),
      closeSettings: () => dispatch({ type: 'closeSettings' }),
    }),
    [],
  );

  useLayoutEffect(() => {
    window.__goto_settings = () => dispatch({ type: 'openSettings' });
    window.__goto_home = () => dispatch({ type: 'goHome' });
    return () => {
      delete window.__goto_settings;
    };
  }, []);

  useEffect(() => {
    if (!automationEnabled()) return;
    window.__mq_frame = {
      ...on,
      state: () => latest.current,
      setToken: (token) => (token === null ? accountRef.current.clear() : accountRef.current.set(token)),
    };
    return () => {
      delete window.__mq_frame;
    };
  }, [on]);

  const screen = drawnScreen(state);
  return (
    <>
      {screen === 'home' && <Home onSelectServer={on.selectServer} />}
      {screen === 'libraries' && (
        <Libraries server={state.server!} onBack={on.back} onSelectLibrary={on.selectLibrary} />
      )}
      {screen === 'shows' && (
        <Shows server={state.server!} library={state.library!} onBack={on.back} onSelectShow={on.selectShow} />
      )}
      {screen === 'preview' && <Preview server={state.server!} library={state.library!} onBack={on.back} />}
      {state.settingsOpen && <SettingsOverlay onClose={on.closeSettings} />}
    </>
  );
}

export function App({ settingsStore }: { settingsStore?: SettingsStore }) {
  return (
    <SettingsProvider store={settingsStore}>
      <ThemeProvider>
        <SessionProvider>
          <Frame />
        </SessionProvider>
      </ThemeProvider>
    </SettingsProvider>
  );
}
