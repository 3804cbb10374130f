// Edit Metadata: a manual fix for one row's item. The values entered override the server's in
// every later proposal for the item; saving stores the fix with the settings and reloads the rows.
import { useState } from 'preact/hooks';
import { rootRelativePath } from '../../naming/paths';
import type { ProposalRow } from '../../proposals';
import { collectOverrides, fixFields, storedFix, type FixField, type FixKey } from '../../state/preview/manualFix';
import { upsertManualFix, type UiSettings } from '../../state/settings';
import './metadata.css';

export interface EditMetadataDialogProps {
  row: ProposalRow;
  roots: readonly string[];
  settings: UiSettings;
  update: (next: UiSettings) => void;
  /** After a fix was stored: the rows are loaded again. */
  onSaved: () => void;
  onClose: () => void;
  now?: () => number;
}

function Field({ field, value, onInput }: { field: FixField; value: string; onInput: (value: string) => void }) {
  const id = `fix-${field.key}`;
  return (
    <div class={`fix-field fix-field-${field.key}`}>
      <label for={id}>{field.label}</label>
      <input
        id={id}
        class="fix-input"
        type={field.numeric ? 'number' : 'text'}
        step={field.numeric ? 1 : undefined}
        value={value}
        onInput={(e) => onInput(e.currentTarget.value)}
      />
    </div>
  );
}

export function EditMetadataDialog({
  row,
  roots,
  settings,
  update,
  onSaved,
  onClose,
  now = Date.now,
}: EditMetadataDialogProps) {
  const [fields] = useState(() => fixFields(row.kind, row.metadata));
  const [values, setValues] = useState<Partial<Record<FixKey, string>>>({});

  const input = (key: FixKey) => (value: string) => setValues((v) => ({ ...v, [key]: value }));

  const save = () => {
    // Every input typed into has an entry in values, so its keys are the edited inputs.
    const edited = new Set(Object.keys(values) as FixKey[]);
    // A fix belongs to the server's item, whichever of its files the row shows.
    const ratingKey = row.metadata?.ratingKey ?? row.id;
    const overrides = collectOverrides(fields, values, edited, storedFix(settings, ratingKey)?.overrides);
    if (Object.keys(overrides).length > 0) {
      update(upsertManualFix(settings, { ratingKey, mediaType: row.kind, overrides }, now()));
      onSaved();
    }
    onClose();
  };

  const paired = fields.filter((f) => f.key === 'season' || f.key === 'episode');
  const single = fields.filter((f) => !paired.includes(f));
  const field = (f: FixField) => (
    <Field key={f.key} field={f} value={values[f.key] ?? f.initial} onInput={input(f.key)} />
  );

  return (
    <div class="overlay edit-backdrop" onClick={onClose}>
      <div
        class="overlay-panel edit-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="edit-metadata-title"
        onClick={(e) => e.stopPropagation()}
      >
        <div class="overlay-head">
          <h2 id="edit-metadata-title">Edit Metadata</h2>
          <button type="button" class="btn btn-icon edit-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div class="fix-current">
          <div class="fix-current-label">Current Path</div>
          <div class="fix-current-path mono">{rootRelativePath(row.filePath, roots)}</div>
        </div>
        {single.map(field)}
        {paired.length > 0 && <div class="fix-pair">{paired.map(field)}</div>}
        <div class="edit-actions">
          <button type="button" class="btn edit-cancel" onClick={onClose}>
            Cancel
          </button>
          <button type="button" class="btn btn-accent edit-save" onClick={save}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
