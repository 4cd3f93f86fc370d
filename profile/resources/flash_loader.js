// SPDX-License-Identifier: MIT
// Loads the bundled Flash player into game pages (every frame), so that
// <embed> and <object> Flash content plays. The player's files come from the
// box's own URL scheme; the engine lets pages load scripts from it but not
// fetch() from it, so the player's fetches of its own files go through
// XMLHttpRequest instead.
(function () {
  'use strict';

  var BASE = 'vemoflash://player/';

  var nativeFetch = window.fetch;
  if (typeof nativeFetch === 'function') {
    window.fetch = function (input, init) {
      var url = typeof input === 'string' ? input
        : (typeof Request === 'function' && input instanceof Request) ? input.url
        : String(input);
      if (url.indexOf(BASE) !== 0) return nativeFetch.apply(this, arguments);
      return new Promise(function (resolve, reject) {
        var xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.responseType = 'arraybuffer';
        xhr.onload = function () {
          resolve(new Response(xhr.response, {
            status: 200,
            headers: { 'Content-Type': xhr.getResponseHeader('Content-Type') || 'application/octet-stream' }
          }));
        };
        xhr.onerror = function () { reject(new TypeError('Failed to fetch')); };
        xhr.send();
      });
    };
  }

  var player = window.RufflePlayer = window.RufflePlayer || {};
  var config = player.config || {};
  config.publicPath = BASE;
  player.config = config;

  function inject() {
    var parent = document.head || document.documentElement;
    if (!parent) return;
    var script = document.createElement('script');
    script.src = BASE + 'ruffle.js';
    parent.appendChild(script);
  }

  if (document.documentElement) {
    inject();
  } else {
    document.addEventListener('DOMContentLoaded', inject, { once: true });
  }
})();
