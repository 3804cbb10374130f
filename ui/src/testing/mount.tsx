// Helpers for the page's component tests: mounting into a detached container, and a backend
// that answers from a function and records every call.
import { render, type VNode } from 'preact';
import { act } from 'preact/test-utils';
import { setTransport } from '../ipc';

// Every tree a test mounts and has not unmounted. A tree left mounted keeps its timers, and a
// render one of them starts after the file's last test lands in a torn-down document; the
// setup file unmounts what is left after each test.
const live = new Set<() => void>();

export function unmountAll(): void {
  for (const unmount of [...live]) unmount();
}

export function mount(vnode: VNode) {
  const container = document.createElement('div');
  document.body.appendChild(container);
  act(() => {
    render(vnode, container);
  });
  const unmount = () => {
    if (!live.delete(unmount)) return;
    act(() => {
      render(null, container);
    });
    container.remove();
  };
  live.add(unmount);
  return {
    container,
    rerender(next: VNode) {
      act(() => {
        render(next, container);
      });
    },
    unmount,
  };
}

export type Call = { cmd: string; args: Record<string, unknown> };

export function fakeBackend(answer: (call: Call) => unknown = () => null) {
  const calls: Call[] = [];
  setTransport({
    call(cmd, args) {
      calls.push({ cmd, args });
      try {
        const value = answer({ cmd, args });
        return value instanceof Promise ? value : Promise.resolve(value);
      } catch (err) {
        return Promise.reject(err);
      }
    },
  });
  return calls;
}

export function memoryStorage(entries: Record<string, string> = {}) {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      data.set(key, value);
    },
  };
}

// Lets pending promise callbacks (and the renders they cause) run: enough turns for a chain of a
// few backend calls one after another (a dialog's Save tests its folders, then saves).
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

export function key(target: Element, k: string) {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

export function click(target: Element) {
  act(() => {
    (target as HTMLElement).click();
  });
}
