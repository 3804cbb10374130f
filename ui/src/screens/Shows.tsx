// Shows: the shows of a show library. A frame until that screen is built.
import type { PlexLibraryDto, PlexServerDto } from '../ipc';
import { BackButton, Header } from '../components/Header';
import type { ShowRecord } from '../state/flow';
import { useScreenTitle } from './title';

export interface ShowsProps {
  server: PlexServerDto;
  library: PlexLibraryDto;
  onBack: () => void;
  onSelectShow: (show: ShowRecord) => void;
}

export function Shows({ library, onBack }: ShowsProps) {
  useScreenTitle('Shows');
  return (
    <div class="screen screen-shows">
      <Header>
        <BackButton onBack={onBack} />
        <span class="header-context">{library.title}</span>
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Shows</h1>
      </main>
    </div>
  );
}
