// Hands the one settings store to every screen and the Settings overlay.
import { createContext, type ComponentChildren } from 'preact';
import { useContext, useEffect, useMemo, useState } from 'preact/hooks';
import { useStore } from '../store';
import { SettingsStore } from './store';
import type { UiSettings } from '../../types/settings';

export interface SettingsContextValue {
  settings: UiSettings;
  version: number;
  update: SettingsStore['update'];
  store: SettingsStore;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

export function SettingsProvider({ store: given, children }: { store?: SettingsStore; children?: ComponentChildren }) {
  const [store] = useState(() => given ?? new SettingsStore());
  const { settings, version } = useStore(store);
  useEffect(() => {
    void store.mergeDocument();
  }, [store]);

  const value = useMemo(() => ({ settings, version, update: store.update, store }), [settings, version, store]);
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsContextValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('useSettings outside the settings provider');
  return value;
}
