// Settings for the proposal engine's tests: the store's defaults with a deep override for the
// case at hand.
import { deepMerge, DEFAULT_SETTINGS } from '../state/settings';
import type { ProposalSettings } from '../proposals/types';

export { DEFAULT_TEMPLATES } from '../state/settings';

/** The defaults with `patch` merged in (objects key by key; lists and values replace). */
export function settingsWith(patch: Record<string, unknown> = {}): ProposalSettings {
  return deepMerge(DEFAULT_SETTINGS, patch);
}
