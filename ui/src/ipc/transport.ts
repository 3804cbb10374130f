// How a call reaches the backend. The shell's transport is the default; tests swap in a fake.

export interface Transport {
  // Resolves with the answer's JSON value; rejects with the error text itself (a string).
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

type EventHandler = (payload: unknown) => void;

// The shell takes the arguments as JSON text ("argsJson") or, from anything but this layer, as
// a value ("args").
type ShellMessage = { cmd: string; argsJson: string } | { cmd: string; args: unknown };

interface ShellBridge {
  postMessage(message: ShellMessage): Promise<unknown>;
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

// The arguments travel as JSON text, which the shell hands unread to the command that parses
// it: WebKit would copy an object into the shell value by value, most of a second of the
// window's time for 10,000 rename operations. Arguments that are not JSON (a BigInt, a cycle)
// go as the value, for the shell to refuse.
function shellMessage(cmd: string, args: Record<string, unknown>): ShellMessage {
  let argsJson: string | undefined;
  try {
    argsJson = JSON.stringify(args ?? {});
  } catch {
    argsJson = undefined;
  }
  return typeof argsJson === 'string' ? { cmd, argsJson } : { cmd, args };
}

export const shellTransport: Transport = {
  call(cmd, args) {
    const bridge = window.webkit?.messageHandlers?.mq;
    if (!bridge) return Promise.reject('the desktop shell is not available');
    return bridge.postMessage(shellMessage(cmd, args)).then(decodeReply, (err: unknown) =>
      Promise.reject(typeof err === 'string' ? err : String((err as Error)?.message ?? err)),
    );
  },
};
