// The General tab: the `general` group except the theme, forgetting the stored account token,
// and the diagnostic bundle and log folder for bug reports.
import { Switch, OptionGroup, type Option } from '../../components/controls';
import { WarningIcon } from '../../components/icons';
import { dialog, errorText, invoke, opener } from '../../ipc';
import { useAccountToken } from '../../state/session';
import { LEGACY_TOKEN_KEY } from '../../state/signin';
import { safetyResults, SAFETY_SAMPLES } from './examples';
import { ExamplePanel, LimitField, Row, Section } from './layout';
import { OptionsRow, SwitchRow } from './mediaControls';
import { groupSetter, type TabProps } from './tabs';

const PERSISTENCE: Option<string>[] = [
  { value: 'none', label: "Don't remember (most secure)" },
  { value: 'secure', label: 'Remember in OS Keychain (recommended)' },
  { value: 'file', label: 'Remember in app config (less secure)' },
];

const ENCODING_MODES: Option<string>[] = [
  { value: 'unicode', label: 'Keep Unicode' },
  { value: 'transliterate', label: 'Transliterate → ASCII' },
  { value: 'ascii', label: 'Force ASCII only' },
];

const CONFLICT_HANDLING: Option<string>[] = [
  { value: 'skip', label: 'Skip' },
  { value: 'overwrite', label: 'Overwrite' },
  { value: 'suffix2', label: 'Append suffix (2)' },
];

const LANGUAGE_CODE_HANDLING: Option<string>[] = [
  { value: 'preserve', label: 'Preserve' },
  { value: 'normalize', label: 'Normalize (ISO-639-2)' },
  { value: 'strip', label: 'Strip' },
];

// The account token's lasting stores are emptied one after the other; a store that cannot be
// emptied is left as it was and the next one is still tried. Nothing is reported.
async function clearSavedCredentials(clearPageToken: () => void): Promise<void> {
  try {
    await invoke('secure_clear_token');
  } catch {
    // the keyring may be locked or gone
  }
  try {
    await invoke('save_settings', { settings: { auth: { plexToken: null } } });
  } catch {
    // the settings document may not be writable
  }
  try {
    window.localStorage.removeItem(LEGACY_TOKEN_KEY);
  } catch {
    // storage refused
  }
  clearPageToken();
}

// The bundle's proposed name carries today's date in UTC.
export function diagnosticBundleName(now: Date = new Date()): string {
  const pad = (n: number, width: number) => String(n).padStart(width, '0');
  const date = `${pad(now.getUTCFullYear(), 4)}-${pad(now.getUTCMonth() + 1, 2)}-${pad(now.getUTCDate(), 2)}`;
  return `marquill-diagnostics-${date}.zip`;
}

export function bundleTarget(chosen: string): string {
  return chosen.endsWith('.zip') ? chosen : `${chosen}.zip`;
}

async function exportDiagnosticBundle(): Promise<void> {
  try {
    const chosen = await dialog.save({
      defaultPath: diagnosticBundleName(),
      filters: [{ name: 'Diagnostic bundles', extensions: ['zip'] }],
    });
    if (!chosen) return;
    const written = await invoke('export_diagnostic_bundle_zip', { targetPath: bundleTarget(chosen) });
    window.alert(`Diagnostic bundle saved.\n\nPath: ${written}`);
  } catch (err) {
    window.alert(`Failed to export diagnostic bundle: ${errorText(err)}`);
  }
}

async function openLogsFolder(): Promise<void> {
  try {
    const logs = await invoke('get_logs_directory_path');
    await opener.revealItemInDir(logs);
  } catch (err) {
    window.alert(`Failed to open logs folder: ${errorText(err)}`);
  }
}

export function GeneralTab({ settings, onGroup }: TabProps) {
  const token = useAccountToken();
  const general = settings.general;
  const set = groupSetter(onGroup, 'general', general);

  const switchRow = (label: string, path: string[], value: unknown) => (
    <SwitchRow label={label} value={value} onChange={set(path)} />
  );

  const persistence = general.authPersistence as unknown;
  const subtitles = general.subtitles;

  return (
    <div class="settings-tab settings-tab-general">
      <Section title="Plex Login Persistence">
        <Row>
          <OptionGroup
            segmented
            value={persistence === undefined || persistence === null || persistence === '' ? 'secure' : persistence}
            options={PERSISTENCE}
            onChange={set(['authPersistence'])}
            ariaLabel="Plex Login Persistence"
          />
        </Row>
        <div class="settings-actions-end">
          <button
            type="button"
            class="btn settings-clear-credentials"
            onClick={() => void clearSavedCredentials(token.clear)}
          >
            Clear saved Plex credentials
          </button>
        </div>
      </Section>

      <Section title="General Behavior">
        {switchRow('Preview before renaming', ['previewBeforeRename'], general.previewBeforeRename)}
        <Row label="Save rename log (txt/csv/json)">
          <div class="settings-switches">
            {(['txt', 'csv', 'json'] as const).map((kind) => (
              <label class="settings-switch-labelled" key={kind}>
                <Switch checked={general.saveRenameLog[kind] === true} onChange={set(['saveRenameLog', kind])} />
                <span>{kind}</span>
              </label>
            ))}
          </div>
        </Row>
        {switchRow('Auto-create rollback log (undo)', ['autoRollbackLog'], general.autoRollbackLog)}
      </Section>

      <Section title="Support & Diagnostics">
        <Row label="Export diagnostic bundle for bug reports">
          <div class="settings-buttons">
            <button type="button" class="btn settings-export-bundle" onClick={() => void exportDiagnosticBundle()}>
              Export bundle
            </button>
            <button type="button" class="btn settings-open-logs" onClick={() => void openLogsFolder()}>
              Open logs folder
            </button>
          </div>
        </Row>
      </Section>

      <Section title="Filename Encoding">
        <OptionsRow
          label="Mode"
          value={general.encoding.mode}
          options={ENCODING_MODES}
          onChange={set(['encoding', 'mode'])}
        />
        {switchRow(
          'Highlight non\u2011Latin in preview',
          ['encoding', 'highlightNonLatin'],
          general.encoding.highlightNonLatin,
        )}
      </Section>

      <Section title="Conflict Handling">
        <Row>
          <OptionGroup
            segmented
            value={general.conflictHandling}
            options={CONFLICT_HANDLING}
            onChange={set(['conflictHandling'])}
            ariaLabel="Conflict Handling"
          />
        </Row>
      </Section>

      <Section title="Safety">
        {switchRow(
          'Path length check (warn >200, block >255)',
          ['safety', 'pathLengthCheck'],
          general.safety.pathLengthCheck,
        )}
        {switchRow(
          'Reserved filenames check (Windows: CON, AUX, …)',
          ['safety', 'reservedNamesCheck'],
          general.safety.reservedNamesCheck,
        )}
        {switchRow(
          'Permissions check before renaming',
          ['safety', 'permissionsCheck'],
          general.safety.permissionsCheck,
        )}
      </Section>

      <Section title="Subtitles">
        {switchRow('Rename subtitles with video', ['subtitles', 'renameWithVideo'], subtitles.renameWithVideo)}
        {switchRow(
          'Preserve language codes & suffixes',
          ['subtitles', 'preserveLanguageCodes'],
          subtitles.preserveLanguageCodes,
        )}
        <OptionsRow
          label="Language code handling"
          value={subtitles.languageCodeHandling}
          options={LANGUAGE_CODE_HANDLING}
          onChange={set(['subtitles', 'languageCodeHandling'])}
        />
        {switchRow('Skip subtitles', ['subtitles', 'skipSubtitles'], subtitles.skipSubtitles)}
        {switchRow('Convert to UTF-8', ['subtitles', 'convertToUtf8'], subtitles.convertToUtf8)}
        {subtitles.convertToUtf8 === true && (
          <div class="settings-warning" role="note">
            <WarningIcon class="settings-warning-icon" />
            <span>
              <strong>Warning:</strong> Automatic conversion may mis-detect encodings and corrupt characters. Enable
              only if you see garbled text.
            </span>
          </div>
        )}
        {switchRow(
          'Backup before conversion',
          ['subtitles', 'backupBeforeConversion'],
          subtitles.backupBeforeConversion,
        )}
        {switchRow(
          'Skip uncertain encoding detection',
          ['subtitles', 'skipUncertainEncoding'],
          subtitles.skipUncertainEncoding,
        )}
      </Section>

      <Section title="Safety & Processing Preview">
        <ExamplePanel
          intro="How safety settings affect processing:"
          headings={['Sample scenarios:', 'Safety results:']}
          samples={SAFETY_SAMPLES.map((s) => [s])}
          results={safetyResults(settings)}
        />
      </Section>

      <Section title="Default Load Limits">
        {(
          [
            ['Movies default limit', 'defaultMovieLimit'],
            ['TV Shows default limit', 'defaultShowLimit'],
            ['Music default limit', 'defaultMusicLimit'],
          ] as const
        ).map(([label, key]) => (
          <Row label={label} key={key}>
            <LimitField label={label} value={general.pagination[key]} onValue={set(['pagination', key])} />
          </Row>
        ))}
      </Section>
    </div>
  );
}
