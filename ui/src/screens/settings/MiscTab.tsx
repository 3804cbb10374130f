// The Misc tab: the `misc` group (unmatched and non-media files, warnings, the character
// replacements the file-name sanitiser applies) and the show mapping caches.
import { useState } from 'preact/hooks';
import { Dropdown, OptionGroup, type DropdownOption, type Option } from '../../components/controls';
import { invoke } from '../../ipc';
import type { MiscSettings } from '../../state/settings';
import { ConfirmDialog } from './ConfirmDialog';
import { fileHandlingResults, FILE_SAMPLES } from './examples';
import { ExamplePanel, Row, Section } from './layout';
import { SwitchRow } from './mediaControls';
import { groupSetter, type TabProps } from './tabs';

const UNMATCHED: Option<string>[] = [
  { value: 'leave', label: 'Leave in place' },
  { value: 'move_unmatched', label: 'Move to Unmatched/' },
  { value: 'move_extras', label: 'Move to Extras/' },
  { value: 'delete', label: 'Delete (⚠ confirm)' },
];

const NON_MEDIA: Option<string>[] = [
  { value: 'skip', label: 'Skip' },
  { value: 'move_extras', label: 'Move to Extras/' },
  { value: 'delete', label: 'Delete (⚠ confirm)' },
];

const WARNINGS = [
  ['Path length check', 'pathLength'],
  ['Reserved names check', 'reservedNames'],
  ['Non-media detection (.txt, .nfo, .jpg)', 'nonMediaDetection'],
] as const;

type ReplacementKey = keyof MiscSettings['characterReplacement'];

const REPLACEMENTS: ReadonlyArray<{
  key: ReplacementKey;
  label: string;
  options: DropdownOption<string>[];
  hint: string;
  wide?: boolean;
}> = [
  {
    key: 'separators',
    label: 'Separators (:)',
    options: [
      { value: '-', label: '-' },
      { value: '_', label: '_' },
      { value: 'remove', label: 'Remove' },
    ],
    hint: 'e.g. "Ember Coast: Landfall" → "Ember Coast - Landfall"',
  },
  {
    key: 'quotes',
    label: 'Quotes (")',
    options: [
      { value: "'", label: "'" },
      { value: '`', label: '`' },
      { value: 'remove', label: 'Remove' },
    ],
    hint: 'Swap double quotes with single quotes',
  },
  {
    key: 'wildcards',
    label: 'Wildcards (* ?)',
    options: [
      { value: '-', label: '-' },
      { value: 'remove', label: 'Remove' },
    ],
    hint: 'Replace asterisks and question marks',
  },
  {
    key: 'brackets',
    label: 'Brackets (< >)',
    options: [
      { value: '()', label: '( )' },
      { value: '[]', label: '[ ]' },
      { value: 'remove', label: 'Remove' },
    ],
    hint: 'Convert angle brackets to parentheses or square brackets',
  },
  {
    key: 'general',
    label: 'General (\\ / |)',
    options: [
      { value: '-', label: '-' },
      { value: '_', label: '_' },
      { value: 'remove', label: 'Remove' },
    ],
    hint: 'Replace backslashes, forward slashes, and pipes',
    wide: true,
  },
];

async function showCachePath(): Promise<void> {
  let path: string;
  try {
    path = await invoke('get_cache_directory_path');
  } catch (err) {
    console.warn('Failed to get the cache directory', err);
    path = 'unknown';
  }
  window.alert(`Cache directory: ${path}`);
}

export function MiscTab({ settings, onGroup }: TabProps) {
  const [confirmReset, setConfirmReset] = useState(false);
  const misc = settings.misc;
  const set = groupSetter(onGroup, 'misc', misc);

  const resetCache = async () => {
    try {
      await invoke('clear_all_show_mapping_caches');
    } catch (err) {
      console.error('Failed to clear the show mapping caches', err);
      window.alert('Failed to clear cache. Check console for details.');
      return;
    }
    window.alert('Cache cleared successfully!');
    setConfirmReset(false);
  };

  return (
    <div class="settings-tab settings-tab-misc">
      <Section title="Unmatched Files">
        <Row>
          <OptionGroup
            segmented
            value={misc.unmatchedHandling}
            options={UNMATCHED}
            onChange={set(['unmatchedHandling'])}
            ariaLabel="Unmatched Files"
          />
        </Row>
      </Section>

      <Section title="Non-Media Files">
        <Row>
          <OptionGroup
            segmented
            value={misc.nonMediaHandling}
            options={NON_MEDIA}
            onChange={set(['nonMediaHandling'])}
            ariaLabel="Non-Media Files"
          />
        </Row>
      </Section>

      <Section title="Advanced Warnings">
        {WARNINGS.map(([label, key]) => (
          <SwitchRow key={key} label={label} value={misc.warnings[key]} onChange={set(['warnings', key])} />
        ))}
      </Section>

      <Section title="Character Replacement">
        <p class="settings-section-line">Configure how invalid characters in filenames are replaced during renaming.</p>
        <div class="settings-replacements">
          {REPLACEMENTS.map(({ key, label, options, hint, wide }) => (
            <div class={wide ? 'settings-replacement settings-replacement-wide' : 'settings-replacement'} key={key}>
              <label class="settings-label" for={`replacement-${key}`}>
                {label}
              </label>
              <Dropdown
                id={`replacement-${key}`}
                value={misc.characterReplacement[key]}
                options={options}
                onChange={set(['characterReplacement', key])}
              />
              <div class="settings-hint">{hint}</div>
            </div>
          ))}
        </div>
      </Section>

      <Section title="File Handling Preview">
        <ExamplePanel
          intro="How file handling settings work:"
          headings={['Sample files:', 'File types:', 'Handling result:']}
          samples={FILE_SAMPLES.map((s) => [s.file, s.type])}
          results={fileHandlingResults(settings)}
        />
      </Section>

      <Section title="Cache Management">
        <p class="settings-section-line">
          Clear cached data for TV show libraries. This will force the app to re-analyze show locations on next load.
        </p>
        <Row label="Reset cached libraries">
          <div class="settings-buttons">
            <button type="button" class="btn btn-danger settings-reset-cache" onClick={() => setConfirmReset(true)}>
              Reset Cache
            </button>
            <button type="button" class="btn btn-info settings-show-cache-path" onClick={() => void showCachePath()}>
              Show Cache Path
            </button>
          </div>
        </Row>
      </Section>

      {confirmReset && (
        <ConfirmDialog
          class="reset-cache-dialog"
          heading="Reset Cache"
          subheading="marquill"
          actions={
            <>
              <button type="button" class="btn reset-cache-cancel" onClick={() => setConfirmReset(false)}>
                Cancel
              </button>
              <button type="button" class="btn btn-accent reset-cache-ok" onClick={() => void resetCache()}>
                OK
              </button>
            </>
          }
        >
          Are you sure you want to reset all cached library data? This will require re-analyzing show locations on next
          load.
        </ConfirmDialog>
      )}
    </div>
  );
}
