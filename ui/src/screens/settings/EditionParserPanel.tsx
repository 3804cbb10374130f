// The Edition Parser Settings panel over the Settings overlay: which edition parsers take part in
// edition detection. Every click hands the whole new list on at once; Cancel puts back the list
// the panel opened with.
import { createPortal } from 'preact/compat';
import { useState } from 'preact/hooks';
import { Switch } from '../../components/controls';
import { CrossIcon } from '../../components/icons';
import { useClickBeside } from '../../components/useClickBeside';
import { isPlainObject, type EditionParser } from '../../state/settings';
import './mediaTabs.css';

export const DISCARD_QUESTION = 'You have unsaved changes. Are you sure you want to close without saving?';

const INTRO =
  'Select which edition parsers to use when detecting editions from filenames. Content editions are typically ' +
  'preferred, while technical editions are often less desired for Plex naming.';

const GROUPS = [
  { category: 'content', heading: 'Content Editions' },
  { category: 'technical', heading: 'Technical Editions' },
] as const;

// An imported list may hold entries that are not parser records at all; they are kept as they
// are and never shown.
const isParser = (entry: unknown): entry is EditionParser => isPlainObject(entry);

export function toggledParser(list: readonly EditionParser[], id: string): EditionParser[] {
  return list.map((p) => (isParser(p) && p.id === id ? { ...p, enabled: p.enabled !== true } : p));
}

export function withCategorySet(list: readonly EditionParser[], category: string, enabled: boolean): EditionParser[] {
  return list.map((p) => (isParser(p) && p.category === category ? { ...p, enabled } : p));
}

const sameList = (a: readonly EditionParser[], b: readonly EditionParser[]) => JSON.stringify(a) === JSON.stringify(b);

export interface EditionParserPanelProps {
  parsers: readonly EditionParser[];
  onChange: (next: EditionParser[]) => void;
  onClose: () => void;
}

export function EditionParserPanel({ parsers, onChange, onClose }: EditionParserPanelProps) {
  // Each opening remembers its own list to go back to.
  const [opened] = useState(() => parsers);
  const requestClose = () => {
    if (!sameList(parsers, opened)) {
      if (!window.confirm(DISCARD_QUESTION)) return;
      onChange([...opened]);
    }
    onClose();
  };

  const beside = useClickBeside(requestClose);
  const toggle = (id: string) => onChange(toggledParser(parsers, id));

  return createPortal(
    <div class="dialog-backdrop parser-overlay" onMouseDown={beside.onMouseDown} onClick={beside.onClick}>
      <div class="dialog-panel parser-panel" role="dialog" aria-modal="true" aria-labelledby="parser-heading">
        <div class="parser-head">
          <h2 id="parser-heading">Edition Parser Settings</h2>
          <button
            type="button"
            class="btn btn-icon parser-close"
            title="Close (unsaved changes will be lost)"
            aria-label="Close (unsaved changes will be lost)"
            onClick={requestClose}
          >
            <CrossIcon />
          </button>
        </div>
        <p class="parser-intro">{INTRO}</p>
        <div class="parser-groups">
          {GROUPS.map(({ category, heading }) => (
            <section class={`parser-group parser-group-${category}`} key={category}>
              <div class="parser-group-head">
                <h3>{heading}</h3>
                <div class="parser-group-actions">
                  <button
                    type="button"
                    class="btn parser-select-all"
                    onClick={() => onChange(withCategorySet(parsers, category, true))}
                  >
                    Select All
                  </button>
                  <button
                    type="button"
                    class="btn parser-deselect-all"
                    onClick={() => onChange(withCategorySet(parsers, category, false))}
                  >
                    Deselect All
                  </button>
                </div>
              </div>
              <div class="parser-rows">
                {parsers
                  .filter((p) => isParser(p) && p.category === category)
                  .map((p, i) => (
                    <div
                      class={p.enabled === true ? 'parser-row parser-row-on' : 'parser-row'}
                      key={`${p.id}-${i}`}
                      onClick={(e) => {
                        // The switch flips itself; the rest of the row flips it too.
                        if (!(e.target as Element).closest('[role=switch]')) toggle(p.id);
                      }}
                    >
                      <Switch checked={p.enabled === true} onChange={() => toggle(p.id)} ariaLabel={p.name} />
                      <span class="parser-name">{p.name}</span>
                    </div>
                  ))}
              </div>
            </section>
          ))}
        </div>
        <div class="parser-footer">
          <button type="button" class="btn parser-cancel" onClick={requestClose}>
            Cancel
          </button>
          <button type="button" class="btn btn-accent parser-done" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
