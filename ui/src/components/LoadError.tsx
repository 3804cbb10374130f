// A screen's failed load: "Error: " and one readable line, the whole text under "Details" right
// below it, and after a refused token the way to a new sign-in (whose own failure says so).
import { readableError } from '../state/errors';
import { ErrorDetails } from './ErrorDetails';
import { SignInAgain } from './SignInAgain';

export interface LoadErrorProps {
  text: string;
  // More classes for the line itself.
  class?: string;
  // Called once a new sign-in brought a token; without it no sign-in is offered.
  onSignedIn?: () => void;
}

export function LoadError({ text, class: extra, onSignedIn }: LoadErrorProps) {
  const { summary, full, signInNeeded } = readableError(text);
  return (
    <div class="load-error">
      <p class={extra ? `status-line error-line ${extra}` : 'status-line error-line'} role="alert">
        {`Error: ${summary}`}
      </p>
      <ErrorDetails full={full} shown={summary} />
      {signInNeeded && onSignedIn && <SignInAgain onSignedIn={onSignedIn} />}
    </div>
  );
}
