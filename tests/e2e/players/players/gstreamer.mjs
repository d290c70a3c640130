// GStreamer's playbin (uridecodebin + hlsdemux, the pipeline Qt Multimedia builds for
// our viewer) with fake sinks that render on the clock (sync=true). Every buffer a sink
// renders is reported through its last-message property (gst-launch -v), with its time
// stamp; the time the line arrives is the time it was rendered. Bus messages (-m) give
// the requests, warnings and errors; GST_DEBUG warnings go to the log as well.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Child, now, sleep } from '../lib/proc.mjs';
import { newTimeline } from '../lib/timeline.mjs';

export const name = 'gstreamer';
export const bursty = false;

export function version() {
  return execFileSync('gst-launch-1.0', ['--version'], { encoding: 'utf8' }).split('\n')[1] ?? 'gst-launch-1.0';
}

// "/GstPlayBin:playbin0/.../GstFakeSink:vsink: last-message = chain ... pts: 0:00:01.234567890, ..."
const kRendered = /^\/\S+:(vsink|asink): last-message = chain .*?\bpts: (\d+):(\d\d):(\d\d\.\d+)/;
// "Got message #12 from element "x" (warning): ..." from gst-launch -m.
const kBusMessage = /^Got message #\d+ from (?:element|pad) "([^"]+)" \((error|warning|info|buffering|qos|element|eos)\): (.*)$/;
const kHttpHeaders = /^http-headers, uri=\(string\)(\S+?), http-status-code=\(uint\)(\d+)/;
// GST_DEBUG lines: "0:00:01.2 PID 0xTHREAD LEVEL category file:line:function:<object> text".
const kDebugLine = /^\d+:\d\d:\d\d\.\d+\s+\d+\s+0x[0-9a-f]+\s+(ERROR|WARN|FIXME|INFO|DEBUG)\s+(\S+)\s+(.*)$/;
const kDecoders = /^(avdec_|libav|h264parse|aacparse|avviddec|avauddec|videodecoder|audiodecoder)/;
// Harmless: gst-launch printing structures it cannot serialise; hlsdemux2 refusing a
// pipeline that is not streams-aware (playbin falls back to hlsdemux).
const kNoise = /No value transform to serialize|requires a streams-aware context|Couldn't set hlsdemux2/;

export async function play(url, { until, work, label = 'gstreamer' }) {
  const timeline = newTimeline(name);
  const log = fs.createWriteStream(path.join(work, `${label}.log`));
  timeline.demuxer = null;
  let buffering = null;
  const onLine = (line, at) => {
    let m = kRendered.exec(line);
    if (m) {
      const pts = Number(m[2]) * 3600 + Number(m[3]) * 60 + Number(m[4]);
      (m[1] === 'vsink' ? timeline.video : timeline.audio).push({ at, pts });
      return;
    }
    if (/last-message|property-notify|^\/Gst/.test(line) && !/hlsdemux\d*[:"]/.test(line)) return;
    if (!kNoise.test(line)) log.write(`${(at / 1000).toFixed(3)} ${line}\n`);
    if (!timeline.demuxer) {
      const demux = /(hlsdemux2?)-?\d+/.exec(line);
      if (demux && /state-changed.*new-state=\(GstState\)paused/.test(line)) timeline.demuxer = demux[1];
    }
    m = kBusMessage.exec(line);
    if (m) {
      const [, source, kind, text] = m;
      const headers = kHttpHeaders.exec(text);
      if (headers) return void timeline.requests.push({ at, url: headers[1], status: Number(headers[2]) });
      if (kind === 'error') return void timeline.errors.push({ at, source, text });
      if (kind === 'warning') {
        (kDecoders.test(source) ? timeline.errors : timeline.warnings).push({ at, source, text });
        return;
      }
      if (kind === 'qos') return void timeline.warnings.push({ at, source, text: `qos ${text.slice(0, 200)}` });
      if (kind === 'buffering') {
        // gst-launch pauses the pipeline while buffering is below 100 %, as players do.
        const percent = Number(/buffer-percent=\(int\)(\d+)/.exec(text)?.[1]);
        if (percent === 100 && buffering !== 100) timeline.notes.push({ at, text: `${source}: buffering done` });
        if (percent < 100 && buffering === 100) timeline.notes.push({ at, text: `${source}: buffering again (${percent} %)` });
        buffering = percent;
        return;
      }
      return;
    }
    m = kDebugLine.exec(line);
    if (m) {
      const [, level, category, text] = m;
      if (kNoise.test(text) || level === 'INFO' || level === 'DEBUG' || level === 'FIXME') return;
      const entry = { at, source: category, text };
      if (kDecoders.test(category) && level === 'ERROR') timeline.errors.push(entry);
      else timeline.warnings.push(entry);
      return;
    }
    if (/^ERROR: /.test(line)) timeline.errors.push({ at, source: 'gst-launch', text: line });
  };

  const gst = new Child(
    'gst-launch-1.0',
    [
      'gst-launch-1.0',
      ...['-m', '-v', 'playbin', `uri=${url}`],
      'video-sink=fakesink name=vsink sync=true silent=false',
      'audio-sink=fakesink name=asink sync=true silent=false',
    ],
    {
      onOut: onLine,
      onErr: onLine,
      keep: false,
      env: { ...process.env, GST_DEBUG: '2', GST_DEBUG_NO_COLOR: '1' },
    },
  );
  timeline.startedAt = now();
  const how = await Promise.race([gst.exited.then(() => null), until]);
  timeline.stoppedAt = now();
  timeline.endedByItself = how === null;
  // SIGINT lets gst-launch stop its pipeline in order; SIGKILL breaks off at once.
  if (how) gst.kill(how === 'SIGTERM' ? 'SIGINT' : how);
  timeline.exit = (await gst.waitExit(5000)) ?? (await gst.stop(1000));
  if (timeline.endedByItself) timeline.notes.push({ at: timeline.stoppedAt, text: `gst-launch ended by itself: ${JSON.stringify(timeline.exit)}` });
  if (timeline.demuxer) timeline.notes.unshift({ at: timeline.startedAt, text: `demuxer: ${timeline.demuxer}` });
  await sleep(10);
  log.end();
  return timeline;
}
