// mpv (Debian's) with null outputs that still play on the clock. Every frame that enters
// its filters is reported by the showinfo/ashowinfo filters in its log with its time
// stamp; mpv takes video frames only a few ahead of showing them, and with its audio
// buffers made small audio too, so the time a line arrives is about the time the frame
// is played. Its HLS demuxer is ffmpeg's.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Child, now, sleep } from '../lib/proc.mjs';
import { newTimeline } from '../lib/timeline.mjs';

export const name = 'mpv';
export const bursty = false;

export function version() {
  return execFileSync('mpv', ['--no-config', '--version'], { encoding: 'utf8' }).split('\n')[0];
}

const kVideoFrame = /^\[ffmpeg\] Parsed_showinfo_\d+: n:\s*\d+ pts:\s*-?\d+ pts_time:(-?[\d.]+)/;
const kAudioFrame = /^\[ffmpeg\] Parsed_ashowinfo_\d+: n:\s*\d+ pts:\s*-?\d+ pts_time:(-?[\d.]+)/;
// "[module] text" with the level in front for warnings and errors (--msg-level).
const kLogLine = /^\[([\w/-]+)\] (.*)$/;

export async function play(url, { until, work, label = 'mpv' }) {
  const timeline = newTimeline(name);
  const log = fs.createWriteStream(path.join(work, `${label}.log`));
  const onLine = (line, at) => {
    let m = kVideoFrame.exec(line);
    if (m) return void timeline.video.push({ at, pts: Number(m[1]) });
    m = kAudioFrame.exec(line);
    if (m) return void timeline.audio.push({ at, pts: Number(m[1]) });
    if (/Parsed_a?showinfo/.test(line)) return;
    log.write(`${(at / 1000).toFixed(3)} ${line}\n`);
    const opening = /Opening '([^']+)' for reading/.exec(line);
    if (opening) return void timeline.requests.push({ at, url: opening[1] });
    if (/segments ahead|expired from playlist|Enter buffering|End buffering/.test(line)) {
      timeline.notes.push({ at, text: line });
    }
    m = kLogLine.exec(line);
    if (!m) return;
    const [, source, text] = m;
    if (/\berror\b|\bfailed\b/i.test(text) && !/^ffmpeg\/demuxer$/.test(source)) timeline.errors.push({ at, source, text });
    else if (/\bwarning\b|invalid|corrupt/i.test(text)) timeline.warnings.push({ at, source, text });
  };

  const mpv = new Child(
    'mpv',
    [
      'mpv',
      ...['--no-config', '--no-input-terminal', '--no-msg-color', '--term-status-msg=', '--vo=null', '--ao=null'],
      ...['--vf=lavfi=[showinfo]', '--af=lavfi=[ashowinfo]', '--msg-level=all=info,ffmpeg=v'],
      // Small audio buffers: the filters then see audio about when it is played.
      ...['--audio-buffer=0.05', '--ao-null-buffer=0.05'],
      url,
    ],
    { onErr: onLine, onOut: onLine, keep: false },
  );
  timeline.startedAt = now();
  const how = await Promise.race([mpv.exited.then(() => null), until]);
  timeline.stoppedAt = now();
  timeline.endedByItself = how === null;
  if (how) mpv.kill(how);
  timeline.exit = (await mpv.waitExit(5000)) ?? (await mpv.stop(1000));
  if (timeline.endedByItself) timeline.notes.push({ at: timeline.stoppedAt, text: `mpv ended by itself: ${JSON.stringify(timeline.exit)}` });
  await sleep(10);
  log.end();
  return timeline;
}
