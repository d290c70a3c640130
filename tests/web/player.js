// Plays ?src= in hls.js with its default configuration and records, on the page's wall
// clock (performance.timeOrigin + performance.now(), in ms):
//   samples: every 100 ms the playback position, the element's state, the decoded and
//            dropped frame counts and where each source buffer's data ends;
//   events:  hls.js events (playlists, fragments with their audio and video time
//            stamps, errors) and media element events.
// The test driver reads and empties the record with window.zarnexTake().
'use strict';

(function () {
  const clock = () => performance.timeOrigin + performance.now();
  const record = { samples: [], events: [], hlsVersion: window.Hls ? Hls.version : null };
  const event = (name, data) => record.events.push({ at: clock(), name, ...data });
  window.zarnexTake = () => {
    const taken = { samples: record.samples, events: record.events, hlsVersion: record.hlsVersion };
    record.samples = [];
    record.events = [];
    return taken;
  };

  // The source buffers hls.js creates, so their buffered ranges can be sampled.
  const sourceBuffers = [];
  const addSourceBuffer = MediaSource.prototype.addSourceBuffer;
  MediaSource.prototype.addSourceBuffer = function (type) {
    const sb = addSourceBuffer.call(this, type);
    sourceBuffers.push({ kind: /^audio\//.test(type) ? 'audio' : 'video', type, sb });
    event('sourcebuffer', { type });
    return sb;
  };

  const video = document.getElementById('video');
  const src = new URLSearchParams(location.search).get('src');
  if (!src || !window.Hls || !Hls.isSupported()) {
    event('unsupported', { src, hls: Boolean(window.Hls), mse: Boolean(window.MediaSource) });
    return;
  }

  for (const name of ['loadstart', 'loadedmetadata', 'canplay', 'playing', 'waiting', 'stalled', 'seeking', 'seeked', 'pause', 'ended']) {
    video.addEventListener(name, () => event('media:' + name, { t: video.currentTime }));
  }
  video.addEventListener('error', () => {
    const e = video.error;
    event('media:error', { code: e && e.code, message: e && e.message, t: video.currentTime });
  });

  const hls = new Hls();
  const E = Hls.Events;
  hls.on(E.MANIFEST_LOADED, (_, d) => event('manifest', { levels: d.levels.length, url: d.url }));
  hls.on(E.LEVEL_LOADED, (_, d) =>
    event('level', {
      startSN: d.details.startSN,
      endSN: d.details.endSN,
      live: d.details.live,
      targetduration: d.details.targetduration,
      loadMs: d.stats ? Math.round(d.stats.loading.end - d.stats.loading.start) : null,
    }),
  );
  hls.on(E.FRAG_LOADING, (_, d) => event('frag:loading', { sn: d.frag.sn, url: d.frag.url }));
  hls.on(E.FRAG_LOADED, (_, d) => event('frag:loaded', { sn: d.frag.sn, bytes: d.frag.stats.total }));
  hls.on(E.FRAG_BUFFERED, (_, d) => {
    const es = d.frag.elementaryStreams || {};
    const pts = (s) => (s ? { start: s.startPTS, end: s.endPTS } : null);
    event('frag:buffered', { sn: d.frag.sn, start: d.frag.start, duration: d.frag.duration, audio: pts(es.audio), video: pts(es.video) });
  });
  hls.on(E.ERROR, (_, d) =>
    event('hls:error', {
      type: d.type,
      details: d.details,
      fatal: d.fatal,
      url: d.frag ? d.frag.url : d.url,
      code: d.response ? d.response.code : null,
      reason: d.reason || (d.error ? String(d.error) : null),
    }),
  );
  hls.on(E.MANIFEST_PARSED, () => {
    video.play().catch((e) => event('play:refused', { reason: String(e) }));
  });
  hls.loadSource(src);
  hls.attachMedia(video);

  setInterval(() => {
    const q = video.getVideoPlaybackQuality();
    const ends = {};
    for (const { kind, sb } of sourceBuffers) {
      try {
        const b = sb.buffered;
        ends[kind] = b.length ? b.end(b.length - 1) : null;
      } catch (e) {
        ends[kind] = null; // removed from its media source
      }
    }
    const b = video.buffered;
    record.samples.push({
      at: clock(),
      t: video.currentTime,
      paused: video.paused,
      readyState: video.readyState,
      decoded: q.totalVideoFrames,
      dropped: q.droppedVideoFrames,
      buffered: Array.from({ length: b.length }, (_, i) => [b.start(i), b.end(i)]),
      ends,
    });
  }, 100);
})();
