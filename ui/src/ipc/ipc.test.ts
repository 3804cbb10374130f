import { afterEach, describe, expect, it, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { COMMAND_NAMES } from './commands';
import { appWindow, callShell, dialog, errorText, invoke, listen, opener, resetTransport, setTransport } from './index';
import {
  ANSWER_LOST,
  ANSWER_PREFIX,
  decodeReply,
  HAND_OVER_ABOVE,
  shellTransport,
  UPLOAD_FAILED,
  UPLOAD_PATH,
} from './transport';

type Call = { cmd: string; args: Record<string, unknown> };

function fakeTransport(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  setTransport({
    call(cmd, args) {
      calls.push({ cmd, args });
      try {
        return Promise.resolve(answer({ cmd, args }));
      } catch (err) {
        return Promise.reject(err);
      }
    },
  });
  return calls;
}

// A shell that answers each posted message with `reply(message)` through the page's delivery
// function, after the post returns, as the real one does. Records what was posted without the
// call ids.
function fakeShell(posted: unknown[], reply: (message: Record<string, unknown>) => string) {
  window.webkit = {
    messageHandlers: {
      mq: {
        postMessage(message) {
          const { id, ...rest } = message as Record<string, unknown>;
          posted.push(rest);
          queueMicrotask(() => window.__mq_ipc_deliver!([[1, id as string, reply(rest)]]));
          return undefined;
        },
      },
    },
  };
}

afterEach(() => {
  resetTransport();
  delete window.webkit;
});

describe('decodeReply', () => {
  it.each([
    ['o{"a":[1,2]}', { ok: { a: [1, 2] } }],
    ['onull', { ok: null }],
    ['o"text"', { ok: 'text' }],
    ['eCommand nope not found', { err: 'Command nope not found' }],
    ['e', { err: '' }],
    ['o{broken', { err: 'malformed answer from the shell' }],
    ['', { err: 'malformed answer from the shell' }],
    [42, { err: 'malformed answer from the shell' }],
    ['x{}', { err: 'malformed answer from the shell' }],
  ])('%j', async (reply, expected) => {
    const outcome = await decodeReply(reply).then(
      (ok) => ({ ok }),
      (err) => ({ err }),
    );
    expect(outcome).toEqual(expected);
  });
});

describe('shell transport', () => {
  it('rejects with a text when there is no shell', async () => {
    await expect(shellTransport.call('get_settings', {})).rejects.toBe('the desktop shell is not available');
  });

  it('posts {cmd, argsJson} and rejects with the bare error text, not an Error', async () => {
    const posted: unknown[] = [];
    fakeShell(posted, (message) => (message.cmd === 'ok' ? 'o{"x":1}' : 'eno such thing'));
    await expect(callShell('ok', { a: 1 })).resolves.toEqual({ x: 1 });
    const err = await callShell('bad').catch((e: unknown) => e);
    expect(err).toBe('no such thing');
    // Not JSON: sent as the value, which the shell refuses with its own text.
    const cycle: Record<string, unknown> = {};
    cycle.self = cycle;
    await callShell('bad', { n: 1n }).catch(() => {});
    await callShell('bad', cycle).catch(() => {});
    expect(posted).toEqual([
      { cmd: 'ok', argsJson: '{"a":1}' },
      { cmd: 'bad', argsJson: '{}' },
      { cmd: 'bad', args: { n: 1n } },
      { cmd: 'bad', args: cycle },
    ]);
  });
});

describe('answers matched to calls by id', () => {
  it('resolves each call with its own answer, whatever the order, after the events before it', async () => {
    const ids: string[] = [];
    window.webkit = {
      messageHandlers: {
        mq: {
          postMessage(message) {
            ids.push((message as { id: string }).id);
            return undefined;
          },
        },
      },
    };
    const first = callShell('a');
    const second = callShell('b');
    expect(new Set(ids).size).toBe(2);
    const seen: string[] = [];
    // listen() itself is a call: answer it through the same road.
    const listening = listen<string>('tick', (p) => seen.push(p));
    window.__mq_ipc_deliver!([[1, ids[2], 'o7']]);
    await listening;
    window.__mq_ipc_deliver!([
      [0, 'tick', '"e1"'],
      [1, ids[1], 'o"B"'],
      [1, 'someone-else', 'o"X"'],
      [1, ids[0], 'eA failed'],
      [1, ids[1], 'o"again"'],
    ]);
    expect(seen).toEqual(['e1']);
    await expect(second).resolves.toBe('B');
    await expect(first).rejects.toBe('A failed');
  });

  it('rejects at once when the bridge refuses the message, and forgets the call', async () => {
    window.webkit = {
      messageHandlers: {
        mq: {
          postMessage() {
            throw new Error('DataCloneError');
          },
        },
      },
    };
    await expect(callShell('x')).rejects.toBe('DataCloneError');
  });
});

describe('shell transport with large texts', () => {
  const big = { text: 'x'.repeat(HAND_OVER_ABOVE) };
  const bigJson = JSON.stringify(big);

  function shellTaking(posted: unknown[]) {
    fakeShell(posted, () => 'o"done"');
  }

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('uploads the text to the page origin first and names it in the message', async () => {
    const posted: unknown[] = [];
    shellTaking(posted);
    const fetched: Array<[string, RequestInit | undefined]> = [];
    vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
      fetched.push([url, init]);
      return new Response('ref-1', { status: 200 });
    });
    await expect(callShell('apply_renames', big)).resolves.toBe('done');
    // Just under the limit still travels in the message itself.
    await callShell('apply_renames', { t: 'x'.repeat(HAND_OVER_ABOVE - 10) });
    expect(fetched).toHaveLength(1);
    expect(fetched[0][0]).toBe(new URL(UPLOAD_PATH, window.location.href).href);
    expect(fetched[0][1]).toMatchObject({ method: 'POST', body: bigJson });
    expect(posted[0]).toEqual({ cmd: 'apply_renames', argsRef: 'ref-1' });
    expect(posted[1]).toHaveProperty('argsJson');
  });

  it('fetches an answer the reply names from the page origin, and decodes it', async () => {
    const fetched: string[] = [];
    const held: Record<string, string> = { a1: 'o{"rows":[1,2]}', e1: 'etoo bad', r1: 'ra1' };
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      const id = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1));
      return id in held ? new Response(held[id], { status: 200 }) : new Response('', { status: 404 });
    });
    const outcome = (reply: string) =>
      decodeReply(reply).then(
        (ok) => ({ ok }),
        (err) => ({ err }),
      );
    expect(await outcome('ra1')).toEqual({ ok: { rows: [1, 2] } });
    expect(fetched[0]).toBe(new URL(ANSWER_PREFIX + 'a1', window.location.href).href);
    expect(await outcome('re1')).toEqual({ err: 'too bad' });
    expect(await outcome('rgone')).toEqual({ err: ANSWER_LOST });
    // A handed-over text names nothing further.
    expect(await outcome('rr1')).toEqual({ err: 'malformed answer from the shell' });
    vi.stubGlobal('fetch', async () => Promise.reject(new TypeError('Load failed')));
    expect(await outcome('ra1')).toEqual({ err: ANSWER_LOST });
  });

  it.each([
    ['a refused upload', async () => new Response('', { status: 403 })],
    ['an upload that never reached the shell', async () => Promise.reject(new TypeError('Load failed'))],
  ])('%s rejects with a text and sends no call', async (_what, answer) => {
    const posted: unknown[] = [];
    shellTaking(posted);
    vi.stubGlobal('fetch', answer);
    await expect(callShell('apply_renames', big)).rejects.toBe(UPLOAD_FAILED);
    expect(posted).toEqual([]);
  });
});

describe('plug-in wrappers', () => {
  it.each([
    [() => dialog.openFolder({ title: 'Pick' }), 'plugin:dialog|open', { directory: true, title: 'Pick' }],
    [() => dialog.save({ defaultPath: 'x.json' }), 'plugin:dialog|save', { defaultPath: 'x.json' }],
    [() => opener.openUrl('https://a.test/'), 'plugin:opener|open_url', { url: 'https://a.test/' }],
    [() => opener.revealItemInDir('/tmp/logs'), 'plugin:opener|reveal_item_in_dir', { path: '/tmp/logs' }],
    [() => appWindow.setTitle('T'), 'plugin:window|set_title', { title: 'T' }],
  ])('%#: calls %s', async (run, cmd, args) => {
    const calls = fakeTransport(() => null);
    await run();
    expect(calls).toEqual([{ cmd, args }]);
  });

  it('a refused plug-in call rejects with the shell text', async () => {
    fakeTransport(() => {
      throw 'not allowed';
    });
    await expect(opener.openUrl('file:///etc/passwd')).rejects.toBe('not allowed');
  });
});

describe('events', () => {
  it('delivers batches in order to every listener, survives a throwing one, and unlistens', async () => {
    let nextId = 7;
    const calls = fakeTransport(({ cmd }) => (cmd === 'plugin:event|listen' ? nextId++ : null));
    const seen: unknown[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const unlistenBad = await listen('tick', () => {
      throw new Error('boom');
    });
    const unlisten = await listen<{ i: number }>('tick', (p) => seen.push(p.i));
    await listen('other', (p) => seen.push(p));

    window.__mq_ipc_deliver!([
      [0, 'tick', '{"i":0}'],
      [0, 'nobody', '{}'],
      [0, 'tick', 'not json'],
      [0, 'other', '"x"'],
      [0, 'tick', '{"i":1}'],
    ]);
    expect(seen).toEqual([0, 'x', 1]);
    expect(errors).toHaveBeenCalledTimes(2);

    await unlisten();
    await unlisten();
    await unlistenBad();
    window.__mq_ipc_deliver!([[0, 'tick', '{"i":2}']]);
    expect(seen).toEqual([0, 'x', 1]);
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'tick', id: 8 } },
      { cmd: 'plugin:event|unlisten', args: { event: 'tick', id: 7 } },
    ]);
    errors.mockRestore();
  });
});

describe('typed commands', () => {
  it('sends the arguments object as given, and {} when a command takes none', async () => {
    const calls = fakeTransport(({ cmd }) => (cmd === 'get_logs_directory_path' ? '/logs' : null));
    const logs: string = await invoke('get_logs_directory_path');
    await invoke('save_settings', { settings: { pathMappings: [] } });
    await invoke('plex_discover');
    expect(logs).toBe('/logs');
    expect(calls).toEqual([
      { cmd: 'get_logs_directory_path', args: {} },
      { cmd: 'save_settings', args: { settings: { pathMappings: [] } } },
      { cmd: 'plex_discover', args: {} },
    ]);
  });

  it('refuses wrong names, keys and types at compile time', () => {
    fakeTransport(() => null);
    const never = () => {
      // @ts-expect-error a misspelt key
      void invoke('save_settings', { setting: {} });
      // @ts-expect-error a member the settings document does not have
      void invoke('save_settings', { settings: { uii: {} } });
      // @ts-expect-error a required argument missing
      void invoke('list_libraries', {});
      // @ts-expect-error a command the backend does not have
      void invoke('list_librarys', { server: 'x' });
      // @ts-expect-error a text where a number belongs
      void invoke('fetch_tv_shows', { server: 'x', libraryKey: '1', size: '20' });
      // @ts-expect-error arguments for a command that takes none
      void invoke('undo_last_rename', { force: true });
    };
    expect(typeof never).toBe('function');
  });

  it("names exactly the commands of the backend's command table", () => {
    const table = fs.readFileSync(path.resolve(import.meta.dirname, '../../../src/app/command_table.cpp'), 'utf8');
    const names = [...table.matchAll(/\{"(\w+)", &cmd::/g)].map((m) => m[1]);
    expect(names).toHaveLength(39);
    expect([...COMMAND_NAMES].sort()).toEqual(names.sort());
  });
});

describe('errorText', () => {
  it.each([
    ['Failed to parse settings.json: EOF', 'Failed to parse settings.json: EOF'],
    ['', ''],
    [new Error('boom'), 'boom'],
    [new TypeError(''), 'TypeError'],
    [undefined, 'Unknown error'],
    [null, 'Unknown error'],
    [{ code: 5 }, '{"code":5}'],
    [42, '42'],
  ])('%j gives %j', (err, text) => {
    expect(errorText(err)).toBe(text);
  });
});
