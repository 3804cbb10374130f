// Preview: proposals for review and apply. A frame until that screen is built.
import type { PlexLibraryDto, PlexServerDto } from '../ipc';
import { BackButton, Header } from '../components/Header';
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
        <BackButton onBack={onBack} />
        <span class="header-context">{library.title}</span>
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Preview</h1>
      </main>
    </div>
  );
}
