import { describe, expect, it } from 'vitest';
import { h } from 'preact';
import { act } from 'preact/test-utils';
import { Store, useOwnedStore, useStore } from './store';
import { mount } from '../testing/mount';

class Counter extends Store<{ n: number; text: string }> {
  constructor() {
    super({ n: 0, text: '' });
  }
  bump(): void {
    this.set({ n: this.state.n + 1 });
  }
  // Each call waits for its own answer; only the newest may land.
  async load(answer: Promise<string>): Promise<void> {
    const signal = this.latest('load');
    const text = await answer;
    if (signal.aborted) return;
    this.set({ text });
  }
  whenDisposed(f: () => void): void {
    this.onDispose(f);
  }
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('Store', () => {
  it('replaces its state and tells every subscriber until it is disposed', () => {
    const s = new Counter();
    const before = s.state;
    let heard = 0;
    const off = s.subscribe(() => heard++);
    s.bump();
    expect(s.state).not.toBe(before);
    expect(s.state.n).toBe(1);
    off();
    s.bump();
    expect(heard).toBe(1);
    let ended = false;
    s.whenDisposed(() => (ended = true));
    s.dispose();
    s.bump();
    expect(s.state.n).toBe(2);
    expect(ended).toBe(true);
  });

  it('drops the answer of a call that a newer call of the same lane replaced', async () => {
    const s = new Counter();
    const first = deferred<string>();
    const second = deferred<string>();
    const a = s.load(first.promise);
    const b = s.load(second.promise);
    second.resolve('new');
    first.resolve('old');
    await Promise.all([a, b]);
    expect(s.state.text).toBe('new');
  });

  it('drops answers that arrive after the visit ended', async () => {
    const s = new Counter();
    const answer = deferred<string>();
    const running = s.load(answer.promise);
    s.dispose();
    answer.resolve('late');
    await running;
    expect(s.state.text).toBe('');
  });
});

describe('useStore', () => {
  it('draws the component again when the state is replaced and disposes an owned store', async () => {
    let made: Counter | null = null;
    function View() {
      const s = useOwnedStore(() => (made = new Counter()));
      return h('p', null, String(useStore(s).n));
    }
    const view = mount(h(View, {}));
    expect(view.container.textContent).toBe('0');
    await act(() => made!.bump());
    expect(view.container.textContent).toBe('1');
    view.unmount();
    expect(made!.disposed).toBe(true);
  });
});
