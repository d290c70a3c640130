// Where the live stream comes from: zarnex-boxsim + zarnex-cli logged in to it (the real
// thing), or a stand-in (ffmpeg writing a live HLS stream, served by a small static
// server) to check the players and the judges apart from our own server.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { Child, now, sleep } from './proc.mjs';

const kSerial = 'qzG0012345';
// Not the box's default password, so that a client that ignores the setting fails.
const kPassword = 'pl4yers-e2e';

function logTo(file, child) {
  const stream = fs.createWriteStream(file);
  const write = (tag) => (line, at) => stream.write(`${(at / 1000).toFixed(3)} ${tag} ${line}\n`);
  return { out: write('out'), err: write('err'), close: () => stream.end() };
}

// True when dir holds no entry (a missing directory counts as empty).
export function dirEntries(dir) {
  try {
    return fs.readdirSync(dir);
  } catch {
    return [];
  }
}

// zarnex-boxsim on ephemeral loopback ports and zarnex-cli logged in to it, its HTTP
// server on httpPort, its session directory under work/.
export class BoxSession {
  // playlist: 'live-edge' (the one-entry playlist) or 'standard' (the sliding window).
  constructor({ cli, boxsim, media, work, fps = 30, httpPort = 8080, boxArgs = [], playlist = 'live-edge' }) {
    Object.assign(this, { cliPath: cli, boxsimPath: boxsim, media, work, fps, httpPort, boxArgs, playlist });
    this.dir = path.join(work, 'session');
    this.plays = []; // {at, url} for every "play" line
    // When the segmenter began each segment file (the one before it is then complete):
    // segment number -> time. The live edge moves on by these.
    this.segmentStarts = new Map();
  }

  describe() {
    return `zarnex-boxsim --fps ${this.fps} + zarnex-cli --http-port ${this.httpPort}`;
  }

  async start({ playTimeoutMs = 40000 } = {}) {
    fs.mkdirSync(this.dir, { recursive: true });
    const passwordFile = path.join(this.work, 'box-password');
    fs.writeFileSync(passwordFile, kPassword + '\n', { mode: 0o600 });

    const boxLog = logTo(path.join(this.work, 'boxsim.log'));
    this.box = new Child(
      'zarnex-boxsim',
      [
        this.boxsimPath,
        ...['--rtsp-port', '0', '--cmd-port', '0', '--av-port', '0', '--lan-port', '0'],
        ...['--password-file', passwordFile, '--sn', kSerial, '--fps', String(this.fps)],
        ...['--media-dir', this.media, '--exit-on-eof'],
        ...this.boxArgs,
      ],
      { onOut: boxLog.out, onErr: boxLog.err },
    );
    this.box.exited.then(boxLog.close);
    const ready = await this.box.waitForLine((l) => l.startsWith('READY '), 10000);
    if (!ready) throw new Error(`zarnex-boxsim did not get ready:\n${this.box.errText()}`);
    const rtsp = /\brtsp=(\d+)/.exec(ready.line)[1];

    const cliLog = logTo(path.join(this.work, 'cli.log'));
    this.startedAt = now();
    this.cli = new Child(
      'zarnex-cli',
      [
        this.cliPath,
        ...['login', '--sn', kSerial, '--password-stdin', '--direct', `127.0.0.1:${rtsp}`],
        ...['--http-port', String(this.httpPort), '--dir', this.dir, '-v'],
      ],
      {
        onOut: (line, at) => {
          cliLog.out(line, at);
          // The one-entry playlist (play-live-edge) unless the standard one is asked for.
          const play = (this.playlist === 'standard' ? /^play (\S+)/ : /^play-live-edge (\S+)/).exec(line);
          if (play) this.plays.push({ at, url: play[1] });
          const writing = /^Writing to file .*lumivexa(\d+)\.ts$/.exec(line);
          if (writing) this.segmentStarts.set(Number(writing[1]), at);
        },
        onErr: cliLog.err,
      },
    );
    this.cli.exited.then(cliLog.close);
    this.cli.writeLine(kPassword);
    return this.waitForPlay(0, playTimeoutMs);
  }

  // The n-th "play <URL>" line (from 0): {at, url}. Throws after timeoutMs.
  async waitForPlay(n, timeoutMs) {
    const deadline = now() + timeoutMs;
    while (this.plays.length <= n) {
      if (this.cli.exit) throw new Error(`zarnex-cli ended (${JSON.stringify(this.cli.exit)}) before "play"`);
      if (now() >= deadline) {
        const codes = this.cli.out.map((l) => l.line).filter((l) => /^0x/.test(l));
        throw new Error(
          `zarnex-cli printed no "play <URL>" line within ${timeoutMs} ms` +
            ` (codes so far: ${codes.join(', ') || 'none'}); see ${this.work}/cli.log`,
        );
      }
      await sleep(50);
    }
    return this.plays[n];
  }

  // Sends a control command to zarnex-cli; returns the time it was sent.
  async command(text) {
    this.cli.writeLine(text);
    return now();
  }

  // zarnex-cli's complaint about a command starting with `word`, if it made one.
  refused(word) {
    return this.cli.err.find((l) => l.line.includes(`unknown command: ${word}`))?.line ?? null;
  }

  // Lines zarnex-cli printed on stdout since `since` (ms), for the report.
  codesSince(since) {
    return this.cli.out.filter((l) => l.at >= since && /^0x/.test(l.line)).map((l) => l.line);
  }

  // "quit" to zarnex-cli; then the box. Returns {cliExit, leftInDir}.
  async quit() {
    let cliExit = null;
    if (this.cli) {
      this.cli.writeLine('quit');
      cliExit = await this.cli.waitExit(15000);
      if (!cliExit) {
        await this.cli.stop();
        cliExit = { code: null, signal: 'timeout' };
      }
    }
    if (this.box) {
      this.box.writeLine('quit');
      if (!(await this.box.waitExit(5000))) await this.box.stop();
    }
    return { cliExit, leftInDir: dirEntries(this.dir) };
  }

  async abort() {
    await Promise.all([this.cli?.stop(1000), this.box?.stop(1000)]);
  }
}

// ffmpeg encoding a test picture and tone into a live HLS stream in real time (2 s
// segments lumivexa10000.ts, ...), served over HTTP/1.1 with keep-alive by node.
// announce 'list': the playlist of the last five segments, as ffmpeg writes it.
// announce 'one': our server's way, one segment per playlist request: the first names
// 10000, the next ones 10003, 10004, ..., each held until that segment is complete.
export class StandinSession {
  constructor({ media, work, fps = 30, httpPort = 0, announce = 'list' }) {
    Object.assign(this, { media, work, fps, httpPort, announce });
    this.dir = path.join(work, 'session');
    this.plays = [];
    this.next = null; // the next segment to announce (announce 'one')
  }

  describe() {
    return this.announce === 'one'
      ? 'stand-in: ffmpeg -f hls + node server announcing 10000, then 10003, 10004, ... one per request'
      : 'stand-in: ffmpeg -f hls (2 s segments, list of 5) + node static server';
  }

  // The segments ffmpeg has finished, from its own playlist.
  finished() {
    try {
      const text = fs.readFileSync(path.join(this.dir, 'live.m3u8'), 'utf8');
      return [...text.matchAll(/lumivexa(\d+)\.ts/g)].map((m) => Number(m[1]));
    } catch {
      return [];
    }
  }

  async playlist(base) {
    if (this.announce === 'list') return fs.readFileSync(path.join(this.dir, 'live.m3u8'), 'utf8');
    let n = 10000;
    if (this.next === null) this.next = 10003;
    else {
      n = this.next++;
      while (!this.finished().includes(n)) await sleep(20);
    }
    return `#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:${n}\n#EXTINF:2,\n${base}lumivexa${n}.ts\n`;
  }

  async start({ playTimeoutMs = 20000 } = {}) {
    fs.mkdirSync(this.dir, { recursive: true });
    let base;
    this.server = http.createServer(async (req, res) => {
      const name = path.basename(decodeURIComponent(new URL(req.url, 'http://x').pathname));
      if (name === 'index.m3u8') {
        const text = await this.playlist(base);
        res.writeHead(200, { 'Content-Type': 'application/vnd.apple.mpegurl', 'Content-Length': Buffer.byteLength(text) }).end(text);
        return;
      }
      fs.readFile(path.join(this.dir, name), (err, data) => {
        if (err) {
          res.writeHead(404).end();
          return;
        }
        const type = name.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : 'video/mp2t';
        res.writeHead(200, { 'Content-Type': type, 'Content-Length': data.length }).end(data);
      });
    });
    await new Promise((resolve) => this.server.listen(this.httpPort, '127.0.0.1', resolve));
    const port = this.server.address().port;
    base = `http://127.0.0.1:${port}/`;
    fs.writeFileSync(
      path.join(this.dir, 'index2.m3u8'),
      `#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=128000\n${base}index.m3u8\n`,
    );
    const rate = this.fps === 25 ? '25' : '30000/1001';
    const gop = this.fps === 25 ? '25' : '30';
    const log = logTo(path.join(this.work, 'standin.log'));
    this.startedAt = now();
    this.ffmpeg = new Child(
      'ffmpeg (stand-in)',
      [
        'ffmpeg',
        ...['-nostdin', '-hide_banner', '-loglevel', 'warning'],
        ...['-re', '-f', 'lavfi', '-i', `testsrc2=size=352x288:rate=${rate}`],
        ...['-re', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=32000'],
        ...['-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-g', gop, '-pix_fmt', 'yuv420p'],
        ...['-c:a', 'aac', '-ac', '2', '-b:a', '96k'],
        ...['-f', 'hls', '-hls_time', '2', '-hls_list_size', '5', '-hls_flags', 'delete_segments'],
        ...['-start_number', '10000', '-hls_base_url', base],
        ...['-hls_segment_filename', path.join(this.dir, 'lumivexa%d.ts'), path.join(this.dir, 'live.m3u8')],
      ],
      { onOut: log.out, onErr: log.err },
    );
    this.ffmpeg.exited.then(log.close);
    const deadline = now() + playTimeoutMs;
    while (!this.finished().length) {
      if (this.ffmpeg.exit || now() >= deadline) throw new Error(`the stand-in did not start:\n${this.ffmpeg.errText()}`);
      await sleep(50);
    }
    this.plays.push({ at: now(), url: `${base}index2.m3u8` });
    return this.plays[0];
  }

  async command() {
    return null; // the stand-in takes no commands
  }

  async waitForPlay(n) {
    if (n >= this.plays.length) throw new Error('the stand-in has no restart');
    return this.plays[n];
  }

  codesSince() {
    return [];
  }

  async quit() {
    await this.ffmpeg?.stop();
    const closed = new Promise((resolve) => this.server.close(resolve));
    this.server.closeAllConnections();
    await closed;
    fs.rmSync(this.dir, { recursive: true, force: true });
    return { cliExit: { code: 0 }, leftInDir: [] };
  }

  async abort() {
    await this.quit().catch(() => {});
  }
}
