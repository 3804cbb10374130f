// Preview: proposals for review and apply. A frame until that screen is built.
import type { PlexLibraryDto, PlexServerDto } from '../ipc';
import { Header } from '../components/Header';
import { ArrowLeftIcon } from '../components/icons';
import { useScreenTitle } from './title';

export interface PreviewProps {
  server: PlexServerDto;
  library: PlexLibraryDto;
  onBack: () => void;
}

export function Preview({ library, onBack }: PreviewProps) {
  useScreenTitle('Preview');
  return (
    <div class="screen screen-preview">
      <Header>
        <button type="button" class="btn back-button" onClick={onBack}>
          <ArrowLeftIcon />
          <span>Back</span>
        </button>
        <span class="header-context">{library.title}</span>
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Preview</h1>
      </main>
    </div>
  );
}
