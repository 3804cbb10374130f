// The TV Shows tab: the `tv` group and its two live previews, the second one built from the
// episode template of the working copy.
import type { Option } from '../../components/controls';
import { ExamplePanel, PreviewNote, Section } from './layout';
import { IDS_MODES, OptionsRow, previewResults, SwitchRow } from './mediaControls';
import {
  EPISODE_SAMPLE_LINES,
  episodeTemplate,
  STRUCTURE_SAMPLE_LINES,
  STRUCTURE_SAMPLE_TYPES,
  tvDetectionFeatures,
  tvEpisodeLines,
  tvStructureFeatures,
  tvStructureLines,
} from './mediaPreviews';
import { groupSetter, type TabProps } from './tabs';
import './mediaTabs.css';

const MULTI_SUB_HANDLING: Option<string>[] = [
  { value: 'preserve', label: 'Preserve' },
  { value: 'number', label: 'Number (.eng.1.srt, .eng.2.srt)' },
  { value: 'first_only', label: 'First Only' },
];

function FeatureList({ heading, items, class: cls }: { heading: string; items: string[]; class: string }) {
  return (
    <div class={`settings-feature-list ${cls}`}>
      <div class="settings-example-heading">{heading}</div>
      {items.map((item) => (
        <div class="settings-feature" key={item}>
          {item}
        </div>
      ))}
    </div>
  );
}

export const MINI_SERIES_NOTE =
  '"Treat mini-series as TV shows" is not used by the Preview: its proposed names do not change with it.';
export const TV_SUBTITLES_NOTE = 'These subtitle settings are stored only: the Preview does not use them.';

export function TvTab({ settings, onGroup }: TabProps) {
  const tv = settings.tv;
  const set = groupSetter(onGroup, 'tv', tv);

  const switchRow = (label: string, path: string[], value: unknown) => (
    <SwitchRow label={label} value={value} onChange={set(path)} />
  );
  const optionsRow = (label: string, path: string[], value: unknown, options: Option<string>[]) => (
    <OptionsRow label={label} value={value} options={options} onChange={set(path)} />
  );

  return (
    <div class="settings-tab settings-tab-tv">
      <Section title="Structure">
        {switchRow('Always put episodes in Season folders', ['seasonFolders'], tv.seasonFolders)}
        {switchRow('Treat mini-series as TV shows', ['treatMiniSeriesAsTv'], tv.treatMiniSeriesAsTv)}
      </Section>

      <Section title="TV Structure Preview" class="media-preview-3">
        <ExamplePanel
          intro="How structure settings affect TV show organization:"
          headings={['Sample shows:', 'Show types:', 'Organized as:']}
          samples={STRUCTURE_SAMPLE_LINES.map((line, i) => [line, STRUCTURE_SAMPLE_TYPES[i]])}
          results={previewResults(tvStructureLines(tv))}
        />
        <PreviewNote>{MINI_SERIES_NOTE}</PreviewNote>
      </Section>

      <Section title="Detection">
        {switchRow("Detect Extended / Uncut / Director's Cut episodes", ['detectCuts'], tv.detectCuts)}
        {switchRow('Detect OVA / Specials → Suggest Season 00', ['detectOVAsSeason00'], tv.detectOVAsSeason00)}
        {switchRow(
          'Normalize multi-episode files (E01-02 → E01E02)',
          ['normalizeMultiEpisode'],
          tv.normalizeMultiEpisode,
        )}
        {switchRow(
          "Warn if episode count doesn't match Plex DB",
          ['warnEpisodeCountMismatch'],
          tv.warnEpisodeCountMismatch,
        )}
        {optionsRow('Include IDs in filenames', ['ids'], tv.ids, IDS_MODES)}
      </Section>

      <Section title="TV Episode Preview" class="media-preview">
        <ExamplePanel
          intro="How episode naming works with current settings:"
          headings={['Sample episodes:', 'Organized as:']}
          samples={EPISODE_SAMPLE_LINES.map((line) => [line])}
          results={previewResults(tvEpisodeLines(settings))}
        />
        <div class="settings-template-line">
          Template: <code class="settings-template">{episodeTemplate(settings)}</code>
        </div>
        <div class="settings-feature-lists">
          <FeatureList
            heading="Detection Features:"
            items={tvDetectionFeatures(tv)}
            class="settings-detection-features"
          />
          <FeatureList
            heading="Structure Features:"
            items={tvStructureFeatures(tv)}
            class="settings-structure-features"
          />
        </div>
      </Section>

      <Section title="Subtitles">
        {switchRow(
          'Flatten per-episode subfolders',
          ['subtitles', 'flattenPerEpisodeSubfolders'],
          tv.subtitles.flattenPerEpisodeSubfolders,
        )}
        {switchRow(
          'Handle non-matching names',
          ['subtitles', 'handleNonMatchingNames'],
          tv.subtitles.handleNonMatchingNames,
        )}
        {optionsRow(
          'Multi-sub handling',
          ['subtitles', 'multiSubHandling'],
          tv.subtitles.multiSubHandling,
          MULTI_SUB_HANDLING,
        )}
        <PreviewNote>{TV_SUBTITLES_NOTE}</PreviewNote>
      </Section>
    </div>
  );
}
