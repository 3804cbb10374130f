// Settings for the page's tests: the defaults with a few members replaced, each given by its
// dotted path ("general.safety.pathLengthCheck"), so a table of cases stays one line per case.
import { withMember } from '../screens/settings/tabs';
import { DEFAULT_SETTINGS, type UiSettings } from '../state/settings';

export function defaultsWith(changes: Record<string, unknown> = {}): UiSettings {
  let out = DEFAULT_SETTINGS;
  for (const [path, value] of Object.entries(changes)) out = withMember(out, path.split('.'), value);
  return out;
}
