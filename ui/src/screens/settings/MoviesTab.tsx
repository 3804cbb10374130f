// The Movies tab: the `movies` group (collections, folders, editions, ids, subtitles), its three
// live previews, and the Edition Parser Settings panel it opens.
import { useState } from 'preact/hooks';
import { Switch, type Option } from '../../components/controls';
import type { EditionParser } from '../../state/settings';
import { EditionParserPanel } from './EditionParserPanel';
import { ExamplePanel, PreviewNote, Row, Section } from './layout';
import { IDS_MODES, OptionsRow, previewResults, SwitchRow } from './mediaControls';
import {
  COLLECTION_SAMPLE_GROUPS,
  COLLECTION_SAMPLE_LINES,
  collectionLines,
  EDITION_SAMPLE_LINES,
  editionLines,
  FOLDER_SAMPLE_LINES,
  folderStructureLines,
} from './mediaPreviews';
import { groupSetter, type TabProps } from './tabs';
import './mediaTabs.css';

const COLLECTION_MODES: Option<string>[] = [
  { value: 'always', label: 'Always' },
  { value: 'if2plus', label: 'Only if 2+' },
];

const COLLECTION_NAMING: Option<string>[] = [
  { value: 'original', label: 'Original' },
  { value: 'prefix_', label: 'Prefix _' },
  { value: 'prefix_collection', label: "Prefix 'Collection - '" },
  { value: 'suffix_collection', label: "Suffix '(Collection)'" },
];

const CHRONOLOGICAL_PREFIX: Option<string>[] = [
  { value: 'none', label: 'None' },
  { value: 'year', label: 'By year' },
  { value: 'collection_order', label: 'By collection order' },
];

const FOLDER_STRUCTURE: Option<string>[] = [
  { value: 'none', label: 'None' },
  { value: 'alpha', label: 'Alphabetical' },
  { value: 'alpha_ranges', label: 'Alphabet ranges' },
  { value: 'genre', label: 'By Genre' },
  { value: 'year_decade', label: 'By Year/Decade' },
];

const ARTICLE_HANDLING: Option<string>[] = [
  { value: 'ignore', label: 'Ignore (The Mirrorfield → M)' },
  { value: 'include', label: 'Include (The Mirrorfield → T)' },
];

const FOLDER_BEHAVIOR: Option<string>[] = [
  { value: 'intelligent', label: 'Intelligent (preserve good existing structure)' },
  { value: 'reorganize_all', label: 'Reorganize all (apply settings to everything)' },
  { value: 'preserve_existing', label: 'Preserve existing (never change folder structure)' },
];

const EDITION_MODES: Option<string>[] = [
  { value: 'preserve', label: 'Preserve Plex tokens ({edition-extended})' },
  { value: 'expand', label: 'Expand to human-readable (- Extended Edition)' },
  { value: 'both', label: 'Keep both (- Extended Edition {edition-extended})' },
  { value: 'none', label: 'None' },
];

const FORCED_SDH: Option<string>[] = [
  { value: 'preserve', label: 'Preserve' },
  { value: 'normalize', label: 'Normalize to .forced' },
  { value: 'strip', label: 'Strip .sdh' },
];

const UNKNOWN_SUBTITLES: Option<string>[] = [
  { value: 'preserve', label: 'Preserve' },
  { value: 'append_unk', label: 'Append .unk' },
];

// The page's movie proposals read none of these settings; only "own folder" and the template do.
export const COLLECTIONS_NOTE =
  'Collection settings are not used by the Preview: its proposed names do not change with them. This example only shows the layout they describe.';
export const FOLDERS_NOTE =
  'Chronological prefix, folder structure, article handling and folder structure behavior are not used by the Preview: its proposed names do not change with them. "Put every movie in its own folder" is used.';

export function MoviesTab({ settings, onGroup }: TabProps) {
  const [parsersOpen, setParsersOpen] = useState(false);
  const movies = settings.movies;
  const set = groupSetter(onGroup, 'movies', movies);

  const switchRow = (label: string, path: string[], value: unknown, disabled = false) => (
    <SwitchRow label={label} value={value} onChange={set(path)} disabled={disabled} />
  );
  const optionsRow = (label: string, path: string[], value: unknown, options: Option<string>[], stacked = false) => (
    <OptionsRow label={label} value={value} options={options} onChange={set(path)} stacked={stacked} />
  );
  const { collections, editions, specials, subtitles } = movies;

  return (
    <div class="settings-tab settings-tab-movies">
      <Section title="Collections">
        {switchRow('Enable collections', ['collections', 'enabled'], collections.enabled)}
        {optionsRow('Mode', ['collections', 'mode'], collections.mode, COLLECTION_MODES)}
        {optionsRow('Naming style', ['collections', 'naming'], collections.naming, COLLECTION_NAMING)}
      </Section>

      <Section title="Collections Preview" class="media-preview-3">
        <ExamplePanel
          intro="How collection settings affect movie organization:"
          headings={['Sample movies:', 'Collections:', 'Organized as:']}
          samples={COLLECTION_SAMPLE_LINES.map((line, i) => [line, COLLECTION_SAMPLE_GROUPS[i]])}
          results={previewResults(collectionLines(movies))}
        />
        <PreviewNote>{COLLECTIONS_NOTE}</PreviewNote>
      </Section>

      <Section title="Folders & Ordering">
        {optionsRow('Chronological prefix', ['chronologicalPrefix'], movies.chronologicalPrefix, CHRONOLOGICAL_PREFIX)}
        {optionsRow('Folder structure', ['folderStructure'], movies.folderStructure, FOLDER_STRUCTURE)}
        {optionsRow(
          'Alphabetical article handling',
          ['alphaArticleHandling'],
          movies.alphaArticleHandling,
          ARTICLE_HANDLING,
        )}
        {optionsRow(
          'Folder structure behavior',
          ['folderStructureBehavior'],
          movies.folderStructureBehavior,
          FOLDER_BEHAVIOR,
          true,
        )}
        {switchRow('Put every movie in its own folder', ['ownFolderPerMovie'], movies.ownFolderPerMovie)}
      </Section>

      <Section title="Folder Structure Preview" class="media-preview">
        <ExamplePanel
          intro="Example organizations with current settings:"
          headings={['Sample movies:', 'Would organize as:']}
          samples={FOLDER_SAMPLE_LINES.map((line) => [line])}
          results={previewResults(folderStructureLines(movies))}
        />
        <PreviewNote>{FOLDERS_NOTE}</PreviewNote>
      </Section>

      <Section title="Editions & Versions">
        {optionsRow('Edition handling', ['editions', 'mode'], editions.mode, EDITION_MODES, true)}
        {switchRow(
          'Create editions from file names',
          ['editions', 'createFromFilenames'],
          editions.createFromFilenames,
        )}
        {switchRow(
          'Create multiple edition tags (if applicable)',
          ['editions', 'createMultipleTags'],
          editions.createMultipleTags,
          editions.createFromFilenames !== true,
        )}
        <Row label="Configure edition parsers">
          <button type="button" class="btn settings-configure-parsers" onClick={() => setParsersOpen(true)}>
            Configure
          </button>
        </Row>
        <Row label="Special cases">
          <div class="settings-switches">
            {(
              [
                ['moveExtras', 'Move extras to Extras/'],
                ['markISO', 'Mark ISO with [ISO]'],
              ] as const
            ).map(([key, label]) => (
              <label class="settings-switch-labelled" key={key}>
                <Switch checked={specials[key] === true} onChange={set(['specials', key])} ariaLabel={label} />
                <span>{label}</span>
              </label>
            ))}
          </div>
        </Row>
        {optionsRow('Include IDs in filenames', ['ids'], movies.ids, IDS_MODES)}
      </Section>

      <Section title="Editions Preview" class="media-preview">
        <ExamplePanel
          intro="How edition settings affect movie names:"
          headings={['Sample movies:', 'Final filename:']}
          samples={EDITION_SAMPLE_LINES.map((line) => [line])}
          results={previewResults(editionLines(movies))}
        />
      </Section>

      <Section title="Subtitles">
        {optionsRow('Forced/SDH handling', ['subtitles', 'forcedSdhHandling'], subtitles.forcedSdhHandling, FORCED_SDH)}
        {optionsRow(
          'Unknown subtitle handling',
          ['subtitles', 'unknownSubtitleHandling'],
          subtitles.unknownSubtitleHandling,
          UNKNOWN_SUBTITLES,
        )}
      </Section>

      {parsersOpen && (
        <EditionParserPanel
          parsers={editions.parsers}
          onChange={(next: EditionParser[]) => set(['editions', 'parsers'])(next)}
          onClose={() => setParsersOpen(false)}
        />
      )}
    </div>
  );
}
