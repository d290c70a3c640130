#!/usr/bin/env node
// One real player against the live stream, judged.
//
//   node run.mjs --player ffmpeg|gstreamer|hlsjs|mpv|vlc [--duration S] [--scenario plain|restart|channel]
//                [--playlist live-edge|standard]  (the one-entry playlist, or the sliding window)
//                [--fps 30|25] [--source box|standin|standin-one] [--cli PATH --boxsim PATH]
//                [--media DIR] [--work DIR] [--http-port N] [--report FILE] [--join-after S]
//
// plain:   zarnex-boxsim + zarnex-cli; the player opens the "play <URL>" address and
//          plays for S seconds; then "quit", and the session directory must be empty.
// restart: the player plays S/2 seconds and is killed; a client that breaks off a
//          segment transfer makes the server stop (0x2060); zarnex-cli restarts it and
//          prints "play" again; a new player plays S/2 seconds; then "quit" as above.
// channel: the player plays S seconds; halfway zarnex-cli is told "channel 2"; both
//          halves are judged, the second like a new start from the change.
//
// Exit status: 0 passed, 1 failed, 2 bad arguments. Meant to run inside
// scripts/netns-run (the HTTP port is fixed there); the figures go to stdout and, as
// JSON, to the report file (default WORK/report.json).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { judge, kLimits } from './lib/judge.mjs';
import { sliceTimeline } from './lib/timeline.mjs';
import { breakOffTransfer } from './lib/breaker.mjs';
import { watchHoldups } from './lib/holdups.mjs';
import { now, sleep } from './lib/proc.mjs';
import { BoxSession, StandinSession } from './lib/session.mjs';

// Stretches in which the whole machine stood still, for the judge.
const holdupWatch = watchHoldups();

const kPlayers = {
  ffmpeg: () => import('./players/ffmpeg.mjs'),
  gstreamer: () => import('./players/gstreamer.mjs'),
  hlsjs: () => import('./players/hlsjs.mjs'),
  mpv: () => import('./players/mpv.mjs'),
  vlc: () => import('./players/vlc.mjs'),
};

function parseArgs(argv) {
  const opts = { duration: 60, scenario: 'plain', fps: 30, source: 'box', httpPort: 8080, playlist: 'live-edge', joinAfter: 0 };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[++i];
    if (value === undefined) throw new Error(`--${key} needs a value`);
    const camel = key.replace(/-(\w)/g, (_, c) => c.toUpperCase());
    opts[camel] = ['duration', 'fps', 'httpPort', 'joinAfter'].includes(camel) ? Number(value) : value;
  }
  if (!kPlayers[opts.player]) throw new Error(`--player must be one of ${Object.keys(kPlayers).join(', ')}`);
  if (!['plain', 'restart', 'channel'].includes(opts.scenario)) throw new Error('--scenario must be plain, restart or channel');
  if (![25, 30].includes(opts.fps)) throw new Error('--fps must be 25 or 30');
  if (!['live-edge', 'standard'].includes(opts.playlist)) throw new Error('--playlist must be live-edge or standard');
  if (!(opts.joinAfter >= 0)) throw new Error('--join-after wants seconds');
  if (opts.source === 'box' && !(opts.cli && opts.boxsim)) throw new Error('--cli and --boxsim are needed');
  opts.media ??= process.env.ZARNEX_MEDIA_DIR;
  if (!opts.media) throw new Error('--media (or $ZARNEX_MEDIA_DIR) is needed');
  return opts;
}

function line(text) {
  process.stdout.write(text + '\n');
}

function printJudgement(title, verdict) {
  line(`== ${title}: ${verdict.ok ? 'PASS' : 'FAIL'}`);
  for (const c of verdict.checks) line(`   ${c.ok ? 'ok  ' : 'FAIL'} ${c.what}: ${c.detail}`);
  const f = verdict.figures;
  if (f.startupMs !== undefined) {
    line(`   start-up ${f.startupMs} ms after "play"; first stream time ${f.firstPts} s` + (f.firstAudioPts !== undefined ? ` (audio ${f.firstAudioPts} s)` : ''));
    for (const j of f.startJumps) {
      line(`   jump at ${j.atMs} ms: stream time ${j.fromPts} -> ${j.toPts} s (+${j.ptsJumpS} s), ${j.wallGapMs} ms without a frame`);
    }
    if (!f.startJumps.length) line('   no jump of stream time at the start');
    for (const s of f.startStalls) line(`   stall while starting at ${s.atMs} ms for ${s.forMs} ms${s.audio ? ' (audio)' : ''}`);
    line(`   steady playback from ${f.steady.fromMs} ms for ${f.steady.forS} s`);
    for (const h of f.holdups ?? []) line(`   the machine stood still at ${h.atMs} ms for ${h.forMs} ms`);
  }
}

// Plays for durationMs; then the player is ended with `signal` (SIGKILL: killed).
async function playOnce(player, play, opts, label, durationMs, signal = 'SIGTERM', session = {}) {
  const until = sleep(durationMs).then(() => signal);
  const timeline = await player.play(play.url, { until, work: opts.work, label, fps: opts.fps });
  const verdict = judge(timeline, { playAt: play.at, fps: opts.fps === 25 ? 25 : 30000 / 1001, durationMs, bursty: player.bursty, segmentStarts: session.segmentStarts, holdups: holdupWatch.holdups });
  return { timeline, verdict };
}

// What the player asked for and what it said, for the report.
function summary(timeline, origin) {
  const rel = (at) => Math.round(at - origin);
  const segments = timeline.requests.map((r) => /lumivexa(\d+)\.ts/.exec(r.url)?.[1]).filter(Boolean);
  return {
    segmentsRequested: segments.length,
    firstSegments: segments.slice(0, 6),
    requests: timeline.requests.slice(0, 12).map((r) => ({ atMs: rel(r.at), url: r.url, ...(r.status ? { status: r.status } : {}) })),
    notes: [...timeline.notes.slice(0, 30), ...timeline.notes.slice(30).slice(-5)].map((n) => ({ atMs: rel(n.at), text: n.text })),
    warnings: timeline.warnings.length,
    firstWarnings: timeline.warnings.slice(0, 15).map((w) => ({ atMs: rel(w.at), source: w.source, text: w.text })),
    errors: timeline.errors.slice(0, 15).map((e) => ({ atMs: rel(e.at), source: e.source, text: e.text })),
    exit: timeline.exit,
  };
}

async function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`run.mjs: ${error.message}\n`);
    return 2;
  }
  if (opts.work) {
    // A work folder of an earlier run is emptied; any other folder is left alone.
    const marker = path.join(opts.work, '.zarnex-player-run');
    if (fs.existsSync(opts.work) && fs.readdirSync(opts.work).length && !fs.existsSync(marker)) {
      process.stderr.write(`run.mjs: ${opts.work} is not empty and not the work folder of an earlier run\n`);
      return 2;
    }
    fs.rmSync(opts.work, { recursive: true, force: true });
    fs.mkdirSync(opts.work, { recursive: true });
    fs.writeFileSync(marker, '');
  } else {
    opts.work = fs.mkdtempSync(path.join(os.tmpdir(), `zarnex-${opts.player}-`));
  }
  const player = await kPlayers[opts.player]();
  const session =
    opts.source !== 'box'
      ? new StandinSession({ media: opts.media, work: opts.work, fps: opts.fps, httpPort: 0, announce: opts.source === 'standin-one' ? 'one' : 'list' })
      : new BoxSession({ cli: opts.cli, boxsim: opts.boxsim, media: opts.media, work: opts.work, fps: opts.fps, httpPort: opts.httpPort, playlist: opts.playlist });
  const durationMs = opts.duration * 1000;
  const report = { player: opts.player, version: await player.version(), scenario: opts.scenario, source: session.describe(), durationS: opts.duration, fps: opts.fps, limits: kLimits, runs: [] };
  line(`== ${opts.player} (${report.version}), ${opts.scenario}, ${opts.duration} s, ${session.describe()}; logs in ${opts.work}`);

  let ok = true;
  const fail = (why) => {
    ok = false;
    line(`   FAIL ${why}`);
  };
  try {
    const play = await session.start();
    line(`   play ${play.url} at ${Math.round(play.at - session.startedAt)} ms after zarnex-cli started`);
    report.firstPlayAfterStartMs = Math.round(play.at - session.startedAt);

    if (opts.scenario === 'plain') {
      // --join-after S: the player comes S seconds after the "play" line (a full window of
      // the standard playlist); its start is judged from then.
      let from = play;
      if (opts.joinAfter > 0) {
        await sleep(opts.joinAfter * 1000);
        from = { ...play, at: now() };
      }
      const run = await playOnce(player, from, opts, opts.player, durationMs, 'SIGTERM', session);
      printJudgement(`${opts.player} plays ${opts.duration} s`, run.verdict);
      report.runs.push({ name: 'plain', ok: run.verdict.ok, ...run.verdict, player: summary(run.timeline, play.at) });
      ok &&= run.verdict.ok;
    } else if (opts.scenario === 'channel') {
      const half = durationMs / 2;
      let changedAt = null;
      const until = sleep(half)
        .then(async () => {
          changedAt = await session.command('channel 2');
          return sleep(half);
        })
        .then(() => 'SIGTERM');
      const timeline = await player.play(play.url, { until, work: opts.work, label: opts.player, fps: opts.fps });
      const fps = opts.fps === 25 ? 25 : 30000 / 1001;
      const before = judge(sliceTimeline(timeline, -Infinity, changedAt ?? Infinity), { playAt: play.at, fps, durationMs: half, bursty: player.bursty, segmentStarts: session.segmentStarts, holdups: holdupWatch.holdups });
      printJudgement(`${opts.player} before the channel change`, before);
      report.runs.push({ name: 'before-channel-change', ok: before.ok, ...before, player: summary(timeline, play.at) });
      ok &&= before.ok;
      const refused = session.refused?.('channel');
      if (changedAt === null || refused) {
        fail(`zarnex-cli did not take "channel 2"${refused ? `: ${refused}` : ''}`);
      } else {
        const after = judge(sliceTimeline(timeline, changedAt, Infinity), { playAt: changedAt, fps, durationMs: half, bursty: player.bursty, segmentStarts: session.segmentStarts, holdups: holdupWatch.holdups });
        printJudgement(`${opts.player} after the channel change (times from the change)`, after);
        report.runs.push({ name: 'after-channel-change', ok: after.ok, ...after });
        ok &&= after.ok;
      }
    } else {
      const half = Math.max(30000, durationMs / 2);
      const first = await playOnce(player, play, opts, `${opts.player}-1`, half, 'SIGKILL', session);
      printJudgement(`${opts.player} plays until it is killed`, first.verdict);
      report.runs.push({ name: 'before-restart', ok: first.verdict.ok, ...first.verdict, player: summary(first.timeline, play.at) });
      ok &&= first.verdict.ok;
      // The player is gone. Unless that already broke a transfer (0x2060), a client that
      // breaks off a segment transfer stops the server.
      await sleep(3000);
      let broke;
      if (session.codesSince(first.timeline.stoppedAt).some((c) => c.startsWith('0x2060'))) {
        broke = { byThePlayer: true, brokeAt: first.timeline.stoppedAt };
      } else {
        broke = await breakOffTransfer(play.url, opts.work);
      }
      line(`   broke off a transfer: ${JSON.stringify(broke)}`);
      report.breakOff = broke;
      let second;
      try {
        second = await session.waitForPlay(1, 40000);
      } catch (error) {
        fail(`no restart: ${error.message}`);
      }
      if (second) {
        const codes = session.codesSince(first.timeline.stoppedAt);
        line(`   codes after the kill: ${codes.join(', ')}`);
        report.codesAfterKill = codes;
        if (!codes.some((c) => c.startsWith('0x2060'))) fail('no 0x2060 after the broken transfer');
        report.restartMs = Math.round(second.at - (broke.brokeAt ?? first.timeline.stoppedAt));
        line(`   play ${second.url} again ${report.restartMs} ms after the transfer broke`);
        const run = await playOnce(player, second, opts, `${opts.player}-2`, half, 'SIGTERM', session);
        printJudgement(`a new ${opts.player} plays after the restart`, run.verdict);
        report.runs.push({ name: 'after-restart', ok: run.verdict.ok, ...run.verdict, player: summary(run.timeline, second.at) });
        ok &&= run.verdict.ok;
      }
    }
  } catch (error) {
    fail(error.stack ?? error.message);
    await session.abort();
  }

  const { cliExit, leftInDir } = await session.quit();
  report.quit = { cliExit, leftInDir };
  if (cliExit?.code !== 0) fail(`zarnex-cli did not end with 0 after "quit": ${JSON.stringify(cliExit)}`);
  if (leftInDir.length) fail(`the session directory is not empty after "quit": ${leftInDir.slice(0, 10).join(' ')}`);
  else line('   ok   session directory empty after "quit"');

  report.ok = ok;
  const reportFile = opts.report ?? path.join(opts.work, 'report.json');
  fs.writeFileSync(reportFile, JSON.stringify(report, null, 2) + '\n');
  line(`== ${ok ? 'PASSED' : 'FAILED'} (report: ${reportFile})`);
  if (!ok) {
    for (const log of ['cli.log', 'boxsim.log']) {
      const file = path.join(opts.work, log);
      if (fs.existsSync(file)) {
        const lines = fs.readFileSync(file, 'utf8').trimEnd().split('\n');
        line(`-- last lines of ${log}:\n${lines.slice(-15).join('\n')}`);
      }
    }
  }
  return ok ? 0 : 1;
}

process.exitCode = await main();
holdupWatch.stop();
