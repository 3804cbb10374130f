// Closing an overlay by clicking beside its panel. A press that starts inside the panel (selecting
// its text, say) and ends beside it is no click beside it, so the press must start there too.
import { useRef } from 'preact/hooks';

export interface ClickBesideHandlers {
  onMouseDown: (e: Event) => void;
  onClick: (e: Event) => void;
}

// Handlers for the element drawn behind the panel; onBeside runs for a click on that element itself.
export function useClickBeside(onBeside: () => void): ClickBesideHandlers {
  const pressedBeside = useRef(false);
  return {
    onMouseDown: (e) => {
      pressedBeside.current = e.target === e.currentTarget;
    },
    onClick: (e) => {
      if (e.target === e.currentTarget && pressedBeside.current) onBeside();
      pressedBeside.current = false;
    },
  };
}
