// Times when the whole machine stood still. A thread of its own sleeps 10 ms at a time
// and, whenever one sleep took far longer, reports the stretch in which nothing here ran.
// A busy machine wakes a sleeper within milliseconds; a stretch of half a second or more
// means every process was held up (a paused virtual machine, a stalled host), players and
// zarnex-cli alike. The judge does not count such a stretch against the stream.
import { Worker } from 'node:worker_threads';

const kStepMs = 10;
const kReportMs = 100; // a sleep this much longer than asked is a hold-up

const kWatcher = `
const { parentPort, workerData } = require('node:worker_threads');
let last = performance.timeOrigin + performance.now();
for (;;) {
  if (Atomics.wait(workerData.stop, 0, 0, ${kStepMs}) !== 'timed-out') break;
  const now = performance.timeOrigin + performance.now();
  if (now - last > ${kStepMs + kReportMs}) parentPort.postMessage({ from: last + ${kStepMs}, to: now });
  last = now;
}
`;

// Starts the watch. holdups: [{from, to}] in this process's performance.now() time,
// growing while the watch runs; stop() ends it.
export function watchHoldups() {
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const holdups = [];
  const worker = new Worker(kWatcher, { eval: true, workerData: { stop } });
  worker.on('message', (h) => holdups.push({ from: h.from - performance.timeOrigin, to: h.to - performance.timeOrigin }));
  worker.unref();
  return {
    holdups,
    stop() {
      Atomics.store(stop, 0, 1);
      Atomics.notify(stop, 0);
    },
  };
}
