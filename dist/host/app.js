// The program itself: its name, version and identifier from its configuration.
import { invoke } from './core.js';

const call = (command, args = {}) => invoke(`plugin:app|${command}`, args);

export const getName = () => call('name');
export const getVersion = () => call('version');
export const getIdentifier = () => call('identifier');
export const getShellVersion = () => call('toolkit_version');
// The package format the program was installed from, or null when not known.
export const getBundleType = () => call('bundle_type');
export const supportsMultipleWindows = () => call('supports_multiple_windows');
// Listener ids for application events; the Linux host sends none today.
export const registerListener = (event, handler) => call('register_listener', { event, handler });
export const removeListener = (event, handler) => call('remove_listener', { event, handler });
