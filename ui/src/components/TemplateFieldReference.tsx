// The Template Field Reference: read-only help beside the template field, listing the fields
// a library's kind of item can use, the optional-group syntax and example templates. Every
// example result is fixed text, not computed.
import { InfoIcon } from './icons';
import { fieldKindOfLibrary, fieldsFor, type FieldKind } from './templateFields';
import { useClickBeside } from './useClickBeside';

interface ExampleResult {
  text: string;
  note?: string;
}

interface TemplateExample {
  label: string;
  template: string;
  results: ExampleResult[];
}

const KIND_LINES: Record<FieldKind, string> = {
  movies: 'Showing fields for movies',
  episodes: 'Showing fields for TV episodes',
  music: 'Showing fields for music tracks',
};

const OPTIONAL_GROUP_EXAMPLES: readonly TemplateExample[] = [
  {
    label: 'Optional Year:',
    template: '{title}[ ({year})]{ext}',
    results: [
      { text: 'Lanternfall (2010).mkv', note: '(with year)' },
      { text: 'Lanternfall.mkv', note: '(without year)' },
    ],
  },
  {
    label: 'Nested Optional:',
    template: '{title}[ ({year}[ - {edition}])]{ext}',
    results: [
      { text: 'Lanternfall (2010 - Extended).mkv', note: '(all present)' },
      { text: 'Lanternfall (2010).mkv', note: '(year only)' },
      { text: 'Lanternfall - Extended.mkv', note: '(edition only)' },
    ],
  },
];

const KIND_EXAMPLES: Record<FieldKind, readonly TemplateExample[]> = {
  movies: [
    { label: 'Movies:', template: '{title}[ ({year})]{ext}', results: [{ text: 'Lanternfall (2010).mkv' }] },
    {
      label: 'With Edition:',
      template: '{title}[ ({year})]{edition}{ext}',
      results: [{ text: 'Lanternfall (2010) Extended.mkv' }],
    },
    {
      label: 'With Collection:',
      template: '{title}[ ({year})][ ({collection})]{ext}',
      results: [{ text: 'Lanternfall (2010) (Trilogy).mkv' }],
    },
  ],
  episodes: [
    {
      label: 'Episodes:',
      template: '{showTitle} - S{season:02}E{episode:02} - {title}{ext}',
      results: [{ text: 'Copperline - S05E12 - Salt Harbour.mkv' }],
    },
    {
      label: 'With Year:',
      template: '{showTitle} - S{season:02}E{episode:02}[ ({year})] - {title}{ext}',
      results: [{ text: 'Copperline - S05E12 (2013) - Salt Harbour.mkv' }],
    },
  ],
  music: [
    {
      label: 'Music:',
      template: '{artist}/{album}/{trackNumber:02} - {track}{ext}',
      results: [{ text: 'The Brindlewicks/Larchmere Lane/01 - Paper Lanterns.mp3' }],
    },
    { label: 'Simple:', template: '{trackNumber:02} - {track}{ext}', results: [{ text: '01 - Paper Lanterns.mp3' }] },
    {
      label: 'With Disc:',
      template: '{artist}/{album}[/Disc {disc}]/{trackNumber:02} - {track}{ext}',
      results: [{ text: 'The Brindlewicks/Larchmere Lane/Disc 2/01 - Paper Lanterns.mp3' }],
    },
  ],
};

function Examples({ examples }: { examples: readonly TemplateExample[] }) {
  return (
    <div class="field-reference-examples">
      {examples.map((example) => (
        <div class="field-reference-example" key={example.label}>
          <div class="field-reference-example-label">{example.label}</div>
          <code class="field-reference-template">{example.template}</code>
          {example.results.map((result) => (
            <div class="field-reference-result" key={result.text}>
              {'→ '}
              <code>{result.text}</code>
              {result.note !== undefined && <span class="field-reference-note"> {result.note}</span>}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}

export interface TemplateFieldReferenceProps {
  /** The `type` of the opened library: "movie", "show", "artist" or another. */
  libraryType: string;
  onClose: () => void;
}

export function TemplateFieldReference({ libraryType, onClose }: TemplateFieldReferenceProps) {
  const kind = fieldKindOfLibrary(libraryType);
  const beside = useClickBeside(onClose);
  return (
    <div class="overlay field-reference-overlay" onMouseDown={beside.onMouseDown} onClick={beside.onClick}>
      <div
        class="overlay-panel field-reference"
        role="dialog"
        aria-modal="true"
        aria-labelledby="field-reference-heading"
      >
        <div class="field-reference-head">
          <InfoIcon class="accent-text" size={22} />
          <h2 id="field-reference-heading">Template Field Reference</h2>
        </div>
        <p>
          Use these fields in your template patterns. Fields in <code>{'{curly braces}'}</code> will be replaced with
          actual values. You can also format numbers with padding like <code>{'{season:02}'}</code> for zero-padded
          numbers.
        </p>
        <p class="field-reference-kind">{KIND_LINES[kind]}</p>
        <ul class="field-reference-cards">
          {fieldsFor(kind).map((field) => (
            <li class="field-reference-card" key={`${field.availableIn}:${field.name}`}>
              <div class="field-reference-name mono">{field.name}</div>
              <div class="field-reference-description">{field.description}</div>
              {field.example !== '' && (
                <div class="field-reference-sample">
                  Example: <code>{field.example}</code>
                </div>
              )}
            </li>
          ))}
        </ul>
        <section>
          <h3>Optional Groups (Conditional Naming)</h3>
          <p>
            Use <code>[square brackets]</code> for optional content. If all placeholders inside the brackets are empty
            or undefined, the entire group is omitted.
          </p>
          <Examples examples={OPTIONAL_GROUP_EXAMPLES} />
        </section>
        <section>
          <h3>Example Templates</h3>
          <Examples examples={KIND_EXAMPLES[kind]} />
        </section>
        <div class="field-reference-actions">
          <button type="button" class="btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
