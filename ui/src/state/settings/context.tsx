// Hands the one settings store to every screen and the Settings overlay.
import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useMemo, useState } from 'preact/hooks';
import { SettingsStore } from './store';
import type { UiSettings } from '../../types/settings';

export interface SettingsContextValue {
  settings: UiSettings;
  version: number;
  update: SettingsStore['update'];
  store: SettingsStore;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

export function SettingsProvider({
  store: given,
  children,
}: {
  store?: SettingsStore;
  children?: ComponentChildren;
}) {
  const [store] = useState(() => given ?? new SettingsStore());
  const [snapshot, setSnapshot] = useState(() => ({ settings: store.settings, version: store.version }));

  useEffect(() => {
    const sync = () => setSnapshot({ settings: store.settings, version: store.version });
    const unsubscribe = store.subscribe(sync);
    sync();
    void store.mergeDocument();
    return unsubscribe;
  }, [store]);

  const value = useMemo(
    () => ({ settings: snapshot.settings, version: snapshot.version, update: store.update, store }),
    [snapshot, store],
  );
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsContextValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('useSettings outside the settings provider');
  return value;
}
