// Opening addresses and files with the desktop's default handler. `openUrl` takes "mailto:",
// "tel:", "http://" and "https://" addresses; `openPath` files in the host's cache folder.
import { invoke } from './core.js';

export const openUrl = (url) => invoke('plugin:opener|open_url', { url });
export const openPath = (path) => invoke('plugin:opener|open_path', { path });
