// How a call reaches the backend. The shell's transport is the default; tests swap in a fake.

export interface Transport {
  // Resolves with the answer's JSON value; rejects with the error text itself (a string).
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

type EventHandler = (payload: unknown) => void;

// The shell takes the arguments as JSON text ("argsJson"), as the name of a text uploaded ahead
// ("argsRef") or, from anything but this layer, as a value ("args"). Every message carries the id
// under which its answer comes back.
type ShellMessage =
  { cmd: string; argsJson: string } | { cmd: string; argsRef: string } | { cmd: string; args: unknown };

interface ShellBridge {
  postMessage(message: unknown): unknown;
}

// What the shell delivers, in order: [0, event name, payload JSON text] for an event and
// [1, call id, reply text] for an answer.
export type Delivery = [0, string, string] | [1, string, string];

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ShellBridge | undefined> };
    // The shell calls this with runs of deliveries, in the order it produced them.
    __mq_ipc_deliver?: (batch: Delivery[]) => void;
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

// Calls waiting for their answer, by the id their message carried.
const waiting = new Map<string, (reply: string) => void>();

// Ids are unique across reloads of the page too: an answer to a call of the page that was
// shown before must not resolve a call of this one.
const LOAD_ID = (() => {
  const bytes = new Uint8Array(8);
  globalThis.crypto?.getRandomValues?.(bytes);
  const random = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return random === '0000000000000000' ? Math.random().toString(36).slice(2) : random;
})();
let lastCall = 0;

// Posts `message` with an id of its own and resolves with the shell's reply text for it.
export function postToShell(bridge: ShellBridge, message: object): Promise<string> {
  const id = `${LOAD_ID}-${++lastCall}`;
  return new Promise<string>((resolve, reject) => {
    waiting.set(id, resolve);
    try {
      bridge.postMessage({ ...message, id });
    } catch (err) {
      waiting.delete(id);
      reject(err);
    }
  });
}

// Hands each answer to its call and runs every handler of each event, in delivery order. One
// handler that throws must not keep the others (or the later deliveries) from running.
export function deliver(batch: Delivery[]): void {
  for (const entry of batch) {
    if (entry[0] === 1) {
      const resolve = waiting.get(entry[1]);
      if (!resolve) continue;
      waiting.delete(entry[1]);
      resolve(entry[2]);
      continue;
    }
    const [, event, text] = entry;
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

// The shell answers every call with one string: "o" followed by the JSON answer, "e" followed
// by the error text, or, for an answer too large for a reply, "r" followed by the name under
// which the shell hands that same "o" or "e" text over by GET.
export function decodeReply(reply: unknown): Promise<unknown> {
  if (typeof reply === 'string' && reply[0] === 'r') {
    return fetchAnswer(reply.slice(1)).then(decodeText);
  }
  return decodeText(reply);
}

function decodeText(reply: unknown): Promise<unknown> {
  if (typeof reply !== 'string' || reply.length === 0 || (reply[0] !== 'o' && reply[0] !== 'e')) {
    return Promise.reject(MALFORMED);
  }
  const body = reply.slice(1);
  if (reply[0] === 'o') {
    try {
      return Promise.resolve(JSON.parse(body));
    } catch {
      return Promise.reject(MALFORMED);
    }
  }
  return Promise.reject(body);
}

const MALFORMED = 'malformed answer from the shell';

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

// Texts longer than this travel as HTTP bodies on the page's own origin: an argument text is
// POSTed first and the message only names it, and the shell hands a large answer over by GET.
// A message's text becomes a string in a JavaScript VM of the shell's web engine, and with tens
// of megabytes in such strings the shell could crash; a request body never enters one.
export const HAND_OVER_ABOVE = 1 << 20;
export const UPLOAD_PATH = '/ipc/args';
export const ANSWER_PREFIX = '/ipc/answer/';
export const UPLOAD_FAILED = "the call's arguments could not be handed to the shell";
export const ANSWER_LOST = "the shell's answer could not be fetched";

async function upload(text: string): Promise<string> {
  let res: Response;
  try {
    res = await fetch(new URL(UPLOAD_PATH, window.location.href).href, {
      method: 'POST',
      body: text,
    });
  } catch {
    throw UPLOAD_FAILED;
  }
  const id = res.ok ? await res.text().catch(() => '') : '';
  if (!id) throw UPLOAD_FAILED;
  return id;
}

async function fetchAnswer(id: string): Promise<string> {
  try {
    const res = await fetch(new URL(ANSWER_PREFIX + encodeURIComponent(id), window.location.href).href);
    if (res.ok) return await res.text();
  } catch {
    // reported below
  }
  throw ANSWER_LOST;
}

export const shellTransport: Transport = {
  call(cmd, args) {
    const bridge = window.webkit?.messageHandlers?.mq;
    if (!bridge) return Promise.reject('the desktop shell is not available');
    const message = shellMessage(cmd, args);
    const sent =
      'argsJson' in message && message.argsJson.length > HAND_OVER_ABOVE
        ? upload(message.argsJson).then((argsRef) => postToShell(bridge, { cmd, argsRef }))
        : postToShell(bridge, message);
    return sent.then(decodeReply, (err: unknown) =>
      Promise.reject(typeof err === 'string' ? err : String((err as Error)?.message ?? err)),
    );
  },
};
