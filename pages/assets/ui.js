// SPDX-License-Identifier: MIT
// Small DOM helpers shared by the pages: element building (text is always
// set as text, never as HTML), URL fragment parameters, toasts, a confirm
// dialog, busy buttons, form submits and a few formatters. The box calls two
// of them in any of its pages: UI.toast(text) and UI.gameRefused(text).
(function () {
  'use strict';

  function $(selector, root) {
    return (root || document).querySelector(selector);
  }

  // el('div', {class: 'x', onclick: fn}, 'text', child, ...)
  function el(tag, props) {
    const node = document.createElement(tag);
    if (props) {
      Object.keys(props).forEach(function (key) {
        const value = props[key];
        if (value === undefined || value === null || value === false) return;
        if (key === 'class') node.className = value;
        else if (key === 'text') node.textContent = value;
        else if (key === 'style' && typeof value === 'object') Object.assign(node.style, value);
        else if (key.slice(0, 2) === 'on' && typeof value === 'function') node.addEventListener(key.slice(2), value);
        else if (key === 'dataset') Object.assign(node.dataset, value);
        else node.setAttribute(key, value === true ? '' : value);
      });
    }
    for (let i = 2; i < arguments.length; i++) append(node, arguments[i]);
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
    const out = {};
    const hash = location.hash.replace(/^#/, '');
    if (!hash) return out;
    hash.split('&').forEach(function (part) {
      if (!part) return;
      const eq = part.indexOf('=');
      const key = decode(eq < 0 ? part : part.slice(0, eq));
      out[key] = eq < 0 ? '' : decode(part.slice(eq + 1));
    });
    return out;
  }

  // A short message at the bottom; kind "error" colours it, "wait" marks a
  // wait that the page may end early (see gameRefused).
  function toast(text, kind) {
    let hostEl = $('.toast-host');
    if (!hostEl) {
      hostEl = el('div', { class: 'toast-host', role: 'status', 'aria-live': 'polite' });
      document.body.appendChild(hostEl);
    }
    const item = el('div', { class: 'toast' + (kind ? ' toast-' + kind : ''), text: String(text) });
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
      let back;
      const before = document.activeElement;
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
          const buttons = Array.prototype.slice.call(back.querySelectorAll('button'));
          const at = buttons.indexOf(document.activeElement);
          const step = ev.shiftKey ? -1 : 1;
          buttons[(at + step + buttons.length) % buttons.length].focus();
        }
      }
      const buttons = choices.map(function (choice) {
        return el('button', { class: 'btn btn-' + (choice.kind || 'ghost'), text: choice.label,
          onclick: function () { done(choice.value); } });
      });
      const actions = el('div', { class: 'modal-actions' });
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
    const text = button.textContent;
    const focused = document.activeElement === button;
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

  // An element's text (a selector): the text given, or empty.
  function setText(selector, text) {
    $(selector).textContent = text || '';
  }

  // The box could not open the game window: the "正在进入" wait ends and
  // the reason shows here.
  function gameRefused(text) {
    document.querySelectorAll('.toast-wait').forEach((t) => t.remove());
    toast(text, 'error');
  }

  // The form control a refusal names in its reply's "field", if the form has
  // one by that name.
  function namedField(controls, err) {
    const name = err && err.reply && typeof err.reply.field === 'string' ? err.reply.field : '';
    const field = name ? controls.namedItem(name) : null;
    return field instanceof HTMLInputElement ? field : null;
  }

  // A form's submit, the way every form of the box does it. `check` (given
  // the form's controls) answers what the player must fix first, as
  // {text, field}, or nothing. Then `send` (given the controls) makes the
  // call while the submit button is busy, showing `busyText`, and `done` gets
  // its reply. A refusal shows in the message line `msg`; `refused` (if
  // given) reacts to it; then the caret goes to the field the reply names,
  // else to the control named `fallback`, with its text selected.
  async function submitForm(form, { msg, check, send, busyText, done, refused, fallback }) {
    const controls = form.elements;
    const fix = check(controls);
    if (fix) {
      setText(msg, fix.text);
      fix.field.focus();
      return;
    }
    setText(msg, '');
    let reply;
    try {
      reply = await busy(form.querySelector('[type=submit]'), send(controls), busyText);
    } catch (err) {
      setText(msg, errorText(err));
      if (refused) refused(err);
      const field = namedField(controls, err) || controls.namedItem(fallback);
      field.focus();
      field.select();
      return;
    }
    done(reply);
  }

  // A `check` for submitForm: a form with an account and a password needs
  // both; the caret goes to the first one missing.
  function needAccountAndPassword(f) {
    const username = f.username.value.trim();
    if (username && f.password.value) return null;
    return { text: '请输入账号和密码', field: username ? f.password : f.username };
  }

  function errorText(err) {
    return (err && err.message) || '操作失败，请稍后重试';
  }

  function money(value) {
    let n = Number(value);
    if (!isFinite(n)) n = 0;
    return n.toFixed(2);
  }

  // "YYYYMMDDhh" (the newest crash log's stamp) -> "YYYY-MM-DD hh 时"
  function crashTime(stamp) {
    const s = String(stamp || '');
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
    setText: setText,
    gameRefused: gameRefused,
    submitForm: submitForm,
    needAccountAndPassword: needAccountAndPassword,
    errorText: errorText,
    money: money,
    crashTime: crashTime,
  };
})();
