// SPDX-License-Identifier: MIT
// Lobby window: closing it while game windows are open asks whether the
// games keep running (only the lobby closes) or everything closes.
(function () {
  'use strict';

  let asking = false;

  // What closing means: "lobby" (only the lobby), "all" or "" (cancelled).
  async function closingChoice() {
    let reply;
    try {
      reply = await Bridge.ask('gameWindows');
    } catch (err) {
      return 'lobby'; // the box did not answer: close as before
    }
    const count = Number(reply.count) || 0;
    if (count <= 0) return 'lobby';
    return UI.choose('关闭大厅', '还有 ' + count + ' 个游戏窗口在运行，要保留游戏继续运行吗？', [
      { label: '取消', value: '', kind: 'ghost' },
      { label: '全部关闭', value: 'all', kind: 'danger' },
      { label: '保留游戏', value: 'lobby', kind: 'primary' },
    ], '');
  }

  async function closeLobby() {
    if (asking) return;
    asking = true;
    const choice = await closingChoice();
    asking = false;
    if (choice === 'lobby') Bridge.win('close');
    else if (choice === 'all') Bridge.win('quit');
  }

  // The box asks the same when the window is closed from outside the page
  // (Alt+F4, the window manager, the task bar).
  window.lobby = window.lobby || {};
  window.lobby.close = closeLobby;

  // Ahead of the title bar's own handler, which would close at once.
  document.addEventListener('click', function (ev) {
    const button = ev.target && ev.target.closest && ev.target.closest('.titlebar [data-win="close"]');
    if (!button) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    closeLobby();
  }, true);
})();
