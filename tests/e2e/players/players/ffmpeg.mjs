// ffmpeg's HLS demuxer (the one mpv and most Linux players use) decoding the stream into
// the null muxer. Every decoded frame is reported by the showinfo/ashowinfo filters on
// stderr with its original time stamp (-copyts); the time a line arrives is the time
// the frame was decoded. ffmpeg reads as fast as the server lets it, so frames come in
// bursts of one segment; the judge plays them out against the wall clock.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Child, now, sleep } from '../lib/proc.mjs';
import { newTimeline } from '../lib/timeline.mjs';

export const name = 'ffmpeg';
// Frames come in bursts, not in real time: the judge plays them out with a model player.
export const bursty = true;

export function version() {
  return execFileSync('ffmpeg', ['-version'], { encoding: 'utf8' }).split('\n')[0];
}

const kVideoFrame = /^\[Parsed_showinfo_\d+ @ [^\]]+\] \[info\] n:\s*\d+ pts:\s*-?\d+ pts_time:(-?[\d.]+)/;
const kAudioFrame = /^\[Parsed_ashowinfo_\d+ @ [^\]]+\] \[info\] n:\s*\d+ pts:\s*-?\d+ pts_time:(-?[\d.]+)/;
// "[source @ 0x..] [level] text" or "[level] text".
const kLogLine = /^(?:\[([\w-]+) @ [^\]]+\] )?\[(trace|debug|verbose|info|warning|error|fatal|panic)\] (.*)$/;
const kDecoders = new Set(['h264', 'aac']);

// Plays url until `until` (a promise of the signal to end ffmpeg with: SIGTERM for a
// normal end, SIGKILL to break off a transfer) or until ffmpeg ends. Returns the timeline.
export async function play(url, { until, work, label = 'ffmpeg' }) {
  const timeline = newTimeline(name);
  const log = fs.createWriteStream(path.join(work, `${label}.log`));
  const onLine = (line, at) => {
    log.write(`${(at / 1000).toFixed(3)} ${line}\n`);
    let m = kVideoFrame.exec(line);
    if (m) return void timeline.video.push({ at, pts: Number(m[1]) });
    m = kAudioFrame.exec(line);
    if (m) return void timeline.audio.push({ at, pts: Number(m[1]) });
    m = kLogLine.exec(line);
    if (!m) return;
    const [, source = 'ffmpeg', level, text] = m;
    if (source.startsWith('Parsed_')) return;
    const opening = /^Opening '([^']+)' for reading/.exec(text);
    if (opening) return void timeline.requests.push({ at, url: opening[1] });
    if (/segments ahead|expired from playlist/.test(text)) timeline.notes.push({ at, text: `${source}: ${text}` });
    if (level === 'warning' || level === 'error' || level === 'fatal' || level === 'panic') {
      const entry = { at, source, text };
      if (kDecoders.has(source) || level === 'fatal' || level === 'panic') timeline.errors.push(entry);
      else timeline.warnings.push(entry);
    }
  };

  const ffmpeg = new Child(
    'ffmpeg',
    [
      'ffmpeg',
      ...['-nostdin', '-hide_banner', '-nostats', '-loglevel', 'level+info', '-copyts'],
      ...['-i', url, '-map', '0:v:0', '-map', '0:a:0', '-vf', 'showinfo', '-af', 'ashowinfo', '-f', 'null', '-'],
    ],
    { onErr: onLine, onOut: onLine, keep: false },
  );
  timeline.startedAt = now();
  const how = await Promise.race([ffmpeg.exited.then(() => null), until]);
  timeline.stoppedAt = now();
  timeline.endedByItself = how === null;
  if (how) ffmpeg.kill(how);
  timeline.exit = (await ffmpeg.waitExit(5000)) ?? (await ffmpeg.stop(1000));
  if (timeline.endedByItself) timeline.notes.push({ at: timeline.stoppedAt, text: `ffmpeg ended by itself: ${JSON.stringify(timeline.exit)}` });
  await sleep(10);
  log.end();
  return timeline;
}
