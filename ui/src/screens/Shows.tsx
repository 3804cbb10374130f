// Shows: the shows of a show library. A frame until that screen is built.
import type { PlexLibraryDto, PlexServerDto } from '../ipc';
import { Header } from '../components/Header';
import { ArrowLeftIcon } from '../components/icons';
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
        <button type="button" class="btn back-button" onClick={onBack}>
          <ArrowLeftIcon />
          <span>Back</span>
        </button>
        <span class="header-context">{library.title}</span>
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Shows</h1>
      </main>
    </div>
  );
}
