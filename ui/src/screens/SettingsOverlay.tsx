// The Settings overlay, drawn above whatever screen is shown. A frame until it is built.
import { CrossIcon } from '../components/icons';

export interface SettingsOverlayProps {
  onClose: () => void;
}

export function SettingsOverlay({ onClose }: SettingsOverlayProps) {
  return (
    <div class="overlay settings-overlay" role="dialog" aria-modal="true" aria-label="Settings">
      <div class="overlay-panel">
        <div class="overlay-head">
          <h2>Settings</h2>
          <button type="button" class="btn btn-icon overlay-close" onClick={onClose} aria-label="Close">
            <CrossIcon />
          </button>
        </div>
      </div>
    </div>
  );
}
