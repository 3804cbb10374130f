// The server's name and address behind an icon in the header.
import type { PlexServerDto } from '../ipc';
import { InfoIcon, ServerIcon } from './icons';
import './info-tip.css';

export function ServerInfo({ server }: { server: PlexServerDto }) {
  return (
    <span class="info-tip" tabIndex={0} aria-label="Server information">
      <InfoIcon />
      <span class="info-panel" role="tooltip">
        <ServerIcon />
        <span>{`Server: ${server.name} (${server.address})`}</span>
      </span>
    </span>
  );
}
