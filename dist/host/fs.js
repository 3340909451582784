// The host's file service for the page. Paths are absolute, or relative to a base folder named
// by `options.baseDir` (one of `BaseDirectory`). The host lets the page reach only its cache
// folder and what lies below it ("$APPCACHE/**"); other paths fail with "forbidden path: ".
import { Channel, invoke } from './core.js';

export const BaseDirectory = Object.freeze({
  AppCache: '$APPCACHE', AppConfig: '$APPCONFIG', AppData: '$APPDATA', AppLocalData: '$APPLOCALDATA',
  AppLog: '$APPLOG', Audio: '$AUDIO', Cache: '$CACHE', Config: '$CONFIG', Data: '$DATA',
  Desktop: '$DESKTOP', Document: '$DOCUMENT', Download: '$DOWNLOAD', Exe: '$EXE', Font: '$FONT',
  Home: '$HOME', LocalData: '$LOCALDATA', Log: '$LOG', Picture: '$PICTURE', Public: '$PUBLIC',
  Resource: '$RESOURCE', Runtime: '$RUNTIME', Temp: '$TEMP', Template: '$TEMPLATE', Video: '$VIDEO',
});

// The bridge carries bytes as bytes; a string goes as its UTF-8.
const bytesOf = (data) => (typeof data === 'string' ? new TextEncoder().encode(data) : data);

const call = (command, args) => invoke(`plugin:fs|${command}`, args);

export const exists = (path, options = {}) => call('exists', { path, options });

// options: { baseDir, recursive, mode }
export const mkdir = (path, options = {}) => call('mkdir', { path, options });

// Entries: { name, isDirectory, isFile, isSymlink }, sorted by name.
export const readDir = (path, options = {}) => call('read_dir', { path, options });

// The bytes come on a channel as one ArrayBuffer, not as base64 text.
export const readFile = async (path, options = {}) => {
  let bytes = new ArrayBuffer(0);
  let closed;
  const done = new Promise((resolve) => { closed = resolve; });
  const onData = new Channel((data) => { if (data instanceof ArrayBuffer) bytes = data; });
  onData.onclose = closed;
  await call('read_file', { path, options, onData });
  await done;
  return new Uint8Array(bytes);
};

export const readTextFile = (path, options = {}) => call('read_text_file', { path, options });

// An async iterator over the file's lines (without their line ends).
export const readTextFileLines = async (path, options = {}) => {
  const rid = await call('read_text_file_lines', { path, options });
  return {
    [Symbol.asyncIterator]() { return this; },
    async next() {
      const line = await call('read_text_file_lines_next', { rid });
      return line === null ? { done: true, value: undefined } : { done: false, value: line };
    },
  };
};

// Writes the whole file at once: the old content stays until the new one is complete. Missing
// folders are not created. data: Uint8Array, ArrayBuffer or string (written as UTF-8).
// options: { baseDir, create (default true), mode }
export const writeFile = (path, data, options = {}) => call('write_file', { path, data: bytesOf(data), options });

export const writeTextFile = writeFile;

// An open file. The host closes it when the page goes away.
export class FileHandle {
  constructor(rid) { this.rid = rid; }
  // Resolves to the number of bytes written.
  write(data) { return call('write', { rid: this.rid, data: bytesOf(data) }); }
}

// options: { baseDir, read, write, append, truncate, create, createNew, mode }; with no access
// named the file opens for reading.
export const open = async (path, options = {}) => new FileHandle(await call('open', { path, options }));
