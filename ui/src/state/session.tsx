// The account token in use: kept in the page's memory only, in this one place. Where it is kept
// beyond the page (keyring, settings document, nowhere) is the sign-in screen's business.
import { createContext, type ComponentChildren } from 'preact';
import { useContext, useMemo, useRef, useState } from 'preact/hooks';

export interface AccountToken {
  token: string | null;
  // The token as it is now, also from a callback that was made before it changed.
  read: () => string | null;
  set: (token: string) => void;
  clear: () => void;
}

const SessionContext = createContext<AccountToken | null>(null);

export function SessionProvider({ children }: { children?: ComponentChildren }) {
  const [token, setToken] = useState<string | null>(null);
  const latest = useRef<string | null>(null);
  const value = useMemo<AccountToken>(
    () => ({
      token,
      read: () => latest.current,
      set: (next) => {
        latest.current = next;
        setToken(next);
      },
      clear: () => {
        latest.current = null;
        setToken(null);
      },
    }),
    [token],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function useAccountToken(): AccountToken {
  const value = useContext(SessionContext);
  if (!value) throw new Error('useAccountToken outside the session provider');
  return value;
}
