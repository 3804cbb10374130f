// The Settings overlay: a movable panel over whatever screen is shown, with one tab per settings
// group. The tabs edit a working copy; nothing reaches the settings store before Save & Close,
// except the theme (the header's button saves it at once) and the tabs' own actions.
import type { ComponentType, JSX } from 'preact';
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { CrossIcon, MoonIcon, SunIcon } from '../../components/icons';
import { dialog, errorText, invoke } from '../../ipc';
import { safeLocalStorage, saveFailedMessage, useSettings, type UiSettings } from '../../state/settings';
import { useTheme } from '../../state/theme';
import { ConfirmDialog } from './ConfirmDialog';
import { usePanelDrag } from './drag';
import { DISCARD_QUESTION } from './EditionParserPanel';
import { GeneralTab } from './GeneralTab';
import { MiscTab } from './MiscTab';
import { MoviesTab } from './MoviesTab';
import { MusicTab } from './MusicTab';
import { TvTab } from './TvTab';
import {
  readLastTab,
  SETTINGS_TABS,
  withMember,
  writeLastTab,
  type GroupUpdate,
  type TabKey,
  type TabProps,
} from './tabs';
import {
  EXPORT_FILE_NAME,
  exportText,
  IMPORT_TOO_DEEP,
  importedSettings,
  importFileRefusal,
  importedSettingsRefusal,
  parseImport,
} from './transfer';
import './settings.css';

const TAB_CONTENT: Record<TabKey, ComponentType<TabProps>> = {
  general: GeneralTab,
  movies: MoviesTab,
  tv: TvTab,
  music: MusicTab,
  misc: MiscTab,
};

const PARSE_FAILED = 'Failed to parse settings JSON. Please check the file format and try again.';

export interface SettingsOverlayProps {
  onClose: () => void;
}

export function SettingsOverlay({ onClose }: SettingsOverlayProps) {
  const { settings, update } = useSettings();
  const { resolved, toggleTheme } = useTheme();
  const storage = useMemo(() => safeLocalStorage(), []);

  const [tab, setTab] = useState<TabKey>(() => readLastTab(storage));
  const [working, setWorking] = useState<UiSettings>(settings);
  const [changed, setChanged] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);

  // Handlers that outlive a render (the document's key listener, an import that reads a file)
  // read these, not the values they were made with.
  const latest = useRef({ working, changed });
  latest.current = { working, changed };
  const markChanged = (next: boolean) => {
    latest.current.changed = next;
    setChanged(next);
  };

  const panel = useRef<HTMLDivElement>(null);
  const drag = usePanelDrag(panel);

  // Written at once, not after the next frame: the overlay may close before that.
  const openedOn = useRef(tab);
  useLayoutEffect(() => writeLastTab(storage, openedOn.current), [storage]);
  const chooseTab = (key: TabKey) => {
    setTab(key);
    writeLastTab(storage, key);
  };

  useLayoutEffect(() => {
    const body = document.body.style;
    const before = body.overflow;
    body.overflow = 'hidden';
    return () => {
      body.overflow = before;
    };
  }, []);

  // The store changed under the overlay (the theme button, the settings document arriving).
  // Pending edits stay; only the theme, which the header's button has already saved, is taken.
  // Taken before the next event can arrive: a Save & Close clicked right after the theme button
  // must not write the old theme back.
  const seenStore = useRef(settings);
  const resetDrag = drag.reset;
  useLayoutEffect(() => {
    if (seenStore.current === settings) return;
    seenStore.current = settings;
    if (latest.current.changed) {
      setWorking((w) => withMember(w, ['general', 'theme'], settings.general.theme));
    } else {
      setWorking(settings);
    }
    resetDrag();
  }, [settings, resetDrag]);

  const requestClose = useCallback(
    (e?: Event) => {
      e?.preventDefault();
      e?.stopPropagation();
      if (latest.current.changed) setConfirmOpen(true);
      else onClose();
    },
    [onClose],
  );

  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') requestClose(e);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [requestClose]);

  const onGroup: GroupUpdate = useCallback((group, value) => {
    setWorking((w) => ({ ...w, [group]: value }));
    markChanged(true);
  }, []);

  // Closes only once the settings document holds the change: a failed save is told, and the
  // overlay stays open with the changes still pending, so the user can try again or export them.
  const saveAndClose = async () => {
    if (!latest.current.changed) {
      onClose();
      return;
    }
    setSaving(true);
    let failure: string | null;
    try {
      failure = await update(latest.current.working, { report: false });
    } catch (err) {
      failure = errorText(err);
    }
    setSaving(false);
    if (failure !== null) {
      console.error('Saving the settings failed', failure);
      window.alert(saveFailedMessage(failure));
      return;
    }
    markChanged(false);
    onClose();
  };

  const exportSettings = async () => {
    const contents = exportText(latest.current.working);
    try {
      const path = await dialog.save({
        defaultPath: EXPORT_FILE_NAME,
        filters: [{ name: 'JSON', extensions: ['json'] }],
      });
      if (!path) return;
      await invoke('write_text_file', { path, contents });
      window.alert('Settings exported successfully!');
    } catch (err) {
      console.error('Settings export failed', err);
      window.alert('Failed to export settings. Please try again.');
    }
  };

  // The file input lives as long as the overlay: a chooser that is still open (or answered by
  // an automation driver) needs its input in the page.
  const fileInput = useRef<HTMLInputElement>(null);
  const importChosen = async (e: JSX.TargetedEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // Choosing the same file again must fire another change.
    input.value = '';
    if (!file) return;
    let next: UiSettings | null = null;
    // The chooser's change event ends before any dialog opens.
    await new Promise((resolve) => setTimeout(resolve, 0));
    let refusal: string | null = importFileRefusal(file.size);
    if (refusal === null) {
      try {
        const parsed = parseImport(await file.text());
        refusal = parsed.refusal;
        if (refusal === null) next = importedSettings(latest.current.working, parsed.value);
      } catch (err) {
        // Unreadable, or not JSON; a parser that ran out of stack met a document nested deeper
        // than any settings.
        if (err instanceof RangeError) refusal = IMPORT_TOO_DEEP;
      }
    }
    // The settings as they would be stored must fit: an import reported as a success is one the
    // page can keep and save quickly.
    if (refusal === null && next !== null) refusal = importedSettingsRefusal(next);
    if (refusal !== null || !next) {
      window.alert(refusal ?? PARSE_FAILED);
      return;
    }
    setWorking(next);
    markChanged(true);
    window.alert('Settings imported successfully!');
  };

  const Content = TAB_CONTENT[tab];
  const shifted = drag.offset.x !== 0 || drag.offset.y !== 0;

  return (
    <div class="overlay settings-overlay">
      <div
        ref={panel}
        class="overlay-panel settings-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-heading"
        style={shifted ? { transform: `translate(${drag.offset.x}px, ${drag.offset.y}px)` } : undefined}
      >
        <div
          class={drag.dragging ? 'settings-head settings-head-dragging' : 'settings-head'}
          onMouseDown={drag.onHeaderMouseDown}
        >
          <h2 id="settings-heading">Settings</h2>
          <div class="settings-head-actions">
            <button
              type="button"
              class="btn btn-icon settings-theme"
              title="Toggle theme"
              aria-label="Toggle theme"
              onClick={toggleTheme}
            >
              {resolved === 'dark' ? <SunIcon /> : <MoonIcon />}
            </button>
            <button
              type="button"
              class="btn btn-icon overlay-close"
              title="Close (unsaved changes will be lost)"
              aria-label="Close (unsaved changes will be lost)"
              onClick={(e) => requestClose(e)}
            >
              <CrossIcon />
            </button>
          </div>
        </div>

        <div class="settings-tabs" role="tablist">
          {SETTINGS_TABS.map(({ key, label }) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={tab === key}
              class={tab === key ? 'settings-tab-button settings-tab-current' : 'settings-tab-button'}
              onClick={() => chooseTab(key)}
            >
              {label}
            </button>
          ))}
        </div>

        <div class="settings-body" role="tabpanel">
          <Content settings={working} onGroup={onGroup} />
        </div>

        <div class="settings-footer">
          <span class="settings-status">{changed ? 'You have unsaved changes' : 'Settings are up to date'}</span>
          <button
            type="button"
            class="btn settings-export"
            title="Export settings to JSON file"
            onClick={() => void exportSettings()}
          >
            Export
          </button>
          <button
            type="button"
            class="btn settings-import"
            title="Import settings from JSON file"
            onClick={() => fileInput.current?.click()}
          >
            Import
          </button>
          <input
            ref={fileInput}
            type="file"
            accept=".json"
            class="settings-import-file"
            hidden
            onChange={(e) => void importChosen(e)}
          />
          <span class="settings-footer-gap" />
          <button type="button" class="btn settings-cancel" disabled={saving} onClick={(e) => requestClose(e)}>
            {changed ? 'Cancel' : 'Close'}
          </button>
          <button
            type="button"
            class={changed && !saving ? 'btn btn-accent settings-save' : 'btn settings-save'}
            disabled={!changed || saving}
            onClick={() => void saveAndClose()}
          >
            {saving ? 'Saving...' : 'Save & Close'}
          </button>
        </div>
      </div>

      {confirmOpen && (
        <ConfirmDialog
          class="unsaved-dialog"
          heading="Unsaved Changes"
          onClickBeside={() => setConfirmOpen(false)}
          actions={
            <>
              <button type="button" class="btn unsaved-cancel" onClick={() => setConfirmOpen(false)}>
                Cancel
              </button>
              <button
                type="button"
                class="btn btn-danger unsaved-discard"
                onClick={() => {
                  setConfirmOpen(false);
                  onClose();
                }}
              >
                Close Without Saving
              </button>
            </>
          }
        >
          {DISCARD_QUESTION}
        </ConfirmDialog>
      )}
    </div>
  );
}
