import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTransport, setTransport } from '../ipc';
import type { AccountToken } from './session';
import { FIRST_POLL_MS, GIVE_UP_MS, NEXT_POLL_MS, SignIn, persistenceOf, type SignInEvent } from './signin';

type Call = { cmd: string; args: Record<string, unknown>; at: number };
type Answer = (args: Record<string, unknown>) => unknown;

// A backend answering from per-command functions; a function that throws rejects the call with
// what it threw (the backend's error text).
function backend(answers: Record<string, Answer>) {
  const calls: Call[] = [];
  setTransport({
    call(cmd, args) {
      calls.push({ cmd, args, at: Date.now() });
      try {
        return Promise.resolve(answers[cmd] ? answers[cmd](args) : null);
      } catch (err) {
        return Promise.reject(err);
      }
    },
  });
  return calls;
}

function account(initial: string | null = null) {
  let token = initial;
  const value: AccountToken & { sets: string[] } = {
    sets: [],
    get token() {
      return token;
    },
    read: () => token,
    set: (t) => {
      token = t;
      value.sets.push(t);
    },
    clear: () => {
      token = null;
    },
  };
  return value;
}

function local(entries: Record<string, string> = {}) {
  const data = new Map(Object.entries(entries));
  return { data, getItem: (k: string) => data.get(k) ?? null, removeItem: (k: string) => void data.delete(k) };
}

// Status answers in order; the last one repeats.
function statuses(...list: Array<{ status?: unknown; token?: unknown } | string>) {
  let i = 0;
  return () => {
    const next = list[Math.min(i++, list.length - 1)];
    if (typeof next === 'string') throw next;
    return next;
  };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});

afterEach(() => {
  vi.useRealTimers();
  resetTransport();
});

describe('the persistence choice', () => {
  it.each([
    ['secure', 'secure'],
    ['file', 'file'],
    ['none', 'none'],
    ['', 'secure'],
    [undefined, 'secure'],
    [null, 'secure'],
  ])('%j counts as %s', (value, choice) => {
    expect(persistenceOf(value)).toBe(choice);
  });
});

describe('the sign-in routine', () => {
  it('polls 500 ms after the login answer, then 1,200 ms after each answer, until authorized', async () => {
    const calls = backend({
      plex_login: () => ({ status: 'pending' }),
      plex_login_status: statuses(
        { status: 'pending', token: null },
        { status: 'idle' },
        { status: 'error' },
        {},
        { status: 'authorized', token: 'tok' },
      ),
    });
    const s = new SignIn();
    const seen: SignInEvent[] = [];
    s.subscribe((e) => seen.push(e));
    const acc = account();
    const outcome = s.requestToken(acc, 'none');
    await flush();
    expect(s.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + 4 * NEXT_POLL_MS);
    expect(await outcome).toBe('tok');
    const polls = calls.filter((c) => c.cmd === 'plex_login_status').map((c) => c.at - 1_000_000);
    expect(polls).toEqual([500, 1700, 2900, 4100, 5300]);
    expect(s.status).toBe('authorized');
    expect(acc.read()).toBe('tok');
    // "idle", "error" and a missing status keep the box pending; the message was cleared once.
    expect(seen).toEqual([
      { type: 'message', text: null },
      { type: 'status', status: 'pending' },
      { type: 'status', status: 'authorized' },
    ]);
    // "none" keeps the token nowhere.
    expect(calls.map((c) => c.cmd).filter((c) => c.startsWith('secure_') || c === 'save_settings')).toEqual([]);
  });

  it.each([
    ['secure', { cmd: 'secure_save_token', args: { token: 'tok' } }],
    ['file', { cmd: 'save_settings', args: { settings: { auth: { plexToken: 'tok' } } } }],
  ] as const)('keeps a new token by the choice in force at the start (%s)', async (choice, store) => {
    const calls = backend({
      plex_login_status: statuses({ status: 'authorized', token: 'tok' }),
      secure_save_token: () => {
        throw 'Platform secure storage failure: locked';
      },
    });
    const s = new SignIn();
    const acc = account();
    const outcome = s.requestToken(acc, choice);
    await vi.advanceTimersByTimeAsync(FIRST_POLL_MS);
    // A store that fails leaves the token in use.
    expect(await outcome).toBe('tok');
    expect(acc.read()).toBe('tok');
    expect(
      calls
        .filter((c) => c.cmd !== 'plex_login' && c.cmd !== 'plex_login_status')
        .map(({ cmd, args }) => ({ cmd, args })),
    ).toEqual([store]);
  });

  it('returns a held token at once and joins the sign-in under way instead of a second login', async () => {
    const calls = backend({
      plex_login_status: statuses({ status: 'pending' }, { status: 'authorized', token: 'tok' }),
    });
    const s = new SignIn();
    const acc = account();
    const first = s.requestToken(acc, 'none');
    await flush();
    const second = s.requestToken(acc, 'none');
    await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + NEXT_POLL_MS);
    expect(await first).toBe('tok');
    expect(await second).toBe('tok');
    expect(calls.filter((c) => c.cmd === 'plex_login')).toHaveLength(1);
    calls.length = 0;
    expect(await s.requestToken(acc, 'none')).toBe('tok');
    expect(calls).toEqual([]);
  });

  it('ends in "expired" when the backend says so, and a later request starts afresh', async () => {
    const calls = backend({ plex_login_status: statuses({ status: 'pending' }, { status: 'expired', token: null }) });
    const s = new SignIn();
    const acc = account();
    const outcome = s.requestToken(acc, 'secure');
    await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + NEXT_POLL_MS);
    expect(await outcome).toBeNull();
    expect(s.status).toBe('expired');
    void s.requestToken(acc, 'secure');
    await flush();
    expect(calls.filter((c) => c.cmd === 'plex_login')).toHaveLength(2);
    expect(s.status).toBe('pending');
  });

  it('gives up with "expired" a little after the backend\'s 300 s when the status never ends', async () => {
    const calls = backend({ plex_login_status: () => ({ status: 'pending', token: null }) });
    const s = new SignIn();
    const outcome = s.requestToken(account(), 'secure');
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(300_000);
    expect(settled).toBe(false);
    expect(s.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(GIVE_UP_MS - 300_000 + NEXT_POLL_MS);
    expect(settled).toBe(true);
    expect(await outcome).toBeNull();
    expect(s.status).toBe('expired');
    const polls = calls.filter((c) => c.cmd === 'plex_login_status');
    const last = polls[polls.length - 1].at - 1_000_000;
    expect(last).toBeGreaterThanOrEqual(GIVE_UP_MS);
    expect(last).toBeLessThan(GIVE_UP_MS + NEXT_POLL_MS + FIRST_POLL_MS);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls.filter((c) => c.cmd === 'plex_login_status')).toHaveLength(polls.length);
  });

  it.each([
    ['plex_login', 'create pin http 503: down'],
    ['plex_login_status', 'poisoned lock: another task failed inside'],
  ])('shows a failing %s as its error text with the status "error"', async (cmd, text) => {
    const calls = backend({
      plex_login:
        cmd === 'plex_login'
          ? () => {
              throw text;
            }
          : () => ({}),
      plex_login_status: () => {
        throw text;
      },
    });
    const s = new SignIn();
    const seen: SignInEvent[] = [];
    s.subscribe((e) => seen.push(e));
    const outcome = s.requestToken(account(), 'secure');
    await vi.advanceTimersByTimeAsync(FIRST_POLL_MS);
    expect(await outcome).toBeNull();
    expect(s.status).toBe('error');
    expect(seen.at(-1)).toEqual({ type: 'message', text });
    // The poll ended: no further status requests.
    const before = calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls.length).toBe(before);
  });

  it('lets a new Home start from "idle" unless a sign-in is still pending', async () => {
    backend({ plex_login_status: statuses({ status: 'pending' }, { status: 'expired' }) });
    const s = new SignIn();
    void s.requestToken(account(), 'secure');
    await flush();
    s.showHome();
    expect(s.status).toBe('pending');
    await vi.advanceTimersByTimeAsync(FIRST_POLL_MS + NEXT_POLL_MS);
    expect(s.status).toBe('expired');
    s.showHome();
    expect(s.status).toBe('idle');
  });
});

describe('restoring the token', () => {
  const doc = (choice: string | undefined, plexToken?: string | null) => ({
    ...(choice === undefined ? {} : { ui: { general: { authPersistence: choice } } }),
    ...(plexToken === undefined ? {} : { auth: { plexToken } }),
  });

  it('needs no request when a token is held', async () => {
    const calls = backend({});
    const s = new SignIn();
    await s.restore(account('held'), 'secure', local());
    expect(s.status).toBe('authorized');
    expect(calls).toEqual([]);
  });

  it('takes the local-storage token of an earlier version once and removes the key', async () => {
    const calls = backend({});
    const s = new SignIn();
    const store = local({ plexToken: 'old' });
    const acc = account();
    await s.restore(acc, 'secure', store);
    expect(acc.read()).toBe('old');
    expect(s.status).toBe('authorized');
    expect(store.data.has('plexToken')).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([
    // [local choice, document, keyring, expected token]
    ['secure', doc('secure'), 'kept', 'kept'],
    ['secure', doc(undefined), 'kept', 'kept'],
    ['secure', doc(''), 'kept', 'kept'],
    ['file', doc('file', 'in-file'), 'kept', 'in-file'],
    ['none', doc('none', 'in-file'), 'kept', null],
    ['secure', doc('secure', ''), null, null],
    // The document names another choice than the local copy: the document's holds.
    ['secure', doc('file', 'in-file'), 'kept', 'in-file'],
    ['file', doc('secure'), 'kept', 'kept'],
  ] as const)('choice %s with %j and keyring %j gives %j', async (choice, document, keyring, token) => {
    const calls = backend({ get_settings: () => document, secure_get_token: () => keyring });
    const s = new SignIn();
    const acc = account();
    await s.restore(acc, choice, local());
    expect(acc.read()).toBe(token);
    expect(s.status).toBe(token ? 'authorized' : 'idle');
    expect(calls.filter((c) => c.cmd === 'secure_save_token' || c.cmd === 'save_settings')).toEqual([]);
    if (choice !== 'secure' && document.ui?.general.authPersistence !== 'secure') {
      expect(calls.some((c) => c.cmd === 'secure_get_token')).toBe(false);
    }
  });

  it('moves a token left in the document into the keyring, clearing the document only after', async () => {
    let keyring: string | null = null;
    const calls = backend({
      get_settings: () => doc('secure', 'from-file'),
      secure_save_token: (a) => {
        keyring = a.token as string;
        return null;
      },
      secure_get_token: () => keyring,
    });
    const s = new SignIn();
    const acc = account();
    await s.restore(acc, 'secure', local());
    expect(acc.read()).toBe('from-file');
    const order = calls.map((c) => c.cmd);
    expect(order.indexOf('secure_save_token')).toBeLessThan(order.indexOf('save_settings'));
    expect(calls.find((c) => c.cmd === 'save_settings')!.args).toEqual({ settings: { auth: { plexToken: null } } });
  });

  it('keeps the document copy and uses it for this run when the keyring refuses it', async () => {
    const calls = backend({
      get_settings: () => doc(undefined, 'from-file'),
      secure_save_token: () => {
        throw 'Platform secure storage failure: no collection';
      },
      secure_get_token: () => {
        throw 'Platform secure storage failure: no collection';
      },
    });
    const s = new SignIn();
    const acc = account();
    await s.restore(acc, 'secure', local());
    expect(acc.read()).toBe('from-file');
    expect(s.status).toBe('authorized');
    expect(calls.some((c) => c.cmd === 'save_settings')).toBe(false);
  });

  it('stays "idle" when every request fails', async () => {
    backend({
      get_settings: () => {
        throw 'read failed';
      },
      secure_get_token: () => {
        throw 'Platform secure storage failure: x';
      },
    });
    const s = new SignIn();
    const acc = account();
    await s.restore(acc, 'secure', local());
    expect(acc.read()).toBeNull();
    expect(s.status).toBe('idle');
  });
});

describe('logout', () => {
  it('clears all three stores in order whatever the choice, then the backend session', async () => {
    const calls = backend({
      secure_clear_token: () => {
        throw 'Platform secure storage failure: gone';
      },
    });
    const s = new SignIn();
    const acc = account('tok');
    await s.restore(acc, 'none');
    const store = local({ plexToken: 'old' });
    await s.logout(acc, store);
    expect(store.data.has('plexToken')).toBe(false);
    expect(calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: 'save_settings', args: { settings: { auth: { plexToken: null } } } },
      { cmd: 'secure_clear_token', args: {} },
      { cmd: 'plex_logout', args: {} },
    ]);
    expect(acc.read()).toBeNull();
    expect(s.status).toBe('idle');
  });
});
