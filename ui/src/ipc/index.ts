// The page's only way to the backend: named commands, events, and the shell's plug-in operations.
import { addHandler, deliverEvents, removeHandler, shellTransport, type Transport } from './transport';

export type { Transport } from './transport';

let transport: Transport = shellTransport;

export function setTransport(next: Transport): void {
  transport = next;
}

export function resetTransport(): void {
  transport = shellTransport;
}

if (typeof window !== 'undefined') {
  window.__mq_ipc_events = deliverEvents;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport.call(cmd, args) as Promise<T>;
}

export type UnlistenFn = () => Promise<void>;

// Resolves once the shell has granted the listener; the returned function removes it again.
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  const id = await invoke<number>('plugin:event|listen', { event });
  addHandler(event, id, handler as (payload: unknown) => void);
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    removeHandler(event, id);
    await invoke('plugin:event|unlisten', { event, id });
  };
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  // Folder picker; null when the user cancels.
  openFolder(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
    return invoke<string | null>('plugin:dialog|open', { directory: true, ...options });
  },
  // Save-file dialog; null when the user cancels.
  save(
    options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {},
  ): Promise<string | null> {
    return invoke<string | null>('plugin:dialog|save', options);
  },
};

export const opener = {
  openUrl(url: string): Promise<void> {
    return invoke<null>('plugin:opener|open_url', { url }).then(() => undefined);
  },
  revealItemInDir(path: string): Promise<void> {
    return invoke<null>('plugin:opener|reveal_item_in_dir', { path }).then(() => undefined);
  },
};

export const appWindow = {
  setTitle(title: string): Promise<void> {
    return invoke<null>('plugin:window|set_title', { title }).then(() => undefined);
  },
};
