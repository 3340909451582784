// What the page may learn of the operating system.
import { invoke } from './core.js';

const call = (command) => invoke(`plugin:os|${command}`, {});

export const arch = () => call('arch');                  // "x86_64", "aarch64", …
export const exeExtension = () => call('exe_extension'); // "" on Linux
export const family = () => call('family');              // "unix"
export const locale = () => call('locale');              // BCP 47 tag, e.g. "de-DE", or null
export const type = () => call('os_type');               // "linux"
export const platform = () => call('platform');          // "linux"
export const version = () => call('version');            // the distribution's version, e.g. "12"
