// What the tabs are built from: titled sections of label/control rows, the example panels, and
// the number field of the load limits.
import type { ComponentChildren, JSX } from 'preact';
import { useRef } from 'preact/hooks';
import type { ExampleResult } from './examples';

export function Section({
  title,
  children,
  class: cls,
}: {
  title: string;
  children?: ComponentChildren;
  class?: string;
}) {
  return (
    <section class={cls ? `settings-section ${cls}` : 'settings-section'}>
      <h3 class="settings-section-title">{title}</h3>
      <div class="settings-section-body">{children}</div>
    </section>
  );
}

// A label on the left and its control on the right; without a label the control takes the row.
export function Row({ label, children, class: cls }: { label?: string; children?: ComponentChildren; class?: string }) {
  return (
    <div class={['settings-row', label === undefined && 'settings-row-full', cls].filter(Boolean).join(' ')}>
      {label !== undefined && <span class="settings-label">{label}</span>}
      <div class="settings-control">{children}</div>
    </div>
  );
}

// The example panels: a line over columns whose rows line up, the last column the live results.
export function ExamplePanel({
  intro,
  headings,
  samples,
  results,
}: {
  intro: string;
  headings: readonly string[];
  samples: ReadonlyArray<readonly string[]>;
  results: readonly ExampleResult[];
}) {
  const columns = headings.length;
  return (
    <div class="settings-example">
      <p class="settings-example-intro">{intro}</p>
      <div class="settings-example-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {headings.map((h) => (
          <div class="settings-example-heading" key={h}>
            {h}
          </div>
        ))}
        {samples.map((cells, i) => [
          ...cells.map((cell, c) => (
            <div class="settings-example-sample" key={`${i}-${c}`}>
              {cell}
            </div>
          )),
          <div class={`settings-example-result result-${results[i].tone}`} key={`${i}-result`}>
            {results[i].text}
          </div>,
        ])}
      </div>
    </div>
  );
}

// The stored value of a load limit for the text of its field: the whole number the text begins
// with; an empty, non-numeric, zero or negative text gives 200.
export function limitFromText(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) || n <= 0 ? 200 : n;
}

function textOf(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

// Keeps the user's own text while it stands for the stored value ("3.7" for 3, "-5" for 200),
// and shows the stored value when it changes from elsewhere (an import). Held in a ref and
// compared during rendering: a deferred effect would run after the next key press with the value
// of the one before, and throw that key away.
export function LimitField({
  value,
  onValue,
  label,
}: {
  value: unknown;
  onValue: (next: number) => void;
  label: string;
}) {
  const shown = useRef({ text: textOf(value), value });
  if (!Object.is(shown.current.value, value)) shown.current = { text: textOf(value), value };
  const edited = (e: JSX.TargetedEvent<HTMLInputElement>) => {
    const text = e.currentTarget.value;
    const stored = limitFromText(text);
    shown.current = { text, value: stored };
    onValue(stored);
  };
  return (
    <input
      type="number"
      class="settings-number"
      min={50}
      max={10000}
      step={1}
      value={shown.current.text}
      aria-label={label}
      onInput={edited}
    />
  );
}

/**
 * Says plainly that what a section sets is not what the Preview's proposals are made from, so
 * a live example above or below it is not taken for a promise about the user's files.
 */
export function PreviewNote({ children }: { children: ComponentChildren }) {
  return (
    <p class="settings-preview-note" role="note">
      {children}
    </p>
  );
}
