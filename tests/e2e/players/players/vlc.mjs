// VLC 3.0 (Debian's), headless. Its YUV video output writes every
// picture, when VLC's clock shows it, as a YUV4MPEG2 frame into a FIFO we read: the time
// a frame arrives is the time it was shown (as GStreamer's sink reports). Those frames
// carry no time stamp, so a picture's stream time is its place in the sequence of
// pictures VLC displayed and lost (lost pictures are those its clock skipped); a small
// Lua interface (vlc-report.lua) prints those counters every 100 ms. Audio goes to the
// null output; VLC keeps it on the same clock. Its HLS demuxer is its own (adaptive).
//
// VLC's clock smooths out the arrival jitter of what it plays (--clock-jitter, 5000 ms by
// default). On a live HLS stream, which arrives a segment at a time, that smoothing makes
// VLC 3.0 rebuffer for 260-300 ms a few times a minute (on ffmpeg's own live stream 750 ms
// every segment), whatever the stream's clock references say; with it off, VLC plays our
// stream without a stall or a lost picture. So the suite judges the stream with the
// smoothing off; ZARNEX_VLC_CLOCK_JITTER=default runs VLC as it comes (bench/players).
//
// VLC will not run as root: when we are root it runs in a user namespace of its own as
// "nobody", mapped onto our own user, so it holds no privilege and the HTTP server still
// sees a client of its own user.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { Child, now, sleep } from '../lib/proc.mjs';
import { newTimeline } from '../lib/timeline.mjs';

export const name = 'vlc';
export const bursty = false;

const kNobody = '65534';
const asUnprivileged = (argv) => (process.getuid() === 0 ? ['unshare', '--user', `--map-user=${kNobody}`, `--map-group=${kNobody}`, '--', ...argv] : argv);

export function version() {
  const [program, ...args] = asUnprivileged(['vlc', '--version']);
  return execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split('\n')[0];
}

function clockJitter() {
  const value = process.env.ZARNEX_VLC_CLOCK_JITTER ?? '0';
  if (value === 'default') return [];
  if (!/^\d+$/.test(value)) throw new Error(`ZARNEX_VLC_CLOCK_JITTER must be a number of ms or "default", not ${JSON.stringify(value)}`);
  return [`--clock-jitter=${value}`];
}

const kReport = /^zarnex-vlc (\d+) (\d+) (\d+) (\d+)$/;
// "[0000…] module kind level: text" (VLC) or "[h264 @ 0x…] text" (its decoders).
const kLogLine = /^\[[0-9a-f]+\] (?:\[[^\]]*\] )?(.*?) (error|warning|debug): (.*)$/;
const kDecoderLine = /^\[(h264|aac) @ 0x[0-9a-f]+\] (.*)$/;
// Before the first picture is shown the decoder runs ahead of the video output that is
// still opening: these lines say it had no picture to decode into, not that the stream
// is broken.
const kNoPictureYet = /get_buffer\(\) failed|decode_slice_header error|no frame!/;
// VLC tries hardware decoding first; on a machine without it the video output refuses
// those formats and VLC goes on in software.
const kNoHardware = /adapt decoder format|video converter|recursion|create video output/;
// When a clock reference comes too late (a busy machine), VLC resets its clock; a frame
// decoded in that moment has no time to be converted to: these lines are about VLC's clock,
// not about the stream (its decoders' own complaints come as "[h264 @ …]" or "[aac @ …]").
const kClockReset = /Timestamp conversion failed for \d+: no reference clock|Could not convert timestamp \d+ for /;

// Reads YUV4MPEG2 streams (one after another: VLC starts a new one when it opens its
// video output again) and calls onFrame(arrivalMs) for each frame.
function y4mReader(onFrame) {
  let buf = Buffer.alloc(0);
  let frameBytes = null;
  return (chunk) => {
    const at = now();
    buf = buf.length ? Buffer.concat([buf, chunk]) : chunk;
    for (;;) {
      const eol = buf.indexOf(0x0a);
      if (eol < 0) return;
      const head = buf.toString('latin1', 0, eol);
      if (head.startsWith('YUV4MPEG2 ')) {
        const w = Number(/ W(\d+)/.exec(head)?.[1]);
        const h = Number(/ H(\d+)/.exec(head)?.[1]);
        frameBytes = w * h + 2 * Math.ceil(w / 2) * Math.ceil(h / 2); // 4:2:0
        buf = buf.subarray(eol + 1);
      } else if (head.startsWith('FRAME') && frameBytes) {
        if (buf.length < eol + 1 + frameBytes) return;
        buf = buf.subarray(eol + 1 + frameBytes);
        onFrame(at);
      } else {
        throw new Error(`not a YUV4MPEG2 stream: ${JSON.stringify(head.slice(0, 40))}`);
      }
    }
  };
}

export async function play(url, { until, work, label = 'vlc', fps = 30 }) {
  const timeline = newTimeline(name);
  // What VLC shows carries no time stamps of both streams: no drift to measure.
  timeline.drift = null;
  const frameS = fps === 25 ? 1 / 25 : 1001 / 30000;
  const home = path.join(work, `${label}-home`);
  fs.rmSync(home, { recursive: true, force: true });
  const intf = path.join(home, 'data', 'vlc', 'lua', 'intf');
  fs.mkdirSync(intf, { recursive: true });
  fs.copyFileSync(new URL('./vlc-report.lua', import.meta.url), path.join(intf, 'zarnex_report.lua'));
  // The FIFO is held open for reading and writing, so that opening it never blocks and
  // VLC closing it is no end.
  const fifo = path.join(home, 'pictures.y4m');
  execFileSync('mkfifo', [fifo]);
  const pictures = new net.Socket({ fd: fs.openSync(fifo, fs.constants.O_RDWR | fs.constants.O_NONBLOCK), readable: true, writable: false });
  let shown = 0;
  let lost = 0;
  pictures.on('data', y4mReader((at) => {
    timeline.positions.push({ at, pts: (shown + lost) * frameS, paused: false });
    shown++;
  }));

  const log = fs.createWriteStream(path.join(work, `${label}.log`));
  const onOut = (line, at) => {
    log.write(`${(at / 1000).toFixed(3)} ${line}\n`);
    const m = kReport.exec(line);
    if (!m) return;
    const [displayed, lostPictures] = m.slice(1).map(Number);
    lost = lostPictures;
    timeline.quality.push({ at, decoded: displayed + lostPictures, dropped: lostPictures });
  };
  const onErr = (line, at) => {
    log.write(`${(at / 1000).toFixed(3)} ${line}\n`);
    let m = kDecoderLine.exec(line);
    if (m) {
      const [, source, text] = m;
      // The same lines come when VLC is told to stop: its video output closes first.
      const noPicture = !shown || (timeline.stoppedAt !== undefined && at >= timeline.stoppedAt);
      if (noPicture && kNoPictureYet.test(text)) return void timeline.warnings.push({ at, source, text });
      return void timeline.errors.push({ at, source, text });
    }
    m = kLogLine.exec(line);
    if (!m) return;
    const [, source, level, text] = m;
    if (/adaptive|http/.test(source) && /https?:\/\//.test(text)) timeline.requests.push({ at, url: /https?:\/\/\S+/.exec(text)[0] });
    if (/Changing stream format|pts_delay increased/.test(text)) timeline.notes.push({ at, text: `${source}: ${text}` });
    if (/interface|dbus|globalhotkeys/.test(source) || /interface/.test(text)) return; // no desktop here
    if (!shown && kNoHardware.test(text)) return void timeline.warnings.push({ at, source, text });
    if (kClockReset.test(text)) return void timeline.warnings.push({ at, source, text });
    if (level === 'error' && /decoder|packetizer|demux|access|adaptive/.test(source)) timeline.errors.push({ at, source, text });
    else if (level !== 'debug') timeline.warnings.push({ at, source, text });
  };

  const vlc = new Child(
    'vlc',
    asUnprivileged([
      'vlc',
      ...['--intf', 'luaintf', '--lua-intf', 'zarnex_report', '--no-dbus', '--stats', '--no-loop'],
      ...['--vout', 'yuv', '--yuv-yuv4mpeg2', '--yuv-file', fifo, '--aout', 'adummy'],
      ...clockJitter(),
      url,
    ]),
    {
      onOut,
      onErr,
      keep: false,
      env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache'), DISPLAY: '' },
    },
  );
  timeline.startedAt = now();
  const how = await Promise.race([vlc.exited.then(() => null), until]);
  timeline.stoppedAt = now();
  timeline.endedByItself = how === null;
  if (how) vlc.kill(how);
  timeline.exit = (await vlc.waitExit(5000)) ?? (await vlc.stop(1000));
  if (timeline.endedByItself) timeline.notes.push({ at: timeline.stoppedAt, text: `vlc ended by itself: ${JSON.stringify(timeline.exit)}` });
  pictures.destroy();
  await sleep(10);
  log.end();
  return timeline;
}
