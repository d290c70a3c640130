// hls.js (tests/web/node_modules) in headless Chromium (Debian's chromium, driven by
// playwright-core): the page tests/web/player.html plays the stream in a muted <video>
// with hls.js's default settings, and records the playback position, the decoded and
// dropped frame counts, where the audio and video source buffers end, and the events of
// hls.js and of the media element. The page is served by a small static server here.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { now, sleep } from '../lib/proc.mjs';
import { newTimeline } from '../lib/timeline.mjs';

export const name = 'hlsjs';
export const bursty = false;

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web');
const requireWeb = createRequire(path.join(webDir, 'package.json'));

function chromiumPath() {
  if (process.env.ZARNEX_CHROMIUM) return process.env.ZARNEX_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(':')) {
    for (const exe of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, exe);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (set $ZARNEX_CHROMIUM); scripts/setup installs Debian\'s chromium');
}

function loadPlaywright() {
  try {
    return requireWeb('playwright-core');
  } catch {
    throw new Error(`playwright-core is not installed in ${webDir}/node_modules: run scripts/setup (npm ci there)`);
  }
}

export function version() {
  const hls = JSON.parse(fs.readFileSync(requireWeb.resolve('hls.js/package.json'), 'utf8')).version;
  const pw = JSON.parse(fs.readFileSync(requireWeb.resolve('playwright-core/package.json'), 'utf8')).version;
  const chromium = execFileSync(chromiumPath(), ['--version'], { encoding: 'utf8' }).trim();
  return `hls.js ${hls}, ${chromium}, playwright-core ${pw}`;
}

// Serves player.html, player.js and hls.js's dist folder on 127.0.0.1, nothing else.
async function servePage() {
  const files = {
    '/player.html': ['player.html', 'text/html'],
    '/player.js': ['player.js', 'text/javascript'],
    '/node_modules/hls.js/dist/hls.min.js': ['node_modules/hls.js/dist/hls.min.js', 'text/javascript'],
  };
  const server = http.createServer((req, res) => {
    const file = files[new URL(req.url, 'http://x').pathname];
    if (!file) return void res.writeHead(404).end();
    fs.readFile(path.join(webDir, file[0]), (err, data) => {
      if (err) return void res.writeHead(500).end();
      res.writeHead(200, { 'Content-Type': file[1], 'Cache-Control': 'no-store' }).end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// The drift samples: where the video source buffer ends minus where the audio one ends,
// taken only when neither has moved since the sample before (appends of the two
// buffers are not simultaneous).
function bufferDrift(samples) {
  const out = [];
  for (let i = 1; i < samples.length; i++) {
    const [a, b] = [samples[i - 1].ends, samples[i].ends];
    if (a.video == null || a.audio == null || b.video == null || b.audio == null) continue;
    if (a.video !== b.video || a.audio !== b.audio) continue;
    if (out.length && out[out.length - 1].v === b.video) continue;
    out.push({ at: samples[i].at, driftMs: Math.round((b.video - b.audio) * 1000), v: b.video });
  }
  return out;
}

export async function play(url, { until, work, label = 'hlsjs' }) {
  const timeline = newTimeline(name);
  const { chromium } = loadPlaywright();
  const log = fs.createWriteStream(path.join(work, `${label}.log`));
  const server = await servePage();
  const userDataDir = fs.mkdtempSync(path.join(work, `${label}-profile-`));
  const root = process.getuid?.() === 0;
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--autoplay-policy=no-user-gesture-required',
    // The page comes from the test's own server and the stream from zarnex-cli's, which
    // sends no CORS headers (it serves the local player, not web pages).
    '--disable-web-security',
  ];
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath(),
    headless: true,
    args,
    // Chromium refuses to start as root with its sandbox; everyone else keeps it.
    chromiumSandbox: !root,
  });
  // Page times are wall-clock milliseconds; ours are performance.now() of this process.
  const toLocal = (at) => at - performance.timeOrigin;
  const samples = [];
  const offsets = []; // per fragment: video start time stamp minus audio start time stamp
  let firstPlaying = null;
  const take = (batch) => {
    for (const s of batch.samples) {
      const at = toLocal(s.at);
      samples.push({ ...s, at });
      // The position in the log too (bench/players/live-edge reads the picture's delay from it).
      log.write(`${(at / 1000).toFixed(3)} ${JSON.stringify({ name: 'position', t: s.t, paused: s.paused })}\n`);
      timeline.positions.push({ at, pts: s.t, paused: s.paused });
      timeline.quality.push({ at, decoded: s.decoded, dropped: s.dropped });
    }
    for (const e of batch.events) {
      const at = toLocal(e.at);
      log.write(`${(at / 1000).toFixed(3)} ${JSON.stringify(e)}\n`);
      if (e.name === 'frag:loading') timeline.requests.push({ at, url: e.url });
      else if (e.name === 'media:playing' && firstPlaying === null) firstPlaying = at;
      else if (e.name === 'media:error') timeline.errors.push({ at, source: 'video', text: `MediaError ${e.code}: ${e.message}` });
      else if (e.name === 'hls:error') {
        const text = `${e.type}/${e.details}${e.fatal ? ' (fatal)' : ''}${e.code ? ` HTTP ${e.code}` : ''}${e.url ? ` ${e.url}` : ''}${e.reason ? `: ${e.reason}` : ''}`;
        const decode = /Parsing|Append|Decrypt|Codec/i.test(e.details);
        (e.fatal || decode ? timeline.errors : timeline.warnings).push({ at, source: 'hls.js', text });
      } else if (['level', 'media:waiting', 'media:seeking', 'media:seeked', 'media:stalled', 'unsupported', 'play:refused', 'sourcebuffer', 'manifest'].includes(e.name)) {
        const { at: _, name: n, ...rest } = e;
        timeline.notes.push({ at, text: `${n} ${JSON.stringify(rest)}` });
      } else if (e.name === 'frag:buffered') {
        if (e.audio && e.video) offsets.push({ sn: e.sn, ms: Math.round((e.video.start - e.audio.start) * 1000) });
        if (timeline.notes.filter((n) => n.text.startsWith('frag:buffered')).length < 6) {
          timeline.notes.push({ at, text: `frag:buffered ${JSON.stringify({ sn: e.sn, start: e.start, audio: e.audio, video: e.video })}` });
        }
      }
    }
  };

  try {
    const page = context.pages()[0] ?? (await context.newPage());
    page.on('console', (m) => log.write(`${(now() / 1000).toFixed(3)} console.${m.type()} ${m.text()}\n`));
    page.on('pageerror', (e) => timeline.errors.push({ at: now(), source: 'page', text: String(e) }));
    const pageUrl = `http://127.0.0.1:${server.address().port}/player.html?src=${encodeURIComponent(url)}`;
    timeline.startedAt = now();
    await page.goto(pageUrl);
    timeline.hlsVersion = await page.evaluate(() => window.Hls?.version ?? null);
    let done = null;
    until.then((how) => (done = how));
    while (done === null) {
      await Promise.race([sleep(1000), until]);
      take(await page.evaluate(() => window.zarnexTake()));
    }
    timeline.stoppedAt = now();
    timeline.endedByItself = false;
  } catch (error) {
    timeline.stoppedAt = now();
    timeline.endedByItself = true;
    timeline.exit = { error: String(error) };
    timeline.notes.push({ at: now(), text: `driver: ${error}` });
  } finally {
    await context.close().catch(() => {});
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
  timeline.firstPlayingAt = firstPlaying ?? undefined;
  if (offsets.length) {
    const worst = offsets.reduce((w, o) => (Math.abs(o.ms) > Math.abs(w.ms) ? o : w));
    const last = offsets[offsets.length - 1];
    timeline.notes.push({ at: timeline.stoppedAt, text: `video minus audio start time stamp per fragment: first ${offsets[0].ms} ms (${offsets[0].sn}), worst ${worst.ms} ms (${worst.sn}), last ${last.ms} ms (${last.sn})` });
  }
  timeline.drift = bufferDrift(samples);
  timeline.exit ??= { code: 0 };
  await sleep(10);
  log.end();
  return timeline;
}
