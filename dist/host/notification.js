// Notifications through the desktop's notification server. See docs/host-services.md.
import { invoke, Channel } from './core.js';

const call = (command, args = {}) => invoke(`plugin:notification|${command}`, args);

// Whether notifications can be shown: true when a notification server runs.
export const isPermissionGranted = () => call('is_permission_granted');
// "granted" or "denied"; nothing is asked of the user on this platform.
export const requestPermission = () => call('request_permission');
export const permissionState = () => call('permission_state');
export const checkPermissions = () => call('check_permissions');

// Shows one notification; resolves with its id. `options`: { title, body?, icon?, id?,
// actionTypeId?, channelId?, silent?, ... } (other members are kept and handed back with it).
export const sendNotification = (options) =>
  call('notify', { options: typeof options === 'string' ? { title: options } : options });
export const show = (options) => call('show', { options });
// Shows several; resolves with their ids in order.
export const batch = (notifications) => call('batch', { notifications });

// Closes notifications this page showed, by id (or as `active()` lists them).
export const cancel = (notifications) => call('cancel', { notifications });
export const removeActive = (notifications) => call('remove_active', { notifications });
export const active = () => call('get_active');
// Always empty: nothing is scheduled on this platform.
export const pending = () => call('get_pending');

// types: [{ id, actions: [{ id, title }] }]; a notification names its type by `actionTypeId`.
export const registerActionTypes = (types) => call('register_action_types', { types });

// Calls `handler(message)` for every action chosen on, and every dismissal of, a notification
// this program showed: { type: "action", actionId, notification } or
// { type: "dismissed", notification }. A click on the notification itself is the action
// "default". The listener lasts as long as the page.
export async function onNotificationEvent(handler) {
  const channel = new Channel();
  channel.onmessage = handler;
  await call('register_listener', { handler: channel });
  return channel;
}

// Channels: named settings for groups of notifications, kept across starts.
// channel: { id, name, description?, importance?, sound? (null: silent), ... }
export const createChannel = (channel) => call('create_channel', { channel });
export const removeChannel = (id) => call('delete_channel', { id });
export const channels = () => call('list_channels');
