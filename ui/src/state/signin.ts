// The account sign-in and where its token is kept between runs. One sign-in at most is under way
// for the whole page: its status poll outlives the screen that started it, and a second request
// for the token while it is pending joins it instead of opening the browser again.
import { errorText, invoke } from '../ipc';
import { settingsDocument } from './settings/document';
import { safeLocalStorage, type AuthPersistence } from './settings';
import type { AccountToken } from './session';

export type SignInStatus = 'idle' | 'pending' | 'authorized' | 'expired' | 'error';

// The first status request waits for the browser to open; later ones are spaced out.
export const FIRST_POLL_MS = 500;
export const NEXT_POLL_MS = 1200;
// The backend's sign-in session expires after 300 s and its poller ends within about 333 s. A
// status that never ends (a session whose poller could not start stays "pending") must not keep
// the page polling for ever, so the page gives up a little after the backend's own limit.
export const GIVE_UP_MS = 340_000;

// An earlier version kept the token in local storage under this key.
export const LEGACY_TOKEN_KEY = 'plexToken';

export type LocalLike = Pick<Storage, 'getItem' | 'removeItem'>;

// "secure" unless the value says "file" or "none": a missing or empty choice keeps the token in
// the keyring.
export function persistenceOf(value: unknown): AuthPersistence {
  return value === 'file' || value === 'none' ? value : 'secure';
}

// The choice the settings document names, or null when it names none.
function documentChoice(doc: unknown): AuthPersistence | null {
  const general = (doc as { ui?: { general?: { authPersistence?: unknown } } } | null)?.ui?.general;
  const value = typeof general === 'object' && general !== null ? general.authPersistence : undefined;
  return typeof value === 'string' ? persistenceOf(value) : null;
}

function documentToken(doc: unknown): string | null {
  const value = (doc as { auth?: { plexToken?: unknown } } | null)?.auth?.plexToken;
  return typeof value === 'string' && value !== '' ? value : null;
}

function textOrNull(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const text = typeof value === 'string' ? value : String(value);
  return text === '' ? null : text;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export type SignInEvent = { type: 'status'; status: SignInStatus } | { type: 'message'; text: string | null };

export class SignIn {
  private current: SignInStatus = 'idle';
  private underway: Promise<string | null> | null = null;
  private listeners = new Set<(event: SignInEvent) => void>();

  get status(): SignInStatus {
    return this.current;
  }

  subscribe(listener: (event: SignInEvent) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // Home shown anew starts from "idle", unless a sign-in it started earlier is still pending.
  showHome(): void {
    if (!this.underway) this.setStatus('idle');
  }

  // The account token: the one held, else the outcome of the sign-in under way or of a new one.
  // Null when the sign-in fails or expires.
  requestToken(account: AccountToken, persistence: AuthPersistence): Promise<string | null> {
    const held = account.read();
    if (held) {
      this.setStatus('authorized');
      return Promise.resolve(held);
    }
    if (this.current === 'pending' && this.underway) return this.underway;
    const run = this.run(account, persistence).finally(() => {
      if (this.underway === run) this.underway = null;
    });
    this.underway = run;
    return run;
  }

  // Takes up a token kept from an earlier run. `choice` is the persistence choice of the UI
  // settings at this moment; the settings document's own choice, once read, overrules it.
  async restore(
    account: AccountToken,
    choice: AuthPersistence,
    local: LocalLike | null = safeLocalStorage(),
  ): Promise<void> {
    if (account.read()) {
      this.setStatus('authorized');
      return;
    }
    let legacy: string | null = null;
    try {
      legacy = local?.getItem(LEGACY_TOKEN_KEY) ?? null;
    } catch {
      legacy = null;
    }
    if (legacy) {
      this.adopt(account, legacy);
      try {
        local?.removeItem(LEGACY_TOKEN_KEY);
      } catch {
        // Read once all the same: the page holds the token now.
      }
      return;
    }

    const fromKeyring = () =>
      invoke('secure_get_token').then(
        (t) => textOrNull(t),
        () => null,
      );
    // The choice the document named, once its answer is in.
    let decided: AuthPersistence | null = null;
    const keyring =
      choice === 'secure'
        ? fromKeyring().then((token) => {
            if (decided === null || decided === 'secure') this.adopt(account, token);
          })
        : Promise.resolve();
    const document = settingsDocument()
      .read()
      .then(
        async (doc) => {
          const chosen = documentChoice(doc) ?? choice;
          decided = chosen;
          const fileToken = documentToken(doc);
          if (chosen === 'file') {
            this.adopt(account, fileToken);
            return;
          }
          if (chosen !== 'secure') return;
          if (fileToken) {
            // Moved into the keyring; the document's copy goes only once the keyring holds it,
            // and a keyring that refuses leaves the token usable for this run.
            try {
              await invoke('secure_save_token', { token: fileToken });
            } catch {
              this.adopt(account, fileToken);
              return;
            }
            await invoke('save_settings', { settings: { auth: { plexToken: null } } }).catch(() => {});
            this.adopt(account, (await fromKeyring()) ?? fileToken);
            return;
          }
          if (choice !== 'secure') this.adopt(account, await fromKeyring());
        },
        () => {},
      );
    await Promise.all([keyring, document]);
  }

  // Clears every store of the token, whatever the persistence choice, then the backend's session.
  async logout(account: AccountToken, local: LocalLike | null = safeLocalStorage()): Promise<void> {
    try {
      local?.removeItem(LEGACY_TOKEN_KEY);
    } catch {
      // nothing to remove
    }
    await invoke('save_settings', { settings: { auth: { plexToken: null } } }).catch(() => {});
    await invoke('secure_clear_token').catch(() => {});
    account.clear();
    this.setStatus('idle');
    await invoke('plex_logout').catch(() => {});
  }

  private adopt(account: AccountToken, token: string | null): void {
    if (!token) return;
    account.set(token);
    this.setStatus('authorized');
  }

  private async run(account: AccountToken, persistence: AuthPersistence): Promise<string | null> {
    this.emit({ type: 'message', text: null });
    this.setStatus('pending');
    try {
      await invoke('plex_login');
    } catch (err) {
      return this.fail(err);
    }
    const started = Date.now();
    let delay = FIRST_POLL_MS;
    for (;;) {
      await wait(delay);
      let answer: unknown;
      try {
        answer = await invoke('plex_login_status');
      } catch (err) {
        return this.fail(err);
      }
      const reply = (typeof answer === 'object' && answer !== null ? answer : {}) as {
        status?: unknown;
        token?: unknown;
      };
      const status = typeof reply.status === 'string' && reply.status !== '' ? reply.status : 'idle';
      if (status === 'authorized') {
        const token = textOrNull(reply.token);
        if (token) {
          account.set(token);
          this.store(token, persistence);
        }
        this.setStatus('authorized');
        return token;
      }
      if (status === 'expired' || Date.now() - started >= GIVE_UP_MS) {
        this.setStatus('expired');
        return null;
      }
      this.setStatus('pending');
      delay = NEXT_POLL_MS;
    }
  }

  private store(token: string, persistence: AuthPersistence): void {
    if (persistence === 'file') {
      invoke('save_settings', { settings: { auth: { plexToken: token } } }).catch(() => {});
    } else if (persistence === 'secure') {
      invoke('secure_save_token', { token }).catch(() => {});
    }
  }

  private fail(err: unknown): null {
    this.setStatus('error');
    this.emit({ type: 'message', text: errorText(err) });
    return null;
  }

  private setStatus(status: SignInStatus): void {
    if (this.current === status) return;
    this.current = status;
    this.emit({ type: 'status', status });
  }

  private emit(event: SignInEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }
}

// The page's one sign-in.
let pageSignIn = new SignIn();

export function signIn(): SignIn {
  return pageSignIn;
}

// A fresh sign-in, for tests.
export function resetSignIn(): void {
  pageSignIn = new SignIn();
}
