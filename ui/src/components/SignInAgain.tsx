// The way back to sign-in from a screen whose server refused the account token: a new sign-in
// from where the user stands, after which the screen loads again. The refused token is dropped
// from the page at once; the stored copy is replaced only when the new sign-in brings a token.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../ipc';
import { readableSignInError } from '../state/errors';
import { useAccountToken } from '../state/session';
import { useSettings } from '../state/settings';
import { persistenceOf, signIn, type SignInStatus } from '../state/signin';
import { ErrorDetails } from './ErrorDetails';
import { SignInIcon } from './icons';

export interface SignInAgainProps {
  onSignedIn: () => void;
}

export function SignInAgain({ onSignedIn }: SignInAgainProps) {
  const account = useAccountToken();
  const { store } = useSettings();
  const [status, setStatus] = useState<SignInStatus>(() => signIn().status);
  const [message, setMessage] = useState<string | null>(null);
  const [started, setStarted] = useState(false);
  // The sign-in outlives a screen the user leaves meanwhile; that screen loads nothing then.
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  useEffect(
    () =>
      signIn().subscribe((event) => {
        if (event.type === 'status') setStatus(event.status);
        else setMessage(event.text);
      }),
    [],
  );

  const start = () => {
    setStarted(true);
    setMessage(null);
    account.clear();
    signIn()
      .requestToken(account, persistenceOf(store.settings.general?.authPersistence))
      .then(
        (token) => {
          if (token && mounted.current) onSignedIn();
        },
        (err) => {
          if (mounted.current) setMessage(errorText(err));
        },
      );
  };

  const pending = started && status === 'pending';
  return (
    <div class="sign-in-again">
      <button type="button" class="btn btn-accent sign-in-again-button" disabled={pending} onClick={start}>
        <SignInIcon />
        <span>Sign in again</span>
      </button>
      {pending && (
        <p class="sign-in-again-note text-secondary">
          Plex login opened in your browser. Finish sign-in to continue{'\u2026'}
        </p>
      )}
      {started && status === 'expired' && (
        <p class="sign-in-again-note sign-in-again-expired">Login session expired. Try again.</p>
      )}
      {started && message !== null && <SignInFailure text={message} />}
    </div>
  );
}

// Beside the load's own failure: its line says the sign-in failed and which service, its toggle
// that it holds the sign-in's text.
function SignInFailure({ text }: { text: string }) {
  const { summary, full } = readableSignInError(text);
  const line = `Sign-in failed: ${summary}`;
  return (
    <>
      <p class="sign-in-again-note error-line" role="alert">
        {line}
      </p>
      <ErrorDetails class="sign-in-again-details" label="Sign-in details" full={full} shown={summary} />
    </>
  );
}
