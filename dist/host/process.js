// Process control: the program ends cleanly and starts again.
import { invoke } from './core.js';

export const relaunch = () => invoke('plugin:process|restart', {});
