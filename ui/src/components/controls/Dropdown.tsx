// A native selection list that hands back each option's own value: a number stays a number.
import type { JSX } from 'preact';

export interface DropdownOption<V extends string | number = string | number> {
  value: V;
  label: string;
}

export interface DropdownProps<V extends string | number = string | number> {
  value: V | null | undefined | unknown;
  onChange: (value: V) => void;
  options: DropdownOption<V>[];
  className?: string;
  disabled?: boolean;
  ariaLabel?: string;
  id?: string;
}

export function Dropdown<V extends string | number>({
  value,
  onChange,
  options,
  className,
  disabled = false,
  ariaLabel,
  id,
}: DropdownProps<V>) {
  const current = String(value);
  const changed = (e: JSX.TargetedEvent<HTMLSelectElement>) => {
    const picked = e.currentTarget.value;
    const option = options.find((o) => String(o.value) === picked);
    if (option) onChange(option.value);
  };
  return (
    <div class={['dropdown', disabled && 'dropdown-disabled', className].filter(Boolean).join(' ')}>
      <select id={id} disabled={disabled} aria-label={ariaLabel} onChange={changed}>
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)} selected={String(o.value) === current}>
            {o.label}
          </option>
        ))}
      </select>
      <span class="dropdown-mark" aria-hidden="true">
        ▾
      </span>
    </div>
  );
}
