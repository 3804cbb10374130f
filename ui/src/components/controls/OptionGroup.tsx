// A row of mutually exclusive choices: segmented buttons or round markers over native radios.
import type { ComponentChildren, JSX } from 'preact';
import { useEffect, useId, useRef } from 'preact/hooks';

export type OptionValue = string | number;

export interface Option<V extends OptionValue = OptionValue> {
  value: V;
  label: ComponentChildren;
}

export interface OptionGroupProps<V extends OptionValue = OptionValue> {
  value: V | null | undefined | unknown;
  onChange?: (value: V) => void;
  onSet?: (value: V) => void;
  options?: Option<V>[];
  // A second way of giving the options; only `value` and `label` of each entry are used.
  items?: Array<{ value: V; label: ComponentChildren }>;
  disabled?: boolean;
  className?: string;
  ariaLabel?: string;
  ariaDescribedBy?: string;
  segmented?: boolean;
}

// Keys that move the choice: the option before or after the current value's, wrapping, and
// from a value that matches no option to the last or the first.
export function stepChoice(count: number, current: number, key: string): number | null {
  if (count === 0) return null;
  const last = count - 1;
  if (key === 'ArrowUp' || key === 'ArrowLeft') return current <= 0 ? last : current - 1;
  if (key === 'ArrowDown' || key === 'ArrowRight') return current < 0 || current >= last ? 0 : current + 1;
  return null;
}

export function OptionGroup<V extends OptionValue>({
  value,
  onChange,
  onSet,
  options,
  items,
  disabled = false,
  className,
  ariaLabel,
  ariaDescribedBy,
  segmented = false,
}: OptionGroupProps<V>) {
  const list: Option<V>[] = options ?? items?.map(({ value: v, label }) => ({ value: v, label })) ?? [];
  const name = useId();
  const choices = useRef<Array<HTMLElement | null>>([]);
  const empty = list.length === 0;

  useEffect(() => {
    if (empty) console.warn('Radio component: No options provided');
  }, [empty]);
  if (empty) return null;

  const change = onChange ?? onSet;
  const currentIndex = list.findIndex((o) => o.value === value);
  const pick = (index: number) => {
    if (disabled || !change) return;
    change(list[index].value);
  };
  const onKeyDown = (index: number) => (e: JSX.TargetedKeyboardEvent<HTMLElement>) => {
    if (disabled) return;
    if (e.key === ' ' || e.key === 'Enter') {
      e.preventDefault();
      pick(index);
      return;
    }
    const next = stepChoice(list.length, currentIndex, e.key);
    if (next === null) return;
    e.preventDefault();
    pick(next);
    choices.current[next]?.focus();
  };
  const onKeyUp = (e: JSX.TargetedKeyboardEvent<HTMLElement>) => {
    if (e.key === ' ') e.preventDefault();
  };
  const classes = [
    'option-group',
    segmented ? 'option-group-segmented' : 'option-group-plain',
    disabled && 'option-group-disabled',
    className,
  ]
    .filter(Boolean)
    .join(' ');
  // The chosen option takes the tab stop; with none chosen, the first one does.
  const tabStop = currentIndex < 0 ? 0 : currentIndex;

  if (segmented) {
    return (
      <div
        role="radiogroup"
        class={classes}
        aria-label={ariaLabel}
        aria-describedby={ariaDescribedBy}
        aria-disabled={disabled || undefined}
      >
        {list.map((option, i) => (
          <button
            key={String(option.value)}
            ref={(el) => {
              choices.current[i] = el;
            }}
            type="button"
            role="radio"
            aria-checked={i === currentIndex}
            disabled={disabled}
            tabIndex={i === tabStop ? 0 : -1}
            class={i === currentIndex ? 'option option-chosen' : 'option'}
            onClick={() => pick(i)}
            onKeyDown={onKeyDown(i)}
            onKeyUp={onKeyUp}
          >
            {option.label}
          </button>
        ))}
      </div>
    );
  }

  return (
    <div
      role="radiogroup"
      class={classes}
      aria-label={ariaLabel}
      aria-describedby={ariaDescribedBy}
      aria-disabled={disabled || undefined}
    >
      {list.map((option, i) => (
        <label key={String(option.value)} class={i === currentIndex ? 'option option-chosen' : 'option'}>
          <input
            ref={(el) => {
              choices.current[i] = el;
            }}
            type="radio"
            class="visually-hidden"
            name={name}
            value={String(option.value)}
            checked={i === currentIndex}
            disabled={disabled}
            tabIndex={i === tabStop ? 0 : -1}
            onChange={() => pick(i)}
            onKeyDown={onKeyDown(i)}
            onKeyUp={onKeyUp}
          />
          <span class="option-marker" aria-hidden="true" />
          <span class="option-label">{option.label}</span>
        </label>
      ))}
    </div>
  );
}
