// The judge against made-up timelines of a real-time player (GStreamer's kind): 60 s of
// frames with 2.5 s in the middle in which nothing was rendered. Whether that is the
// stream's stall or the machine's standstill decides the verdict.
import assert from 'node:assert/strict';
import test from 'node:test';

import { judge } from './lib/judge.mjs';

const kFps = 30000 / 1001;
const kGapFrom = 30000;
const kGapMs = 2500;

// Frames on one clock; from kGapFrom on everything is shown kGapMs later, and from each
// later gap's start its length later again.
function timeline(laterGaps = []) {
  const t = { player: 'gstreamer', video: [], audio: [], positions: [], quality: [], errors: [], warnings: [], notes: [], requests: [] };
  const gaps = [{ from: kGapFrom, ms: kGapMs }, ...laterGaps];
  const at = (pts) => 1000 + pts * 1000 + gaps.reduce((sum, g) => sum + (pts * 1000 >= g.from ? g.ms : 0), 0);
  for (let i = 0; i / kFps < 60; i++) t.video.push({ at: at(i / kFps), pts: i / kFps });
  for (let i = 0; i * 0.032 < 60; i++) t.audio.push({ at: at(i * 0.032), pts: i * 0.032 });
  t.stoppedAt = t.video[t.video.length - 1].at + 50;
  return t;
}

const verdictOf = (holdups, laterGaps) => judge(timeline(laterGaps), { playAt: 1000, fps: kFps, durationMs: 60000, holdups });
const checkOf = (verdict, what) => verdict.checks.find((c) => c.what.startsWith(what));

test('a render gap is a stall unless the whole machine stood still through it', () => {
  const over = [{ from: 1000 + kGapFrom - 100, to: 1000 + kGapFrom + kGapMs }];
  const cases = [
    { name: 'no hold-up', holdups: [], ok: false, wallOk: false },
    { name: 'a hold-up elsewhere', holdups: [{ from: 6000, to: 8600 }], ok: false, wallOk: true },
    { name: 'a hold-up too short to be one', holdups: [{ from: 1000 + kGapFrom, to: 1000 + kGapFrom + 200 }], ok: false, wallOk: false },
    { name: 'a hold-up over the gap', holdups: over, ok: true, wallOk: true },
    // A player at the live edge waits once more to win back what the standstill took.
    { name: 'and a stall to win it back', holdups: over, later: [{ from: kGapFrom + 6000, ms: 2000 }], ok: true, wallOk: true },
    // With a hold-up the rates are measured out of its reach, away from the gaps.
    { name: 'and a stall long after', holdups: over, later: [{ from: kGapFrom + 20000, ms: 2000 }], ok: false, wallOk: true },
  ];
  for (const c of cases) {
    const v = verdictOf(c.holdups, c.later);
    assert.equal(checkOf(v, 'no stall').ok, c.ok, `${c.name}: ${checkOf(v, 'no stall').detail}`);
    assert.equal(checkOf(v, 'frames at 29.97 fps of wall time').ok, c.wallOk, `${c.name}: ${checkOf(v, 'frames at 29.97 fps of wall').detail}`);
    assert.ok(checkOf(v, 'frames at 29.97 fps of stream time').ok, c.name);
    assert.equal(v.ok, c.ok, c.name);
  }
});

test('stalls the hold-up explains are still reported', () => {
  const v = verdictOf([{ from: 1000 + kGapFrom - 100, to: 1000 + kGapFrom + kGapMs }]);
  assert.equal(v.figures.stalls.length, 0);
  assert.ok(v.figures.heldUpStalls.length >= 1);
  assert.deepEqual(v.figures.holdups, [{ atMs: kGapFrom - 100, forMs: kGapMs + 100 }]);
});
