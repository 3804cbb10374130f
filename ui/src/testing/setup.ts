import { afterEach } from 'vitest';
import { resetSettingsDocument } from '../state/settings/document';
import { unmountAll } from './mount';

afterEach(() => {
  unmountAll();
  resetSettingsDocument();
});
