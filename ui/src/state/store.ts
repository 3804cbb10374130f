// The one shape every screen's state takes: a store holds an immutable state object, tells its
// subscribers when it is replaced and ends with its visit. Screens read it through `useStore`.
import { useEffect, useReducer, useState } from 'preact/hooks';

export class Store<S extends object> {
  private current: S;
  private readonly listeners = new Set<() => void>();
  private readonly lanes = new Map<string, AbortController>();
  private readonly endings: Array<() => void> = [];
  private ended = false;

  constructor(initial: S) {
    this.current = initial;
  }

  get state(): S {
    return this.current;
  }

  /** Whether the visit has ended; answers that arrive later change nothing. */
  get disposed(): boolean {
    return this.ended;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Replaces the state by a copy with `patch` laid over it and tells every subscriber. */
  protected set(patch: Partial<S>): void {
    if (this.ended) return;
    this.current = { ...this.current, ...patch };
    this.changed();
  }

  /** Runs after every replacement of the state, before the subscribers hear of it. */
  protected changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Starts a call of `lane` and aborts the one started before it, so only the latest call's
   * answer may be taken. Check the signal after every await.
   */
  protected latest(lane = 'default'): AbortSignal {
    this.lanes.get(lane)?.abort();
    const controller = new AbortController();
    if (this.ended) controller.abort();
    this.lanes.set(lane, controller);
    return controller.signal;
  }

  /** Aborts the running call of `lane`, if any. */
  protected cancel(lane = 'default'): void {
    this.lanes.get(lane)?.abort();
    this.lanes.delete(lane);
  }

  /** Registers clean-up (timers, subscriptions to other stores) for the end of the visit. */
  protected onDispose(ending: () => void): void {
    if (this.ended) ending();
    else this.endings.push(ending);
  }

  /** Ends the visit: running calls are aborted and later answers change nothing. */
  dispose(): void {
    if (this.ended) return;
    this.ended = true;
    for (const controller of this.lanes.values()) controller.abort();
    this.lanes.clear();
    for (const ending of this.endings.splice(0)) ending();
    this.listeners.clear();
  }
}

/** The store's current state; the component is drawn again whenever it is replaced. */
export function useStore<S extends object>(store: Store<S>): S {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const off = store.subscribe(() => redraw(0));
    // A replacement between the first draw and this subscription would otherwise be missed.
    redraw(0);
    return off;
  }, [store]);
  return store.state;
}

/**
 * A store that lives as long as the component: made on the first draw, `start`ed once mounted,
 * disposed when the component goes away.
 */
export function useOwnedStore<T extends Store<object>>(make: () => T, start?: (store: T) => void): T {
  // The start of the first draw goes with the store made then; later draws' callbacks are not used.
  const [owned] = useState(() => ({ store: make(), start }));
  useEffect(() => {
    owned.start?.(owned.store);
    return () => owned.store.dispose();
  }, [owned]);
  useStore(owned.store);
  return owned.store;
}
