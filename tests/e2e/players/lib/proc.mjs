// Child processes whose output lines are kept with the time they arrived, and waits on
// those lines.
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';

// Milliseconds on one monotonic clock, shared by every timeline of a run.
export const now = () => performance.now();

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Splits a stream into lines (LF or CR LF; a CR alone also ends a line, as progress
// output uses it) and calls onLine(text, arrivalMs) for each.
export function readLines(stream, onLine) {
  let rest = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    const at = now();
    rest += chunk;
    const parts = rest.split(/\r\n|\n|\r/);
    rest = parts.pop();
    for (const line of parts) onLine(line, at);
  });
  stream.on('end', () => {
    if (rest) onLine(rest, now());
    rest = '';
  });
}

export class Child {
  // name: label for diagnostics; argv: [program, ...args]; options: spawn options plus
  // onOut/onErr(line, ms) callbacks and keep (false: do not keep lines).
  constructor(name, argv, options = {}) {
    const { onOut, onErr, keep = true, ...spawnOptions } = options;
    this.name = name;
    this.argv = argv;
    this.out = [];
    this.err = [];
    this.waiters = [];
    this.exit = null;
    this.proc = spawn(argv[0], argv.slice(1), { stdio: ['pipe', 'pipe', 'pipe'], ...spawnOptions });
    this.exited = new Promise((resolve) => {
      this.proc.on('error', (error) => {
        this.exit = { code: null, signal: null, error: String(error) };
        resolve(this.exit);
        this.#wake();
      });
      this.proc.on('close', (code, signal) => {
        if (!this.exit) this.exit = { code, signal };
        resolve(this.exit);
        this.#wake();
      });
    });
    this.proc.stdin.on('error', () => {});
    readLines(this.proc.stdout, (line, at) => {
      if (keep) this.out.push({ at, line });
      onOut?.(line, at);
      this.#wake();
    });
    readLines(this.proc.stderr, (line, at) => {
      if (keep) this.err.push({ at, line });
      onErr?.(line, at);
      this.#wake();
    });
  }

  get pid() {
    return this.proc.pid;
  }

  writeLine(text) {
    if (!this.exit && this.proc.stdin.writable) this.proc.stdin.write(text + '\n');
  }

  // The first stdout line (at or after index `from`) that matches, as {at, line, index},
  // or null after timeoutMs or when the process has ended.
  async waitForLine(match, timeoutMs, from = 0) {
    const deadline = now() + timeoutMs;
    for (;;) {
      for (let i = from; i < this.out.length; i++) {
        if (match(this.out[i].line)) return { ...this.out[i], index: i };
      }
      if (this.exit || now() >= deadline) return null;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, Math.max(1, deadline - now()));
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  // Waits for the end; null after timeoutMs.
  async waitExit(timeoutMs) {
    const timer = new Promise((resolve) => setTimeout(() => resolve(null), timeoutMs));
    return Promise.race([this.exited, timer]);
  }

  kill(signal = 'SIGTERM') {
    if (!this.exit) this.proc.kill(signal);
  }

  // Ends the process: SIGTERM, then SIGKILL after graceMs.
  async stop(graceMs = 3000) {
    if (this.exit) return this.exit;
    this.kill('SIGTERM');
    const done = await this.waitExit(graceMs);
    if (done) return done;
    this.kill('SIGKILL');
    return this.exited;
  }

  outText() {
    return this.out.map((l) => l.line).join('\n');
  }
  errText() {
    return this.err.map((l) => l.line).join('\n');
  }

  #wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }
}
