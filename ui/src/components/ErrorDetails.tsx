// The whole text of a failure, folded away under "Details" beside the one line a screen shows.
import './error-details.css';

export interface ErrorDetailsProps {
  // The backend's whole text.
  full: string;
  // The line already shown; nothing is added when it says all there is.
  shown: string;
  class?: string;
  // What the toggle says; where two failures are shown, which one it belongs to.
  label?: string;
}

export function ErrorDetails({ full, shown, class: extra, label = 'Details' }: ErrorDetailsProps) {
  if (full.trim() === '' || full === shown) return null;
  return (
    <details class={extra ? `error-details ${extra}` : 'error-details'}>
      <summary>{label}</summary>
      <pre class="error-full">{full}</pre>
    </details>
  );
}
