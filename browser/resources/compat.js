// SPDX-License-Identifier: MIT
// Language features that older pages and games expect, each defined only
// where the engine lacks it. Runs in every frame when its document is
// created, before the page's own scripts.
(function () {
  'use strict';

  // Non-enumerable, writable, configurable; plain assignment as a fallback;
  // any error of either is ignored.
  function define(target, name, value) {
    try {
      if (target[name] !== undefined) return;
    } catch (e) {
      return;
    }
    try {
      Object.defineProperty(target, name, {
        value: value, enumerable: false, writable: true, configurable: true
      });
    } catch (e) {
      try {
        target[name] = value;
      } catch (e2) {
        // left undefined
      }
    }
  }

  function toIndex(i) {
    var n = Math.trunc(Number(i));
    return n !== n ? 0 : n;
  }

  function iterator(list, pick) {
    var length = list.length;
    var index = 0;
    var it = {
      next: function () {
        if (index >= length) return { value: undefined, done: true };
        var i = index++;
        return { value: pick(list, i), done: false };
      }
    };
    if (typeof Symbol === 'function' && Symbol.iterator) {
      it[Symbol.iterator] = function () { return it; };
    }
    return it;
  }

  var AP = Array.prototype;
  var SP = String.prototype;

  define(AP, 'values', function () {
    return iterator(this, function (a, i) { return a[i]; });
  });
  define(AP, 'keys', function () {
    return iterator(this, function (a, i) { return i; });
  });
  define(AP, 'entries', function () {
    return iterator(this, function (a, i) { return [i, a[i]]; });
  });

  function flatten(list, depth, out) {
    for (var i = 0; i < list.length; i++) {
      if (!(i in list)) continue;
      var v = list[i];
      if (depth > 0 && Array.isArray(v)) {
        flatten(v, depth - 1, out);
      } else {
        out.push(v);
      }
    }
    return out;
  }

  define(AP, 'flat', function (depth) {
    var d = depth === undefined ? 1 : Math.trunc(Number(depth));
    if (d !== d) d = 0;
    return flatten(this, d, []);
  });
  define(AP, 'flatMap', function (f, thisArg) {
    return flatten(AP.map.call(this, f, thisArg), 1, []);
  });
  define(AP, 'at', function (i) {
    var n = toIndex(i);
    if (n < 0) n += this.length;
    return n < 0 || n >= this.length ? undefined : this[n];
  });
  define(AP, 'findLast', function (f, thisArg) {
    for (var i = this.length - 1; i >= 0; i--) {
      if (f.call(thisArg, this[i], i, this)) return this[i];
    }
    return undefined;
  });
  define(AP, 'findLastIndex', function (f, thisArg) {
    for (var i = this.length - 1; i >= 0; i--) {
      if (f.call(thisArg, this[i], i, this)) return i;
    }
    return -1;
  });

  define(SP, 'at', function (i) {
    var s = String(this);
    var n = toIndex(i);
    if (n < 0) n += s.length;
    return n < 0 || n >= s.length ? undefined : s.charAt(n);
  });
  define(SP, 'trimStart', function () {
    return String(this).replace(/^\s+/, '');
  });
  define(SP, 'trimEnd', function () {
    return String(this).replace(/\s+$/, '');
  });
  define(SP, 'replaceAll', function (a, b) {
    return String(this).split(a).join(b);
  });
  define(SP, 'matchAll', function (re) {
    var s = String(this);
    var source;
    var flags = 'g';
    if (re instanceof RegExp) {
      source = re.source;
      flags = re.flags.indexOf('g') < 0 ? re.flags + 'g' : re.flags;
    } else {
      source = String(re).replace(/[.*+?^${}()|[\]\\\/-]/g, '\\$&');
    }
    var rx = new RegExp(source, flags);
    var out = [];
    var m;
    while ((m = rx.exec(s)) !== null) {
      out.push(m);
      if (m[0] === '') rx.lastIndex++;
    }
    return out;
  });

  define(Object, 'fromEntries', function (it) {
    var out = {};
    if (it != null && typeof Symbol === 'function' &&
        typeof it[Symbol.iterator] === 'function') {
      var pairs = Array.from(it);
      for (var i = 0; i < pairs.length; i++) out[pairs[i][0]] = pairs[i][1];
      return out;
    }
    for (var k in it) out[k] = it[k];
    return out;
  });
  define(Object, 'hasOwn', function (o, k) {
    return Object.prototype.hasOwnProperty.call(o, k);
  });

  if (typeof Promise === 'function') {
    define(Promise, 'allSettled', function (list) {
      return Promise.all(Array.from(list, function (p) {
        return Promise.resolve(p).then(function (value) {
          return { status: 'fulfilled', value: value };
        }, function (reason) {
          return { status: 'rejected', reason: reason };
        });
      }));
    });
    define(Promise, 'any', function (list) {
      var items = Array.from(list);
      return new Promise(function (resolve, reject) {
        var left = items.length;
        if (left === 0) {
          reject(new Error('All promises were rejected'));
          return;
        }
        items.forEach(function (p) {
          Promise.resolve(p).then(resolve, function () {
            if (--left === 0) reject(new Error('All promises were rejected'));
          });
        });
      });
    });
  }

  if (typeof globalThis === 'undefined') {
    try {
      var global = (0, eval)('this');
      global.globalThis = global;
    } catch (e) {
      // no way to reach the global object
    }
  }
})();
