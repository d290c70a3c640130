// What a player showed during one run, on the clock of proc.mjs (milliseconds):
//   video, audio: frames the player decoded or rendered, {at, pts} with pts in seconds;
//   positions:    playback positions the player reported, {at, pts, paused} (hls.js);
//   quality:      decoded and dropped frame counters, {at, decoded, dropped} (hls.js);
//   errors:       decode errors and fatal player errors, {at, source, text};
//   warnings:     everything else the player complained about, {at, source, text};
//   notes:        events worth telling about (segments opened, gaps skipped), {at, text};
//   requests:     what the player fetched, {at, url[, status]};
//   startedAt, stoppedAt, endedByItself, exit: the player process.
export function newTimeline(player) {
  return {
    player,
    video: [],
    audio: [],
    positions: [],
    quality: [],
    errors: [],
    warnings: [],
    notes: [],
    requests: [],
    exit: null,
  };
}

// The part of a timeline between two times (ms): what the player showed then; the stop
// stands at toAt when that comes first.
export function sliceTimeline(timeline, fromAt, toAt) {
  const within = (e) => e.at >= fromAt && e.at < toAt;
  const part = { ...timeline };
  for (const key of ['video', 'audio', 'positions', 'quality', 'errors', 'warnings', 'notes', 'requests']) part[key] = timeline[key].filter(within);
  if (timeline.drift) part.drift = timeline.drift.filter(within);
  if (Number.isFinite(toAt) && toAt < (timeline.stoppedAt ?? Infinity)) {
    part.stoppedAt = toAt;
    part.endedByItself = false;
  }
  if (timeline.firstPlayingAt !== undefined && !within({ at: timeline.firstPlayingAt })) part.firstPlayingAt = undefined;
  return part;
}
