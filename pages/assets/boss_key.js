// SPDX-License-Identifier: MIT
// Settings window: the boss key. A click on its button records the next key
// combination pressed (Esc or leaving the button cancels); while it records,
// the box does not act on its current boss key.
(function () {
  'use strict';

  const button = UI.$('#btn-boss');
  const note = UI.$('#boss-note');
  let shown = '--';
  let recording = false;

  function show(reply) {
    shown = String(reply.key || '--');
    button.textContent = shown;
    note.textContent = Number(reply.global) === 1
      ? '在其它程序中按下同样有效'
      : '仅在盒子的窗口处于前台时有效' + (reply.note ? '（' + reply.note + '）' : '');
  }

  function stop() {
    if (!recording) return;
    recording = false;
    button.textContent = shown;
    button.classList.remove('recording');
    Bridge.call('bossKey', { op: 'resume' });
  }

  // "Ctrl+Alt+Z" from a key press; null while only modifiers are down.
  function comboOf(ev) {
    let key = ev.key;
    if (/^(Control|Alt|Shift|Meta|AltGraph|OS|Dead|Process|Unidentified)$/.test(key)) return null;
    if (/^Key[A-Z]$/.test(ev.code)) key = ev.code.slice(3);
    else if (/^Digit[0-9]$/.test(ev.code)) key = ev.code.slice(5);
    else if (key.length === 1) key = key.toUpperCase();
    const parts = [];
    if (ev.ctrlKey) parts.push('Ctrl');
    if (ev.altKey) parts.push('Alt');
    if (ev.shiftKey) parts.push('Shift');
    if (ev.metaKey) parts.push('Meta');
    parts.push(key);
    return parts.join('+');
  }

  button.addEventListener('click', function () {
    if (recording) return;
    recording = true;
    button.classList.add('recording');
    button.textContent = '请按下组合键…';
    Bridge.call('bossKey', { op: 'pause' });
  });
  button.addEventListener('blur', stop);
  button.addEventListener('keydown', function (ev) {
    if (!recording) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.key === 'Escape' && !ev.ctrlKey && !ev.altKey && !ev.metaKey) {
      stop();
      return;
    }
    const combo = comboOf(ev);
    if (!combo) return;
    recording = false;
    button.classList.remove('recording');
    Bridge.ask('bossKey', { op: 'set', key: combo }).then(function (reply) {
      show(reply);
      UI.toast('老板键已设为 ' + shown);
    }).catch(function (err) {
      button.textContent = shown;
      UI.toast(UI.errorText(err), 'error');
    }).then(function () {
      Bridge.call('bossKey', { op: 'resume' });
    });
  });

  Bridge.ask('bossKey', { op: 'get' }).then(show).catch(function () {});
})();
