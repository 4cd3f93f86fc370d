// SPDX-License-Identifier: MIT
// The pace of a game page (every frame, before the page's own scripts).
// While its window is in the background, animation frames come a few times
// a second by timer, with real time stamps: the Flash player catches up on
// the time that passed, so the game's logic, timers, network and sound go
// on while it draws less. While the box mutes it for being in the
// background, its Flash players are at volume 0 (the player's own mute in
// the window's band is not touched). The native side says which by
// posting { vemoPace: [background, muted] } to the main frame; each frame
// passes it on to its own frames. What a page does to this script affects
// only that page.
//
// The box puts `var QUALITY = '…';` ('' for the player's own choice) in
// front of this text: the Flash player's picture quality for the game.
(function () {
  'use strict';

  // Frames per second of a background window's drawing.
  var PERIOD_MS = 200;
  // How often a muted page looks for players that came since.
  var MUTE_CHECK_MS = 1000;

  if (QUALITY) {
    try {
      var rp = window.RufflePlayer = window.RufflePlayer || {};
      var config = rp.config || {};
      config.quality = QUALITY;
      rp.config = config;
    } catch (e) {
      // the page's own object; left as it is
    }
  }

  var nativeRaf = window.requestAnimationFrame;
  var nativeCancel = window.cancelAnimationFrame;
  if (typeof nativeRaf !== 'function' || typeof nativeCancel !== 'function') return;

  var background = false;
  var muted = false;
  var waiting = new Map();  // paced id -> callback
  var nextId = 1;
  var timer = 0;
  var lastRun = 0;

  function runWaiting() {
    timer = 0;
    lastRun = performance.now();
    var callbacks = Array.from(waiting.values());
    waiting.clear();
    var now = performance.now();
    for (var i = 0; i < callbacks.length; i++) {
      try {
        callbacks[i].call(window, now);
      } catch (e) {
        setTimeout(function () { throw e; }, 0);
      }
    }
  }

  function schedule() {
    if (timer || waiting.size === 0) return;
    var wait = Math.max(0, PERIOD_MS - (performance.now() - lastRun));
    timer = setTimeout(runWaiting, wait);
  }

  window.requestAnimationFrame = function requestAnimationFrame(callback) {
    if (!background) return nativeRaf.call(window, callback);
    if (typeof callback !== 'function') return nativeRaf.call(window, callback);
    var id = -(nextId++);  // the engine's own ids are positive
    waiting.set(id, callback);
    schedule();
    return id;
  };
  window.cancelAnimationFrame = function cancelAnimationFrame(id) {
    if (typeof id === 'number' && id < 0) {
      waiting.delete(id);
      return;
    }
    nativeCancel.call(window, id);
  };

  function players() {
    try {
      return document.querySelectorAll('ruffle-embed,ruffle-object,ruffle-player');
    } catch (e) {
      return [];
    }
  }

  var kept = new WeakMap();  // player -> its volume before the box muted it
  var muteTimer = 0;

  function applyMute() {
    var list = players();
    for (var i = 0; i < list.length; i++) {
      var p = list[i];
      try {
        if (muted) {
          if (p.volume !== 0) {
            kept.set(p, p.volume);
            p.volume = 0;
          }
        } else if (kept.has(p)) {
          if (p.volume === 0) p.volume = kept.get(p);
          kept.delete(p);
        }
      } catch (e) {
        // a player without a volume
      }
    }
    if (muted && !muteTimer) {
      muteTimer = setInterval(applyMute, MUTE_CHECK_MS);
    } else if (!muted && muteTimer) {
      clearInterval(muteTimer);
      muteTimer = 0;
    }
  }

  function setPace(back, mute) {
    if (back !== background) {
      background = back;
      if (!background) {
        // What waited for a slow frame gets the next real one.
        if (timer) clearTimeout(timer);
        timer = 0;
        var callbacks = Array.from(waiting.values());
        waiting.clear();
        for (var i = 0; i < callbacks.length; i++) nativeRaf.call(window, callbacks[i]);
      }
    }
    if (mute !== muted) {
      muted = mute;
      applyMute();
    }
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || typeof data !== 'object' || !Array.isArray(data.vemoPace)) return;
    // From this frame itself (the box) or from the frame around it.
    if (event.source !== window && (window.parent === window || event.source !== window.parent)) return;
    setPace(data.vemoPace[0] === true, data.vemoPace[1] === true);
    var message = { vemoPace: [background, muted] };
    for (var i = 0; i < window.frames.length; i++) {
      try {
        window.frames[i].postMessage(message, '*');
      } catch (e) {
        // a frame that went away
      }
    }
  });
  // A frame that comes later asks the one around it for the current pace.
  if (window.parent !== window) {
    try {
      window.parent.postMessage({ vemoPaceAsk: true }, '*');
    } catch (e) {
      // no parent to ask
    }
  }
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || typeof data !== 'object' || data.vemoPaceAsk !== true) return;
    for (var i = 0; i < window.frames.length; i++) {
      if (window.frames[i] === event.source) {
        event.source.postMessage({ vemoPace: [background, muted] }, '*');
        return;
      }
    }
  });
})();
