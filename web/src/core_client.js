// The page's side of the worker that runs the core: one request per message,
// answered by a message with the same id; a run also sends its console output
// as it comes.
export { kVeldrinPrompt, kVeldrinQuit } from 'veldrin:core-constants';

const worker = new Worker('dist/worker.js');
let nextId = 1;
const pending = new Map();
let workerReady;
let lspListener = null;

// Settles once the core is loaded and takes requests.
export const ready = new Promise((resolve) => {
  workerReady = resolve;
});

worker.onmessage = (event) => {
  const message = event.data;
  if (message.ready) {
    workerReady();
    return;
  }
  if (message.lsp) {
    lspListener?.(message.lsp, message.coreTime);
    return;
  }
  const request = pending.get(message.id);
  if (!request) return;
  if (message.partial) {
    request.onPartial?.(message);
    return;
  }
  pending.delete(message.id);
  if (message.error) request.reject(new Error(message.error));
  else request.resolve(message);
};

// Sends one request; resolves to its reply. `onPartial` sees the output that
// a run sends before its reply.
export function ask(message, onPartial) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onPartial });
    worker.postMessage({ ...message, id });
  });
}

// Asks the run under way to stop before its next instruction.
export function requestStop() {
  worker.postMessage({ op: 'stop' });
}

// Sends messages of the language server protocol to the server in the core;
// `listener` sees each batch of the messages it sends back, with the time
// the core took over them.
export function lspPost(messages) {
  worker.postMessage({ op: 'lsp', messages });
}
export function onLspMessages(listener) {
  lspListener = listener;
}
