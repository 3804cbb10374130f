// How a call reaches the backend. The shell's transport is the default; tests swap in a fake.

export interface Transport {
  // Resolves with the answer's JSON value; rejects with the error text itself (a string).
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

type EventHandler = (payload: unknown) => void;

interface ShellBridge {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ShellBridge | undefined> };
    // The shell delivers events by calling this with [name, payload JSON text] pairs, in order.
    __mq_ipc_events?: (batch: Array<[string, string]>) => void;
  }
}

const handlers = new Map<string, Map<number, EventHandler>>();

export function addHandler(event: string, id: number, handler: EventHandler): void {
  let byId = handlers.get(event);
  if (!byId) {
    byId = new Map();
    handlers.set(event, byId);
  }
  byId.set(id, handler);
}

export function removeHandler(event: string, id: number): void {
  const byId = handlers.get(event);
  if (!byId) return;
  byId.delete(id);
  if (byId.size === 0) handlers.delete(event);
}

// Runs every handler of each event in delivery order. One handler that throws must not keep
// the others (or the later events of the batch) from running.
export function deliverEvents(batch: Array<[string, string]>): void {
  for (const [event, text] of batch) {
    const byId = handlers.get(event);
    if (!byId) continue;
    let payload: unknown;
    try {
      payload = JSON.parse(text);
    } catch {
      continue;
    }
    for (const handler of [...byId.values()]) {
      try {
        handler(payload);
      } catch (err) {
        console.error(`listener of ${event} failed`, err);
      }
    }
  }
}

// The shell answers every call with one string: "o" followed by the JSON answer, or "e"
// followed by the error text.
export function decodeReply(reply: unknown): Promise<unknown> {
  if (typeof reply !== 'string' || reply.length === 0) {
    return Promise.reject('malformed answer from the shell');
  }
  const body = reply.slice(1);
  if (reply[0] === 'o') {
    try {
      return Promise.resolve(JSON.parse(body));
    } catch {
      return Promise.reject('malformed answer from the shell');
    }
  }
  return Promise.reject(body);
}

export const shellTransport: Transport = {
  call(cmd, args) {
    const bridge = window.webkit?.messageHandlers?.mq;
    if (!bridge) return Promise.reject('the desktop shell is not available');
    return bridge.postMessage({ cmd, args }).then(decodeReply, (err: unknown) =>
      Promise.reject(typeof err === 'string' ? err : String((err as Error)?.message ?? err)),
    );
  },
};
