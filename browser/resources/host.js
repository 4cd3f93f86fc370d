// SPDX-License-Identifier: MIT
// vemoHost: the pages' way to the box. Runs in main frames only, when the
// document is created and before any of the page's scripts; the native side
// wraps it together with the channel's client library (QWebChannel) in one
// function scope. Calls made before the channel is up are queued, in order.
if (window === window.top && !Object.prototype.hasOwnProperty.call(window, 'vemoHost')) {
  (function () {
    'use strict';

    var INT_MIN = -2147483648;
    var INT_MAX = 2147483647;
    var queue = [];
    var bridge = null;

    // This document's token: it goes with every call, and a reply runs only
    // in the document whose token it carries, never in one the page has
    // navigated to since.
    var doc = (function () {
      var bytes = new Uint8Array(16);
      window.crypto.getRandomValues(bytes);
      var hex = '';
      for (var i = 0; i < bytes.length; i++) hex += (bytes[i] + 256).toString(16).slice(1);
      return hex;
    })();
    Object.defineProperty(window, '__vemoDoc', { value: doc });

    function isInteger(v) {
      return typeof v === 'number' && Number.isInteger(v) && !Object.is(v, -0) &&
        v >= INT_MIN && v <= 4294967295;
    }

    // Text of a value: strings as they are, integers in decimal, else "".
    function textOf(v) {
      if (typeof v === 'string') return v;
      if (isInteger(v)) return String(v);
      return '';
    }

    function clamp(n) {
      return n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n;
    }

    // Integer value of a value, with atoi's reading of strings.
    function intOf(v) {
      if (typeof v === 'number') {
        if (isInteger(v)) return v | 0;
        if (v !== v) return 0;
        return clamp(Math.trunc(v));
      }
      if (typeof v === 'boolean') return v ? 1 : 0;
      if (typeof v === 'string') {
        var m = /^[ \t\n\v\f\r]*([+-]?[0-9]+)/.exec(v);
        return m ? clamp(parseInt(m[1], 10)) : 0;
      }
      return 0;
    }

    function send(id, command, data) {
      if (command === '') return;
      if (bridge) {
        bridge.call(id, command, data, doc);
      } else {
        queue.push([id, command, data]);
      }
    }

    function connect(transport) {
      new QWebChannel(transport, function (channel) {
        bridge = channel.objects.vemoBridge || null;
        if (!bridge) return;
        var waiting = queue;
        queue = [];
        for (var i = 0; i < waiting.length; i++) {
          bridge.call(waiting[i][0], waiting[i][1], waiting[i][2], doc);
        }
      });
    }

    // Taken now, before the page's own scripts could replace window.qt.
    var transport = window.qt && window.qt.webChannelTransport;
    if (transport) {
      connect(transport);
    } else {
      document.addEventListener('DOMContentLoaded', function () {
        var t = window.qt && window.qt.webChannelTransport;
        if (t) connect(t);
      });
    }

    function guard(f) {
      return function () {
        try {
          f.apply(null, arguments);
        } catch (e) {
          // vemoHost never throws into the page.
        }
      };
    }

    window.vemoHost = {
      call: guard(function (id, command, data) {
        if (arguments.length < 3) return;
        send(intOf(id), textOf(command), textOf(data));
      }),
      win: guard(function (text) {
        if (arguments.length < 1) return;
        send(0, '$win', textOf(text));
      }),
      frame: guard(function (text) {
        if (arguments.length < 1) return;
        send(0, '$frame', textOf(text));
      }),
      open: guard(function (kind, params) {
        if (arguments.length < 1) return;
        send(0, '$open', textOf(kind) + '\n' + (arguments.length >= 2 ? textOf(params) : '{}'));
      })
    };
  })();
}
