// SPDX-License-Identifier: MIT
// The pace of a game page (every frame, before the page's own scripts).
// While its window is in the background, animation frames come a few times
// a second by timer, each a few of the movie's frames later than the last
// (see below): the Flash player runs every frame of its movie, so the
// game's logic, timers, network and sound go on while it draws less. While
// the box mutes it for being in the background, its Flash players are at
// volume 0 (the player's own mute in the window's band is not touched).
// The native side says which by posting { vemoPace: [background, muted] }
// to the main frame; each frame passes it on to its own frames. What a
// page does to this script affects only that page.
//
// The box puts `var QUALITY = '…', GAME = N;` in front of this text: the
// Flash player's picture quality for game N, or '' for 自动. Under 自动 the
// quality follows how the movie keeps up with its own frame rate, measured
// in the foreground only: a few seconds clearly below its rate step it down
// (high, medium, low), a longer stretch with room steps it back up, never
// above where the player started; a step back up that fails makes the next
// wait for room twice as long. The player has no call for its quality, but
// its own right-click menu has the three (质量：低/中/高); the script builds
// that menu and picks from it without showing it, which also runs the
// movie's own menu handlers, once per step. Each step is a console line:
//   [pace] quality low for game 3 (12 of 24 fps)
// A page may shorten the waits (its tests do) by setting, at any time,
//   window.vemoAutoQuality = { slowMs: <ms>, roomMs: <ms> }
(function () {
  'use strict';

  // About how often a background window draws: three times a second.
  var PERIOD_MS = 333;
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

  // The Flash player runs at most five of its frames in one animation
  // frame and drops the time beyond them, and it draws once in each. So a
  // background window gets its animation frames in bursts about every
  // PERIOD_MS, a step of at most STEP_FRAMES frames of the fastest player
  // on the page apart in their time stamps: the game's logic keeps its full
  // rate while only the last picture of a burst reaches the screen (a
  // picture on the screen costs more than the player's drawing). The time
  // stamps keep to that grid (`given`, the last one handed out): a timer
  // that fires late hands out what it owes. Time beyond a second (a machine
  // that stalled) is dropped, as the player drops what it cannot run.
  var STEP_FRAMES = 5;
  var MAX_CATCH_UP_MS = 1000;
  var step = PERIOD_MS;    // between two time stamps
  var period = PERIOD_MS;  // between two bursts: whole steps
  var given = 0;
  var running = false;  // handing out frames: what they ask for waits

  function stepMs() {
    var rate = 0;
    var list = players();
    for (var i = 0; i < list.length; i++) {
      try {
        var meta = list[i].metadata;
        if (meta && meta.frameRate > rate) rate = meta.frameRate;
      } catch (e) {
        // not a player after all
      }
    }
    return rate > 0 ? Math.min(PERIOD_MS, STEP_FRAMES * 1000 / rate) : PERIOD_MS;
  }

  function runWaiting() {
    timer = 0;
    var now = performance.now();
    step = stepMs();
    period = step * Math.max(1, Math.round(PERIOD_MS / step));
    if (now - given > MAX_CATCH_UP_MS) given = now - step;
    running = true;
    while (waiting.size > 0 && given + step <= now) {
      given += step;
      var callbacks = Array.from(waiting.values());
      waiting.clear();
      for (var i = 0; i < callbacks.length; i++) {
        try {
          callbacks[i].call(window, given);
        } catch (e) {
          setTimeout(function () { throw e; }, 0);
        }
      }
    }
    running = false;
    schedule();
  }

  function schedule() {
    if (timer || running || waiting.size === 0) return;
    var now = performance.now();
    // After a pause without callbacks the grid starts again from now.
    if (now - given > period) given = now - step;
    timer = setTimeout(runWaiting, given + period - now);
  }

  window.requestAnimationFrame = function requestAnimationFrame(callback) {
    if (!background) return nativeRaf.call(window, autoTimed(callback));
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

  // 自动 (see the top). Times in ms; the sample is the unit of judgement.
  var SAMPLE_MS = 500;
  var SLOW_MS = 3000;     // below the movie's rate this long: a step down
  var ROOM_MS = 15000;    // with room this long: a step back up
  var LEVELS = ['low', 'medium', 'high'];
  var auto = !QUALITY;
  var autoLoop = false;   // our own animation-frame loop counts frames
  var frames = 0, busy = 0, sampleFrom = 0, settle = true;
  var slowFor = 0, roomFor = 0, roomWait = 1, lowered = 0, justRaised = false;
  var autoPlayer = null, autoLevel = -1, autoStuck = false;

  // Times the page's own animation-frame work (the player draws in it).
  function autoTimed(callback) {
    if (!auto || typeof callback !== 'function') return callback;
    return function (time) {
      var from = performance.now();
      try {
        return callback.call(this, time);
      } finally {
        busy += performance.now() - from;
      }
    };
  }

  function knob(name, fallback) {
    try {
      var v = Number(window.vemoAutoQuality[name]);
      return v >= 100 && v <= 600000 ? v : fallback;
    } catch (e) {
      return fallback;
    }
  }

  // The game's player: the first one playing a movie whose rate is known.
  function autoTarget() {
    var list = players();
    for (var i = 0; i < list.length; i++) {
      try {
        var meta = list[i].metadata;
        if (list[i].isPlaying && meta && meta.frameRate > 0) return list[i];
      } catch (e) {
        // not a player after all
      }
    }
    return null;
  }

  // Builds the player's menu without showing it and hands its quality items
  // ([low, medium, high]) and the checked one to `use`: true; false when the
  // menu has no such items; null when the player built no menu this time
  // (a dialog of its own is open). The three start the menu or follow a
  // separator, and the checked one is the only one disabled: no other group
  // of the menu looks so.
  function qualityMenu(player, use) {
    var root = player.shadowRoot;
    var overlay = root && root.getElementById('context-menu-overlay');
    var menu = root && root.getElementById('context-menu');
    if (!overlay || !menu) return false;
    try {
      menu.textContent = '';  // the player empties it too, when it builds it
      var r = player.getBoundingClientRect();
      player.dispatchEvent(new MouseEvent('contextmenu', {
        cancelable: true, clientX: r.left + 1, clientY: r.top + 1 }));
      var items = menu.children;
      if (items.length === 0) return null;
      for (var i = 0; i + 2 < items.length; i++) {
        if (i > 0 && !items[i - 1].classList.contains('menu-separator')) continue;
        var checked = -1;
        for (var k = 0; k < 3; k++) {
          var c = items[i + k].classList;
          if (!c.contains('menu-item') || c.contains('checked') !== c.contains('disabled') ||
              (c.contains('checked') && checked >= 0)) break;
          if (c.contains('checked')) checked = k;
        }
        if (k === 3 && checked >= 0) {
          use([items[i], items[i + 1], items[i + 2]], checked);
          return true;
        }
      }
      return false;
    } finally {
      overlay.classList.add('hidden');  // what the player does on closing it
    }
  }

  function autoStep(player, down, fps, rate) {
    if (player !== autoPlayer) {
      autoPlayer = player;
      autoLevel = -1;
      autoStuck = false;
      lowered = 0;
      roomWait = 1;
    }
    if (autoStuck || (down && autoLevel === 0) || (!down && lowered === 0)) return;
    var found = qualityMenu(player, function (items, level) {
      var to = level + (down ? -1 : 1);
      autoLevel = level;
      if (to < 0 || to > 2) return;
      items[to].click();
      autoLevel = to;
      lowered += down ? 1 : -1;
      console.info('[pace] quality ' + LEVELS[to] + ' for game ' + GAME + ' (' +
                   Math.round(fps) + ' of ' + Math.round(rate) + ' fps)');
    });
    if (found === false) {
      autoStuck = true;  // the movie hides the menu's quality, or set its own
      console.info('[pace] quality stays for game ' + GAME + ': the player offers none');
    }
  }

  function autoStop() {
    autoLoop = false;
    settle = true;
    slowFor = roomFor = 0;
  }

  // Our animation-frame loop while 自动 follows a player in the foreground:
  // it counts the page's frames and judges them a sample at a time.
  function autoFrame() {
    if (background || document.hidden) return autoStop();
    frames++;
    var now = performance.now();
    var span = now - sampleFrom;
    if (span < SAMPLE_MS) {
      nativeRaf.call(window, autoFrame);
      return;
    }
    var player = autoTarget();
    if (!player) return autoStop();
    if (settle) {
      settle = false;  // the loop's start, or a step's first frames: not judged
    } else {
      var rate = Math.min(player.metadata.frameRate, 60);  // the screen's rate at most
      var fps = frames * 1000 / span;
      slowFor = fps < 0.8 * rate ? slowFor + span : 0;
      roomFor = fps >= 0.95 * rate && busy < 0.5 * span ? roomFor + span : 0;
      if (slowFor >= knob('slowMs', SLOW_MS)) {
        if (justRaised) roomWait = Math.min(roomWait * 2, 16);  // the last step up failed
        justRaised = false;
        autoStep(player, true, fps, rate);
        slowFor = roomFor = 0;
        settle = true;
      } else if (roomFor >= knob('roomMs', ROOM_MS) * roomWait) {
        justRaised = lowered > 0;
        autoStep(player, false, fps, rate);
        slowFor = roomFor = 0;
        settle = true;
      }
    }
    frames = 0;
    busy = 0;
    sampleFrom = now;
    nativeRaf.call(window, autoFrame);
  }

  // Looks for a player to follow, once a second, while 自动.
  if (auto) {
    setInterval(function () {
      if (autoLoop || background || document.hidden || !autoTarget()) return;
      autoLoop = true;
      settle = true;
      nativeRaf.call(window, autoFrame);
    }, 1000);
  }

  function setPace(back, mute) {
    if (back !== background) {
      background = back;
      // The first slow frame takes the time from here (the page's last
      // real frame came just before).
      if (background) given = performance.now();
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
