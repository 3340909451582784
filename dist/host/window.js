// The unread badge on the program's launcher icon. On Linux the count appears where the dock
// or task manager shows launcher counts; a text label and an overlay icon are not shown by
// Linux desktops: those calls succeed and change nothing.
import { invoke } from './core.js';

// A positive count shows it; 0 or null takes the badge away.
export const setBadgeCount = (value) => invoke('plugin:window|set_badge_count', { value: value ?? null });
export const setBadgeLabel = (value) => invoke('plugin:window|set_badge_label', { value: value ?? null });
export const setOverlayIcon = (icon) => invoke('plugin:window|set_overlay_icon', { icon: icon ?? null });
