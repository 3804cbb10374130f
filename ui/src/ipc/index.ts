// The page's only way to the backend: named commands, events, and the shell's plug-in operations.
import type { AnswerOf, ArgList, CommandName } from './commands';
import { addHandler, deliver, postToShell, removeHandler, shellTransport, type Transport } from './transport';

export type { Transport } from './transport';
export type * from './commands';

let transport: Transport = shellTransport;

export function setTransport(next: Transport): void {
  transport = next;
}

export function resetTransport(): void {
  transport = shellTransport;
}

if (typeof window !== 'undefined') {
  window.__mq_ipc_deliver = deliver;
}

// One of the backend's commands. Resolves with its answer; rejects with the error text itself.
export function invoke<K extends CommandName>(cmd: K, ...args: ArgList<K>): Promise<AnswerOf<K>> {
  return transport.call(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<AnswerOf<K>>;
}

// Any call by name: the shell's plug-in operations, or a name the map does not know.
export function callShell<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport.call(cmd, args) as Promise<T>;
}

// `message` as it stands, with only the call's id added; resolves with the shell's reply text.
// For tests that send the shell what this layer never would.
export function postRaw(message: object): Promise<string> {
  const bridge = window.webkit?.messageHandlers?.mq;
  if (!bridge) return Promise.reject('the desktop shell is not available');
  return postToShell(bridge, message);
}

// The text to show for a failed call. Commands reject with their error text; anything else
// (an exception inside the page) still gives a readable text, never "undefined".
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message || err.name;
  if (err === undefined || err === null) return 'Unknown error';
  try {
    const text = JSON.stringify(err);
    if (text !== undefined) return text;
  } catch {
    // fall through to the plain conversion
  }
  return String(err);
}

export type UnlistenFn = () => Promise<void>;

// Resolves once the shell has granted the listener; the returned function removes it again.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const id = await callShell<number>('plugin:event|listen', { event });
  addHandler(event, id, handler as (payload: unknown) => void);
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    removeHandler(event, id);
    await callShell('plugin:event|unlisten', { event, id });
  };
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  // Folder picker; null when the user cancels.
  openFolder(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
    return callShell<string | null>('plugin:dialog|open', { directory: true, ...options });
  },
  // Save-file dialog; null when the user cancels.
  save(options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
    return callShell<string | null>('plugin:dialog|save', options);
  },
};

export const opener = {
  openUrl(url: string): Promise<void> {
    return callShell<null>('plugin:opener|open_url', { url }).then(() => undefined);
  },
  revealItemInDir(path: string): Promise<void> {
    return callShell<null>('plugin:opener|reveal_item_in_dir', { path }).then(() => undefined);
  },
};

export const appWindow = {
  setTitle(title: string): Promise<void> {
    return callShell<null>('plugin:window|set_title', { title }).then(() => undefined);
  },
};
