// An on/off switch: a button with the role "switch".
import type { JSX } from 'preact';

export interface SwitchProps {
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
  className?: string;
  ariaLabel?: string;
  ariaDescribedBy?: string;
  id?: string;
}

export function Switch({
  checked,
  onChange,
  disabled = false,
  className,
  ariaLabel,
  ariaDescribedBy,
  id,
}: SwitchProps) {
  const flip = () => {
    if (!disabled) onChange(!checked);
  };
  const onKeyDown = (e: JSX.TargetedKeyboardEvent<HTMLButtonElement>) => {
    if (e.key === ' ' || e.key === 'Enter') {
      e.preventDefault();
      flip();
    }
  };
  // A button also acts on Space when the key comes up; the key-down already did.
  const onKeyUp = (e: JSX.TargetedKeyboardEvent<HTMLButtonElement>) => {
    if (e.key === ' ') e.preventDefault();
  };
  return (
    <button
      type="button"
      role="switch"
      id={id}
      aria-checked={checked}
      aria-label={ariaLabel}
      aria-describedby={ariaDescribedBy}
      disabled={disabled}
      class={['switch', checked ? 'switch-on' : 'switch-off', disabled && 'switch-disabled', className]
        .filter(Boolean)
        .join(' ')}
      onClick={flip}
      onKeyDown={onKeyDown}
      onKeyUp={onKeyUp}
    >
      <span class="switch-knob" />
    </button>
  );
}
