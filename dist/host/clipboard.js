// The desktop's clipboard: the page may put a text on it.
import { invoke } from './core.js';

export const writeText = (text) => invoke('plugin:clipboard-manager|write_text', { text });
