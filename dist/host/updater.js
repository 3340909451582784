// The application updater through the host: check for a newer version, download it with
// progress; the host verifies the package's signature before it does anything with it.
import { invoke, Channel } from './core.js';

// Calls the command with a progress channel and resolves once both the command has answered
// and the channel has delivered its last event: the answer can overtake the last events.
function withProgress(cmd, args, onEvent) {
  return new Promise((resolve, reject) => {
    const channel = new Channel();
    let drained = false;
    let answer = null;
    const end = () => {
      if (drained && answer) answer();
    };
    channel.onmessage = (event) => onEvent?.(event);
    channel.onclose = () => {
      drained = true;
      end();
    };
    invoke(cmd, { ...args, onEvent: channel }).then(
      (value) => {
        answer = () => resolve(value);
        end();
      },
      (error) => {
        answer = () => reject(error);
        end();
      },
    );
  });
}

export class Update {
  constructor(answer) {
    this.id = answer.id;
    this.version = answer.version;
    this.currentVersion = answer.currentVersion;
    this.notes = answer.notes;
    this.date = answer.date;
  }

  // onEvent receives { event: 'Started', data: { contentLength } }, then
  // { event: 'Progress', data: { chunkLength } } per chunk, and { event: 'Finished' } once the
  // package is downloaded and its signature verified.
  download(onEvent, options = {}) {
    return withProgress('plugin:updater|download', {
      id: this.id,
      headers: options.headers ? Object.entries(options.headers) : null,
      timeout: options.timeout ?? null,
    }, onEvent);
  }

  // On Linux both reject with a text saying that the verified package must be installed with
  // the system's package manager.
  install() {
    return invoke('plugin:updater|install', { id: this.id });
  }

  downloadAndInstall(onEvent, options = {}) {
    return withProgress('plugin:updater|download_and_install', {
      id: this.id,
      headers: options.headers ? Object.entries(options.headers) : null,
      timeout: options.timeout ?? null,
    }, onEvent);
  }
}

// Resolves to an Update, or to null when there is none (the server answered 204, or offers a
// version that is not newer than this program's).
export async function check(options = {}) {
  const answer = await invoke('plugin:updater|check', {
    headers: options.headers ? Object.entries(options.headers) : null,
    timeout: options.timeout ?? null,
  });
  return answer ? new Update(answer) : null;
}
