// Judges one player run from its timeline (timeline.mjs): did playback start and how
// long did it take, how did the player pass the jump at the start of the stream (the
// first playlist names the first segment, the next one the fourth), and, once it plays
// steadily: no stall, no decode error, frames at the stream's rate, audio and video
// together.
//
// Two kinds of timeline: frames (ffmpeg, GStreamer: every decoded or rendered frame with
// its time stamp) and positions (hls.js: the playback position and the decoded-frame
// counter, sampled). Times in the figures are milliseconds from the "play <URL>" line.
// Stretches in which the whole machine stood still (holdups) are not held against the
// stream: they are reported, and the stalls they explain with them.

export const kLimits = {
  stallMs: 250, // playback that stops for longer than this is a stall
  maxDriftMs: 100,
  fpsTolerance: 0.03, // relative, for frames per second of stream time and of wall time
  // A player that does not play in real time (ffmpeg) is played out by a model player
  // that starts this long after its first frame arrived.
  modelStartBufferMs: 1000,
  jumpS: 0.5, // stream time that moves on this much more than expected is a jump
  // The jump to the fourth segment is expected in this much stream time from the start.
  startPhaseS: 12,
  // Time the whole machine stood still (holdups.mjs) says nothing about the stream: a
  // player that stood still must win the time back (a live stream cannot run ahead of
  // real time), by waiting again, skipping or nudging ahead, each player in its own way.
  // Stalls and jumps from holdupLookbackMs before a hold-up to holdupAftermathMs after it
  // are reported, not judged, and the frame rates are measured out of that reach, over
  // the longest stretch of steady playback left, if it lasts minWallStretchMs.
  holdupLookbackMs: 2000,
  holdupAftermathMs: 15000,
  minWallStretchMs: 10000,
};

const kAacFrameS = 1024 / 32000;
const round = (x) => Math.round(x);
const fixed = (x, n = 2) => (Number.isFinite(x) ? Number(x.toFixed(n)) : null);

// Places where stream time jumps in a series of {at, pts}: for frames, a step of more
// than jumpS (or back); for positions, a step that outruns the wall clock by jumpS (or
// goes back).
function discontinuities(series, frameS, positions) {
  const out = [];
  let stillSince = series[0]?.at; // positions: when the position last moved
  for (let i = 1; i < series.length; i++) {
    const step = series[i].pts - series[i - 1].pts;
    const expected = positions ? (series[i].at - series[i - 1].at) / 1000 : 0;
    if (step - expected > kLimits.jumpS || step < -frameS / 2) {
      const wallGapMs = positions ? series[i].at - stillSince : series[i].at - series[i - 1].at;
      out.push({ index: i, fromPts: series[i - 1].pts, toPts: series[i].pts, wallGapMs });
    }
    if (step !== 0) stillSince = series[i].at;
  }
  return out;
}

// Intervals longer than stallMs in which a real-time player rendered nothing.
function renderStalls(series, origin) {
  const out = [];
  for (let i = 1; i < series.length; i++) {
    const gap = series[i].at - series[i - 1].at;
    if (gap > kLimits.stallMs) out.push({ index: i, atMs: round(series[i - 1].at - origin), forMs: round(gap), pts: fixed(series[i - 1].pts, 3) });
  }
  return out;
}

// For frames that arrive in bursts: a model player starts modelStartBufferMs after the
// first frame arrived, shows each frame at its stream time, and waits (a stall) when a
// frame has not arrived by then.
function modelStalls(series, origin) {
  const out = [];
  if (!series.length) return out;
  let shift = series[0].at + kLimits.modelStartBufferMs - series[0].pts * 1000; // wall = pts*1000 + shift
  for (const [index, f] of series.entries()) {
    const late = f.at - (f.pts * 1000 + shift);
    if (late > 0) {
      if (late > kLimits.stallMs) out.push({ index, atMs: round(f.at - late - origin), forMs: round(late), pts: fixed(f.pts, 3) });
      shift += late;
    }
  }
  return out;
}

// A playback position that should move with the wall clock: time in which it fell
// behind by more than stallMs, from one moment of progress to the next.
function positionStalls(series, origin) {
  const out = [];
  let anchor = series[0];
  for (let i = 1; i < series.length; i++) {
    const p = series[i];
    if (Math.abs(p.pts - anchor.pts) < 0.001 && i < series.length - 1) continue;
    // A jump ahead (a hole skipped) does not make up for the time spent waiting at it.
    const jumped = p.pts - series[i - 1].pts - (p.at - series[i - 1].at) / 1000 > kLimits.jumpS;
    const behind = jumped ? series[i - 1].at - anchor.at : p.at - anchor.at - (p.pts - anchor.pts) * 1000;
    if (behind > kLimits.stallMs) out.push({ index: i, atMs: round(anchor.at - origin), forMs: round(behind), pts: fixed(anchor.pts, 3) });
    anchor = p;
  }
  return out;
}

// A/V drift: the end of the latest video frame minus the end of the latest audio frame,
// every second of wall time for a real-time player, and for bursts at the quiet moments
// between two bursts, when the player holds whole segments of both.
function frameDrift(video, audio, frameS, fromAt, toAt, bursty) {
  const times = [];
  if (bursty) {
    const all = [...video, ...audio].map((f) => f.at).sort((a, b) => a - b);
    for (let i = 1; i < all.length; i++) if (all[i - 1] >= fromAt && all[i] - all[i - 1] > 300) times.push(all[i - 1] + 150);
  } else {
    for (let t = fromAt + 1000; t <= toAt; t += 1000) times.push(t);
  }
  const samples = [];
  let vi = 0;
  let ai = 0;
  for (const t of times) {
    while (vi < video.length && video[vi].at <= t) vi++;
    while (ai < audio.length && audio[ai].at <= t) ai++;
    if (vi && ai) samples.push({ at: t, driftMs: round((video[vi - 1].pts + frameS - audio[ai - 1].pts - kAacFrameS) * 1000) });
  }
  return samples;
}

// For a player that fetches in bursts: frames per second of wall time at the live edge,
// counting the frames the player decoded from one segment to a later one against the
// time the segmenter took from beginning the one to beginning the other. The player's
// own bursts come late by its reload polling (ffmpeg looks again in 100 ms steps), and
// more so on a busy machine; what the stream offers does not. null when the segments'
// times are not known.
function liveEdgeFps(steady, from, requests, segmentStarts) {
  if (!segmentStarts || !segmentStarts.size) return null;
  const marks = [];
  for (const r of requests) {
    const m = /lumivexa(\d+)\.ts/.exec(r.url);
    const began = m && segmentStarts.get(Number(m[1]));
    if (began === undefined || began === null) continue;
    const i = steady.findIndex((f) => f.at >= r.at);
    if (i >= from) marks.push({ i, began });
  }
  if (marks.length < 2) return null;
  const [a, b] = [marks[0], marks[marks.length - 1]];
  return b.began > a.began ? ((b.i - a.i) * 1000) / (b.began - a.began) : null;
}

// timeline: as in timeline.mjs; playAt: time of the "play" line; fps: the stream's rate;
// durationMs: how long the player was meant to run; bursty: the player does not play in
// real time (ffmpeg); segmentStarts: when the segmenter began each segment (number ->
// time), if known. Returns {ok, checks, figures}.
export function judge(timeline, { playAt, fps, durationMs, bursty = false, segmentStarts = null, holdups = [] }) {
  const checks = [];
  const check = (what, ok, detail) => checks.push({ what, ok: Boolean(ok), detail });
  const frameS = 1 / fps;
  const positions = timeline.positions.length > 0;
  const stoppedAt = timeline.stoppedAt ?? Infinity;
  const figures = { player: timeline.player };

  // The series that shows progress: rendered video frames, or the moving position.
  let series;
  if (positions) {
    const moving = timeline.positions.filter((p) => !p.paused && p.at <= stoppedAt);
    const first = moving.findIndex((p, i) => i > 0 && p.pts > moving[i - 1].pts);
    series = first > 0 ? moving.slice(first - 1) : [];
    const last = timeline.quality[timeline.quality.length - 1];
    figures.decodedFrames = last?.decoded ?? 0;
    figures.droppedFrames = last?.dropped ?? 0;
    check('playback started (position moves, frames decoded)', series.length > 1 && figures.decodedFrames > 0, `${figures.decodedFrames} frames decoded, ${figures.droppedFrames} dropped`);
  } else {
    series = timeline.video.filter((f, i) => i === 0 || f.at <= stoppedAt);
    figures.videoFrames = timeline.video.length;
    figures.audioFrames = timeline.audio.length;
    check('playback started (video and audio frames)', timeline.video.length > 0 && timeline.audio.length > 0, `${timeline.video.length} video, ${timeline.audio.length} audio frames`);
  }
  if (!checks[0].ok) return { ok: false, checks, figures };

  figures.startupMs = round((timeline.firstPlayingAt ?? series[0].at) - playAt);
  figures.firstPts = fixed(series[0].pts, 3);
  if (!positions) figures.firstAudioPts = fixed(timeline.audio[0].pts, 3);

  // Stalls of a stretch of the series (a model player starts afresh on it).
  const stallsOf = (part) => {
    if (positions) return positionStalls(part, playAt);
    if (bursty) return modelStalls(part, playAt);
    const found = renderStalls(part, playAt);
    const audio = timeline.audio.filter((f) => f.at >= part[0].at && f.at <= part[part.length - 1].at);
    return [...found, ...renderStalls(audio, playAt).map((s) => ({ ...s, index: part.findIndex((f) => f.at > audio[s.index].at), audio: true }))];
  };

  // The start: the jump to the fourth segment and whatever the player went through
  // while it got going (jumps and stalls in the first startPhaseS of stream time).
  // Steady playback begins after the last of them.
  const jumps = discontinuities(series, frameS, positions);
  const inStart = (index) => series[index - 1].pts - series[0].pts < kLimits.startPhaseS;
  const startJumps = jumps.filter((j) => inStart(j.index));
  const laterJumps = jumps.filter((j) => !inStart(j.index));
  const startStalls = stallsOf(series).filter((s) => s.index > 0 && inStart(s.index));
  figures.startJumps = startJumps.map((j) => ({
    atMs: round(series[j.index - 1].at - playAt),
    fromPts: fixed(j.fromPts, 3),
    toPts: fixed(j.toPts, 3),
    ptsJumpS: fixed(j.toPts - j.fromPts, 3),
    wallGapMs: round(j.wallGapMs),
  }));
  figures.startStalls = startStalls.map(({ index, ...s }) => s);
  const steadyFrom = Math.max(0, ...startJumps.map((j) => j.index), ...startStalls.map((s) => s.index));
  const steady = series.slice(steadyFrom);
  const steadyAt = steady[0].at;
  const lastAt = steady[steady.length - 1].at;
  figures.steady = { fromMs: round(steadyAt - playAt), forS: fixed((lastAt - steadyAt) / 1000, 1) };

  // Where the machine's standstills reach (see kLimits).
  const reaches = holdups.filter((h) => h.to - h.from > kLimits.stallMs).map((h) => ({ from: h.from - kLimits.holdupLookbackMs, to: h.to + kLimits.holdupAftermathMs }));
  const inReach = (from, to) => reaches.some((r) => r.from <= to && from <= r.to);
  const heldUpJumps = laterJumps.filter((j) => inReach(series[j.index - 1].at, series[j.index].at));
  const unexplainedJumps = laterJumps.filter((j) => !heldUpJumps.includes(j));
  const jumpText = (js) => js.map((j) => `${fixed(j.fromPts, 3)} -> ${fixed(j.toPts, 3)} s at ${round(series[j.index].at - playAt)} ms`).join(', ');
  check(
    'no jump of stream time after the start',
    unexplainedJumps.length === 0,
    (jumpText(unexplainedJumps) || 'none') + (heldUpJumps.length ? ` (where the machine stood still: ${jumpText(heldUpJumps)})` : ''),
  );

  // It kept playing until it was stopped.
  check('the player ran until it was stopped', !timeline.endedByItself, timeline.endedByItself ? `ended by itself: ${JSON.stringify(timeline.exit)}` : 'yes');
  const tailMs = (Number.isFinite(stoppedAt) ? stoppedAt : lastAt) - lastAt;
  check('playback went on until the end', tailMs < 3000, `last progress ${round(tailMs)} ms before the stop`);
  const wanted = durationMs - 15000;
  check(`steady playback for at least ${wanted / 1000} s`, lastAt - steadyAt >= wanted, `${figures.steady.forS} s`);

  // Frame rate, in stream time over the steady part and in wall time over its last two
  // thirds (a player that starts behind the live edge catches up first). When the machine
  // stood still, both are measured over the longest stretch of steady playback out of
  // every hold-up's reach (a player that waits, skips or nudges its way back to the live
  // edge counts frames it never showed), if there is one of minWallStretchMs.
  const near = (x) => Math.abs(x / fps - 1) <= kLimits.fpsTolerance;
  figures.holdups = holdups.filter((h) => h.to > steadyAt - kLimits.holdupLookbackMs && h.from < lastAt).map((h) => ({ atMs: round(h.from - playAt), forMs: round(h.to - h.from) }));
  let clear = [{ from: steadyAt, to: lastAt }];
  for (const r of reaches) {
    clear = clear.flatMap((c) => [{ from: c.from, to: Math.min(c.to, r.from) }, { from: Math.max(c.from, r.to), to: c.to }]).filter((c) => c.to > c.from);
  }
  const heldUp = !(clear.length === 1 && clear[0].from === steadyAt && clear[0].to === lastAt);
  const stretch = clear.reduce((best, c) => (c.to - c.from > best.to - best.from ? c : best), { from: 0, to: 0 });
  const ratesJudged = !heldUp || stretch.to - stretch.from >= kLimits.minWallStretchMs;
  const wallFrom = stretch.from + (stretch.to - stretch.from) / 3;
  const part = steady.filter((f) => f.at >= stretch.from && f.at <= stretch.to);
  if (!ratesJudged || part.length < 2) {
    // Nothing to measure on.
  } else if (positions) {
    const q = timeline.quality.filter((s) => s.at >= stretch.from && s.at <= stretch.to);
    const p0 = part[0];
    const pEnd = part[part.length - 1];
    const late = q.filter((s) => s.at >= wallFrom);
    if (q.length > 1 && late.length > 1) {
      const frames = q[q.length - 1].decoded - q[0].decoded;
      figures.steady.frames = frames;
      figures.steady.ptsFps = fixed(frames / (pEnd.pts - p0.pts), 3);
      figures.steady.wallFps = fixed(((late[late.length - 1].decoded - late[0].decoded) * 1000) / (late[late.length - 1].at - late[0].at), 3);
      figures.steady.dropped = q[q.length - 1].dropped - q[0].dropped;
    }
  } else {
    figures.steady.frames = part.length;
    figures.steady.ptsFps = fixed((part.length - 1) / (part[part.length - 1].pts - part[0].pts), 3);
    // For bursts: from the first frame of a burst to the first frame of the last one.
    let from = Math.max(0, part.findIndex((f) => f.at >= wallFrom));
    let to = part.length - 1;
    if (bursty) {
      const starts = [];
      for (let i = Math.max(1, from); i < part.length; i++) if (part[i].at - part[i - 1].at > 300) starts.push(i);
      if (starts.length >= 2) [from, to] = [starts[0], starts[starts.length - 1]];
    }
    figures.steady.wallFps = fixed(((to - from) * 1000) / (part[to].at - part[from].at), 3);
    const edge = bursty ? liveEdgeFps(part, Math.max(0, part.findIndex((f) => f.at >= wallFrom)), timeline.requests, segmentStarts) : null;
    if (edge !== null) {
      figures.steady.playerWallFps = figures.steady.wallFps;
      figures.steady.wallFps = fixed(edge, 3);
      figures.steady.wallFpsAt = 'live edge';
    }
  }
  const heldUpRate = heldUp ? `, from ${round(stretch.from - playAt)} to ${round(stretch.to - playAt)} ms (out of the machine's standstills)` : '';
  if (ratesJudged) {
    check(`frames at ${fixed(fps, 3)} fps of stream time`, near(figures.steady.ptsFps), `${figures.steady.ptsFps} fps${heldUpRate}`);
    const wallDetail = figures.steady.wallFpsAt ? ` at the live edge (the player's bursts: ${figures.steady.playerWallFps} fps)` : '';
    check(`frames at ${fixed(fps, 3)} fps of wall time`, near(figures.steady.wallFps), `${figures.steady.wallFps} fps${wallDetail}${heldUpRate}`);
  } else {
    const why = `not judged: no ${kLimits.minWallStretchMs / 1000} s of steady playback out of the machine's standstills (${JSON.stringify(figures.holdups)})`;
    check(`frames at ${fixed(fps, 3)} fps of stream time`, true, why);
    check(`frames at ${fixed(fps, 3)} fps of wall time`, true, why);
  }

  // Stalls once playback is steady.
  // A stall where the machine stood still is reported apart.
  const found = steady.length > 1 ? stallsOf(steady).map(({ index, ...s }) => s) : [];
  const heldUpStall = (s) => inReach(s.atMs + playAt, s.atMs + playAt + s.forMs);
  const stalls = found.filter((s) => !heldUpStall(s));
  figures.stalls = stalls;
  figures.heldUpStalls = found.filter(heldUpStall);
  const heldUpDetail = figures.heldUpStalls.length ? ` (while the machine stood still: ${JSON.stringify(figures.heldUpStalls.slice(0, 4))}, hold-ups ${JSON.stringify(figures.holdups.slice(0, 4))})` : '';
  check(`no stall over ${kLimits.stallMs} ms in steady playback`, stalls.length === 0, (stalls.length ? JSON.stringify(stalls.slice(0, 8)) : 'none') + heldUpDetail);

  // Decode errors.
  figures.errors = timeline.errors.length;
  check('no decode error', timeline.errors.length === 0, timeline.errors.slice(0, 5).map((e) => `${e.source}: ${e.text}`).join(' | ') || 'none');

  // A/V drift. A real-time player renders both streams on one clock, so the difference
  // of what it shows is its drift. Where the player reports where its data of both
  // streams stand (ffmpeg's bursts, hls.js's source buffers), that difference includes
  // how the muxer interleaved them: there the drift is how far it moves from its first
  // value.
  const relative = bursty || positions;
  if (timeline.drift === null) {
    // The player shows nothing of where the two streams stand (VLC): nothing to judge.
    check('A/V drift (not measured: the player shows no time stamps)', true, 'not measured');
    return { ok: checks.every((c) => c.ok), checks, figures };
  }
  const drift = (timeline.drift ?? frameDrift(timeline.video, timeline.audio, frameS, steadyAt, lastAt, bursty)).filter((s) => s.at >= steadyAt && s.at <= lastAt + 1000);
  if (drift.length) {
    const base = relative ? drift[0].driftMs : 0;
    const worst = drift.reduce((w, s) => (Math.abs(s.driftMs - base) > Math.abs(w.driftMs - base) ? s : w));
    figures.drift = { samples: drift.length, firstMs: drift[0].driftMs, worstMs: worst.driftMs, lastMs: drift[drift.length - 1].driftMs, relative };
    const detail =
      `worst ${worst.driftMs} ms at ${round(worst.at - playAt)} ms, first ${drift[0].driftMs} ms, last ${figures.drift.lastMs} ms, ${drift.length} samples` +
      '';
    const what = relative ? 'in the data the player holds, change from the first' : 'as rendered on the clock';
    check(`A/V drift within ${kLimits.maxDriftMs} ms (${what})`, Math.abs(worst.driftMs - base) <= kLimits.maxDriftMs, detail);
  } else {
    check('A/V drift measured', false, 'no samples');
  }

  return { ok: checks.every((c) => c.ok), checks, figures };
}
