export * from '../../types/settings';
export { DEFAULT_EDITION_PARSERS, DEFAULT_SETTINGS, DEFAULT_TEMPLATES } from './defaults';
export { deepMerge, isPlainObject, pageSize, withDefaultGroups } from './merge';
export { upsertManualFix } from './fixes';
export { SETTINGS_KEY, SettingsStore, loadLocalSettings, safeLocalStorage, saveFailedMessage } from './store';
export { SettingsProvider, useSettings, type SettingsContextValue } from './context';
export { SettingsDocumentStore, pathMappingsOf, resetSettingsDocument, settingsDocument } from './document';
