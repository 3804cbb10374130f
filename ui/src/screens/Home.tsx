// Home: finds servers and signs in. Until that screen is built it shows the brand only.
import type { PlexServerDto } from '../ipc';
import { Header } from '../components/Header';
import { Logo } from '../components/Logo';
import { useScreenTitle } from './title';

export interface HomeProps {
  onSelectServer: (server: PlexServerDto) => void;
}

export function Home(_props: HomeProps) {
  useScreenTitle('Home');
  return (
    <div class="screen screen-home">
      <Header home />
      <main class="screen-body home-hero">
        <Logo height="6rem" />
        <h1 class="home-title">Marquill</h1>
        <p class="text-secondary">Bring your Plex library's file names into line.</p>
      </main>
    </div>
  );
}
