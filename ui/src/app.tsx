import { useEffect } from 'preact/hooks';
import { appWindow } from './ipc';

// The first screen until the screens are built.
export function App() {
  useEffect(() => {
    appWindow.setTitle('Marquill').catch(() => {});
  }, []);
  return (
    <main class="placeholder">
      <img src="/marquill.svg" alt="" width={64} height={64} />
      <h1>Marquill</h1>
      <p>Bring your Plex library's file names into line.</p>
    </main>
  );
}
