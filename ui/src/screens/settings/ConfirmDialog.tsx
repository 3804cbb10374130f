// A small question drawn above the Settings overlay: a warning icon, a heading, a text and its
// buttons. Drawn into the document's body, so a dragged (shifted) panel does not shift it too.
import type { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { WarningIcon } from '../../components/icons';
import { useClickBeside } from '../../components/useClickBeside';

export interface ConfirmDialogProps {
  heading: string;
  subheading?: string;
  children?: ComponentChildren;
  // The buttons, left to right.
  actions: ComponentChildren;
  // A click beside the panel; without it such a click does nothing.
  onClickBeside?: () => void;
  class?: string;
}

export function ConfirmDialog({
  heading,
  subheading,
  children,
  actions,
  onClickBeside,
  class: cls,
}: ConfirmDialogProps) {
  const beside = useClickBeside(() => onClickBeside?.());
  const headingId = `${cls ?? 'confirm'}-heading`;
  return createPortal(
    <div
      class={cls ? `dialog-backdrop settings-confirm ${cls}` : 'dialog-backdrop settings-confirm'}
      onMouseDown={beside.onMouseDown}
      onClick={beside.onClick}
    >
      <div class="dialog-panel settings-confirm-panel" role="alertdialog" aria-modal="true" aria-labelledby={headingId}>
        <div class="settings-confirm-head">
          <WarningIcon class="settings-confirm-icon" size={28} />
          <div>
            <h3 id={headingId}>{heading}</h3>
            {subheading !== undefined && <div class="settings-confirm-subheading">{subheading}</div>}
          </div>
        </div>
        <p class="settings-confirm-text">{children}</p>
        <div class="settings-confirm-actions">{actions}</div>
      </div>
    </div>,
    document.body,
  );
}
