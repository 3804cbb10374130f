// The Music tab: the three switches of the `music` group and their live preview.
import type { MusicSettings } from '../../state/settings';
import { ExamplePanel, PreviewNote, Section } from './layout';
import { previewResults, SwitchRow } from './mediaControls';
import { musicLines, TRACK_SAMPLE_LINES } from './mediaPreviews';
import type { TabProps } from './tabs';
import './mediaTabs.css';

const SWITCHES: ReadonlyArray<[string, keyof MusicSettings]> = [
  ['Artist / Album / Track - Title format', 'formatAAT'],
  ['Put tracks into disc subfolders if multi-disc', 'discSubfolders'],
  ['Normalize track numbering (01-Track → 01 - Track)', 'normalizeTrackNumbers'],
];

// The track proposals follow the music template; the format switch only stands in for a template
// that lacks the artist, album or track.
export const MUSIC_NOTE =
  'The Preview names tracks by the music template, not by this example. The format switch replaces only a template that lacks {artist}, {album} or {track}; numbering keeps track numbers between 1 and 999; disc subfolders are added for discs above 1.';

export function MusicTab({ settings, onGroup }: TabProps) {
  const music = settings.music;
  return (
    <div class="settings-tab settings-tab-music">
      <Section title="Organization">
        {SWITCHES.map(([label, key]) => (
          <SwitchRow
            key={key}
            label={label}
            value={music[key]}
            onChange={(on) => onGroup('music', { ...music, [key]: on })}
          />
        ))}
      </Section>

      <Section title="Music Organization Preview" class="media-preview">
        <ExamplePanel
          intro="How music files are organized:"
          headings={['Sample tracks:', 'Organized as:']}
          samples={TRACK_SAMPLE_LINES.map((line) => [line])}
          results={previewResults(musicLines(music))}
        />
        <PreviewNote>{MUSIC_NOTE}</PreviewNote>
      </Section>
    </div>
  );
}
