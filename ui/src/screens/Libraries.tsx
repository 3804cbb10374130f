// Libraries: the chosen server's library sections. A frame until that screen is built.
import type { PlexLibraryDto, PlexServerDto } from '../ipc';
import { BackButton, Header } from '../components/Header';
import { ServerIcon } from '../components/icons';
import { useScreenTitle } from './title';

export interface LibrariesProps {
  server: PlexServerDto;
  onBack: () => void;
  onSelectLibrary: (library: PlexLibraryDto) => void;
}

export function Libraries({ server, onBack }: LibrariesProps) {
  useScreenTitle('Libraries');
  return (
    <div class="screen screen-libraries">
      <Header>
        <BackButton onBack={onBack} />
        <span class="header-context">
          <ServerIcon />
          <span>{server.name}</span>
        </span>
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Libraries</h1>
      </main>
    </div>
  );
}
