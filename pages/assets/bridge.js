// SPDX-License-Identifier: MIT
// Page side of the bridge to the box: promise-returning calls over
// vemoHost.call, the reply hook __vemoResolve, window commands, the drag band
// of frameless windows and the theme from the bootstrap reply.
// Loaded first (in <head>, not deferred) so replies always find the hook.
(function () {
  'use strict';

  const CALL_TIMEOUT_MS = 15000;
  const pending = new Map();
  let nextId = 1;
  let configPromise = null;

  function host() {
    return window.vemoHost || null;
  }

  // Error for refused or failed calls; `code` and `reply` keep the details.
  function bridgeError(message, code, reply) {
    const err = new Error(message || '操作失败，请稍后重试');
    err.code = code === undefined ? 1 : code;
    err.reply = reply;
    return err;
  }

  // Replies arrive as one string; JSON texts are parsed, anything else stays text.
  function parseReply(data) {
    if (typeof data !== 'string') return data;
    const t = data.trim();
    if (t[0] !== '{' && t[0] !== '[') return data;
    try {
      return JSON.parse(t);
    } catch (e) {
      return data;
    }
  }

  function replyMessage(reply, fallback) {
    if (reply && typeof reply === 'object' && typeof reply.msg === 'string' && reply.msg) {
      return reply.msg;
    }
    if (typeof reply === 'string' && reply) return reply;
    return fallback;
  }

  // Called by the native side with (call id, ok flag, reply text).
  window.__vemoResolve = function (id, ok, data) {
    const key = Number(id);
    const entry = pending.get(key);
    if (!entry) return; // timed out already, or not ours
    pending.delete(key);
    clearTimeout(entry.timer);
    const reply = parseReply(data);
    if (ok) {
      entry.resolve(reply);
    } else {
      const code = reply && typeof reply === 'object' && typeof reply.code === 'number' ? reply.code : 1;
      entry.reject(bridgeError(replyMessage(reply, '操作失败，请稍后重试'), code, reply));
    }
  };

  // Sends one command; resolves with the parsed reply whatever its "code",
  // rejects when the box says not ok, when it is absent, or on time-out.
  function call(command, args, options) {
    const h = host();
    if (!h || typeof h.call !== 'function') {
      return Promise.reject(bridgeError('请在游戏盒子中打开此页面', -1));
    }
    const timeout = (options && options.timeout) || CALL_TIMEOUT_MS;
    const id = nextId++;
    return new Promise(function (resolve, reject) {
      const timer = setTimeout(function () {
        if (!pending.delete(id)) return;
        reject(bridgeError('请求超时，请检查网络后重试', -2));
      }, timeout);
      pending.set(id, { resolve: resolve, reject: reject, timer: timer });
      try {
        h.call(id, command, JSON.stringify(args || {}));
      } catch (e) {
        pending.delete(id);
        clearTimeout(timer);
        reject(bridgeError('无法发送请求', -1));
      }
    });
  }

  // Like call, but a reply whose "code" is a non-zero number is a refusal.
  function ask(command, args, options) {
    return call(command, args, options).then(function (reply) {
      if (reply && typeof reply === 'object' && typeof reply.code === 'number' && reply.code !== 0) {
        throw bridgeError(replyMessage(reply, '操作失败，请稍后重试'), reply.code, reply);
      }
      return reply;
    });
  }

  function send(kind, text) {
    const h = host();
    if (!h || typeof h[kind] !== 'function') return false;
    try {
      h[kind](String(text));
      return true;
    } catch (e) {
      return false;
    }
  }

  function win(command) {
    return send('win', command);
  }

  function frame(height) {
    return send('frame', Math.max(0, Math.round(height)));
  }

  function open(kind, params) {
    const h = host();
    if (!h || typeof h.open !== 'function') return false;
    try {
      h.open(String(kind), JSON.stringify(params || {}));
      return true;
    } catch (e) {
      return false;
    }
  }

  function applyTheme(cfg) {
    const dark = cfg && typeof cfg.theme === 'string' && cfg.theme.toLowerCase() === 'dark';
    document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
  }

  // The bootstrap reply (site configuration and preferences), asked once.
  function config() {
    if (!configPromise) {
      configPromise = call('bootstrap').then(function (cfg) {
        cfg = cfg && typeof cfg === 'object' ? cfg : {};
        applyTheme(cfg);
        return cfg;
      });
      configPromise.catch(function () {});
    }
    return configPromise;
  }

  // Title bar: report its height as the drag band (the box keeps the right
  // 150 px clickable, where the window buttons sit) and wire the buttons.
  function setupTitleBar() {
    const bar = document.querySelector('.titlebar');
    if (bar) frame(bar.getBoundingClientRect().height);
    document.querySelectorAll('[data-win]').forEach(function (btn) {
      btn.addEventListener('click', function (ev) {
        ev.preventDefault();
        win(btn.getAttribute('data-win'));
      });
    });
  }

  function showHostNotice() {
    const note = document.createElement('div');
    note.className = 'host-notice';
    note.textContent = '未连接到游戏盒子：此页面需在盒子中打开，当前仅作预览。';
    document.body.appendChild(note);
  }

  window.Bridge = {
    available: !!host(),
    call: call,
    ask: ask,
    win: win,
    frame: frame,
    open: open,
    config: config,
  };

  config();
  document.addEventListener('DOMContentLoaded', function () {
    setupTitleBar();
    if (!host()) showHostNotice();
  });
})();
