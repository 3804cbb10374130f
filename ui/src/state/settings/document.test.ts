import { afterEach, describe, expect, it } from 'vitest';
import { resetTransport } from '../../ipc';
import { fakeBackend } from '../../testing/mount';
import { SettingsDocumentStore } from './document';

afterEach(() => resetTransport());

const A = { server_id: 'm1', plex_root: '/a', local_root: '/x' };
const B = { server_id: 'm1', plex_root: '/b', local_root: '/y' };

describe('the settings document store', () => {
  it('holds what a save stored, so those who follow it see the mappings without another read', async () => {
    let stored: unknown = { pathMappings: [A], ui: { general: {} } };
    const calls = fakeBackend((c) => {
      if (c.cmd === 'get_settings') return structuredClone(stored);
      if (c.cmd === 'save_settings') stored = { ...(stored as object), ...(c.args.settings as object) };
      return null;
    });
    const documents = new SettingsDocumentStore();
    const seen: unknown[][] = [];
    documents.subscribe(() => seen.push(documents.pathMappings));
    await documents.savePathMappings((list) => [...list, B]);
    expect(calls.map((c) => c.cmd)).toEqual(['get_settings', 'save_settings']);
    expect(calls[1].args).toEqual({ settings: { pathMappings: [A, B] } });
    expect(documents.pathMappings).toEqual([A, B]);
    expect(documents.state.document).toMatchObject({ ui: { general: {} } });
    expect(seen.at(-1)).toEqual([A, B]);
  });

  it('saves over an unreadable document, and holds nothing after a failed read', async () => {
    fakeBackend((c) => (c.cmd === 'get_settings' ? Promise.reject('stream did not contain valid UTF-8') : null));
    const documents = new SettingsDocumentStore();
    await expect(documents.read()).rejects.toBe('stream did not contain valid UTF-8');
    expect(documents.state.document).toBeNull();
    await documents.savePathMappings(() => [B]);
    expect(documents.pathMappings).toEqual([B]);
  });

  it('keeps the newest of two reads whose answers cross', async () => {
    const answers: Array<(doc: unknown) => void> = [];
    fakeBackend(() => new Promise((resolve) => answers.push(resolve)));
    const documents = new SettingsDocumentStore();
    const first = documents.read();
    const second = documents.read();
    answers[1]({ pathMappings: [B] });
    await second;
    answers[0]({ pathMappings: [A] });
    await first;
    expect(documents.pathMappings).toEqual([B]);
  });

  it('leaves the held document alone when the save fails', async () => {
    fakeBackend((c) =>
      c.cmd === 'save_settings' ? Promise.reject('Permission denied (os error 13)') : { pathMappings: [A] },
    );
    const documents = new SettingsDocumentStore();
    await expect(documents.savePathMappings(() => [B])).rejects.toBe('Permission denied (os error 13)');
    expect(documents.pathMappings).toEqual([A]);
  });
});
