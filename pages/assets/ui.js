// SPDX-License-Identifier: MIT
// Small DOM helpers shared by the pages: element building (text is always
// set as text, never as HTML), URL fragment parameters, toasts, a confirm
// dialog, busy buttons and a few formatters.
(function () {
  'use strict';

  function $(selector, root) {
    return (root || document).querySelector(selector);
  }

  // el('div', {class: 'x', onclick: fn}, 'text', child, ...)
  function el(tag, props) {
    var node = document.createElement(tag);
    if (props) {
      Object.keys(props).forEach(function (key) {
        var value = props[key];
        if (value === undefined || value === null || value === false) return;
        if (key === 'class') node.className = value;
        else if (key === 'text') node.textContent = value;
        else if (key === 'style' && typeof value === 'object') Object.assign(node.style, value);
        else if (key.slice(0, 2) === 'on' && typeof value === 'function') node.addEventListener(key.slice(2), value);
        else if (key === 'dataset') Object.assign(node.dataset, value);
        else node.setAttribute(key, value === true ? '' : value);
      });
    }
    for (var i = 2; i < arguments.length; i++) append(node, arguments[i]);
    return node;
  }

  function append(node, child) {
    if (child === undefined || child === null || child === false) return;
    if (Array.isArray(child)) child.forEach(function (c) { append(node, c); });
    else node.appendChild(typeof child === 'object' ? child : document.createTextNode(String(child)));
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  function decode(text) {
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return text;
    }
  }

  // "#a=1&b=%E4%B8%AD" -> {a: "1", b: "中"}
  function fragment() {
    var out = {};
    var hash = location.hash.replace(/^#/, '');
    if (!hash) return out;
    hash.split('&').forEach(function (part) {
      if (!part) return;
      var eq = part.indexOf('=');
      var key = decode(eq < 0 ? part : part.slice(0, eq));
      out[key] = eq < 0 ? '' : decode(part.slice(eq + 1));
    });
    return out;
  }

  // A short message at the bottom; kind "error" colours it, "wait" marks a
  // wait that the page may end early (see gameRefused).
  function toast(text, kind) {
    var hostEl = $('.toast-host');
    if (!hostEl) {
      hostEl = el('div', { class: 'toast-host', role: 'status', 'aria-live': 'polite' });
      document.body.appendChild(hostEl);
    }
    var item = el('div', { class: 'toast' + (kind ? ' toast-' + kind : ''), text: String(text) });
    hostEl.appendChild(item);
    while (hostEl.children.length > 3) hostEl.removeChild(hostEl.firstChild);
    requestAnimationFrame(function () { item.classList.add('show'); });
    setTimeout(function () {
      item.classList.remove('show');
      setTimeout(function () { item.remove(); }, 400);
    }, 3600);
  }

  // A modal dialog with a row of buttons ({label, value, kind: 'ghost' |
  // 'primary' | 'danger'}); resolves the value of the one chosen, or
  // `dismissed` on Escape or a click beside the dialog. The keyboard stays
  // inside it (Tab and Shift+Tab cycle its buttons), it opens on the first
  // (the safe) choice; focus goes back where it was.
  function chooseDialog(title, text, choices, dismissed) {
    return new Promise(function (resolve) {
      var back;
      var before = document.activeElement;
      function done(result) {
        document.removeEventListener('keydown', onKey, true);
        back.remove();
        if (before && before.focus && document.contains(before)) before.focus();
        resolve(result);
      }
      function onKey(ev) {
        if (ev.key === 'Escape') {
          ev.preventDefault();
          ev.stopPropagation();
          done(dismissed);
        } else if (ev.key === 'Tab') {
          ev.preventDefault();
          var buttons = Array.prototype.slice.call(back.querySelectorAll('button'));
          var at = buttons.indexOf(document.activeElement);
          var step = ev.shiftKey ? -1 : 1;
          buttons[(at + step + buttons.length) % buttons.length].focus();
        }
      }
      var buttons = choices.map(function (choice) {
        return el('button', { class: 'btn btn-' + (choice.kind || 'ghost'), text: choice.label,
          onclick: function () { done(choice.value); } });
      });
      var actions = el('div', { class: 'modal-actions' });
      buttons.forEach(function (b) { actions.appendChild(b); });
      back = el('div', { class: 'modal-back', onclick: function (ev) { if (ev.target === back) done(dismissed); } },
        el('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
          el('h3', { text: title }),
          el('p', { text: text }),
          actions));
      document.body.appendChild(back);
      // Captured first, so the page's own key handlers never see these keys.
      document.addEventListener('keydown', onKey, true);
      buttons[0].focus();
    });
  }

  // A modal yes/no dialog; resolves true when confirmed. It opens on 取消,
  // and Escape cancels.
  function confirmDialog(title, text, okLabel, danger) {
    return chooseDialog(title, text, [
      { label: '取消', value: false, kind: 'ghost' },
      { label: okLabel || '确定', value: true, kind: danger ? 'danger' : 'primary' },
    ], false);
  }

  // Disables a control while the promise runs; returns the promise. A
  // control that had the keyboard focus gets it back (disabling drops it),
  // so that a keyboard player can go on from where they were.
  function busy(button, promise, label) {
    if (!button) return promise;
    var text = button.textContent;
    var focused = document.activeElement === button;
    button.disabled = true;
    button.classList.add('is-busy');
    if (label) button.textContent = label;
    function restore() {
      button.disabled = false;
      button.classList.remove('is-busy');
      if (label) button.textContent = text;
      if (focused && (!document.activeElement || document.activeElement === document.body)) button.focus();
    }
    promise.then(restore, restore);
    return promise;
  }

  function errorText(err) {
    return (err && err.message) || '操作失败，请稍后重试';
  }

  function money(value) {
    var n = Number(value);
    if (!isFinite(n)) n = 0;
    return n.toFixed(2);
  }

  // "YYYYMMDDhh" (the newest crash log's stamp) -> "YYYY-MM-DD hh 时"
  function crashTime(stamp) {
    var s = String(stamp || '');
    if (!/^\d{10}$/.test(s)) return s || '无';
    return s.slice(0, 4) + '-' + s.slice(4, 6) + '-' + s.slice(6, 8) + ' ' + s.slice(8, 10) + ' 时';
  }

  window.UI = {
    $: $,
    el: el,
    clear: clear,
    fragment: fragment,
    toast: toast,
    confirm: confirmDialog,
    choose: chooseDialog,
    busy: busy,
    errorText: errorText,
    money: money,
    crashTime: crashTime,
  };
})();
