import { afterEach, describe, expect, it, vi } from 'vitest';
import { appWindow, dialog, invoke, listen, opener, resetTransport, setTransport } from './index';
import { decodeReply, shellTransport } from './transport';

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
    await expect(shellTransport.call('get_settings', {})).rejects.toBe(
      'the desktop shell is not available',
    );
  });

  it('posts {cmd, args} and rejects with the bare error text, not an Error', async () => {
    const posted: unknown[] = [];
    window.webkit = {
      messageHandlers: {
        mq: {
          postMessage(message) {
            posted.push(message);
            return Promise.resolve(message.cmd === 'ok' ? 'o{"x":1}' : 'eno such thing');
          },
        },
      },
    };
    await expect(invoke('ok', { a: 1 })).resolves.toEqual({ x: 1 });
    const err = await invoke('bad').catch((e: unknown) => e);
    expect(err).toBe('no such thing');
    expect(posted).toEqual([
      { cmd: 'ok', args: { a: 1 } },
      { cmd: 'bad', args: {} },
    ]);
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

    window.__mq_ipc_events!([
      ['tick', '{"i":0}'],
      ['nobody', '{}'],
      ['tick', 'not json'],
      ['other', '"x"'],
      ['tick', '{"i":1}'],
    ]);
    expect(seen).toEqual([0, 'x', 1]);
    expect(errors).toHaveBeenCalledTimes(2);

    await unlisten();
    await unlisten();
    await unlistenBad();
    window.__mq_ipc_events!([['tick', '{"i":2}']]);
    expect(seen).toEqual([0, 'x', 1]);
    expect(calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'tick', id: 8 } },
      { cmd: 'plugin:event|unlisten', args: { event: 'tick', id: 7 } },
    ]);
    errors.mockRestore();
  });
});
