// What the Settings tabs share: their labelled switch and option rows; the Movies, TV Shows and
// Music tabs also the ids choice and the form of their preview lines.
import { OptionGroup, Switch, type Option } from '../../components/controls';
import type { ExampleResult } from './examples';
import { Row } from './layout';

export const IDS_MODES: Option<string>[] = [
  { value: 'none', label: 'None' },
  { value: 'preserve', label: 'Keep unchanged' },
  { value: 'auto_append_all', label: 'Always add' },
];

// The previews show plain names, not verdicts: every line in the result colour.
export const previewResults = (lines: readonly string[]): ExampleResult[] =>
  lines.map((text) => ({ text, tone: 'good' }));

// A label and its switch; the stored value shows as on only when it is true.
export function SwitchRow({
  label,
  value,
  onChange,
  disabled = false,
}: {
  label: string;
  value: unknown;
  onChange: (next: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <Row label={label}>
      <Switch checked={value === true} onChange={onChange} ariaLabel={label} disabled={disabled} />
    </Row>
  );
}

// Choices too long for one line stand one under the other (`stacked`) instead of wrapping.
export function OptionsRow({
  label,
  value,
  options,
  onChange,
  stacked = false,
}: {
  label: string;
  value: unknown;
  options: Option<string>[];
  onChange: (next: string) => void;
  stacked?: boolean;
}) {
  return (
    <Row label={label}>
      <OptionGroup
        segmented
        value={value}
        options={options}
        onChange={onChange}
        ariaLabel={label}
        className={stacked ? 'option-group-stacked' : undefined}
      />
    </Row>
  );
}
