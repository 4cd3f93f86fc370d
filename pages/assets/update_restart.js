// SPDX-License-Identifier: MIT
// Lobby: restarting into a ready update while game windows are open asks
// first. 立即重启 restarts now (the games open again after the restart);
// 稍后 leaves the update to install when the box quits.
(function () {
  'use strict';

  // Resolves true when the box is to restart into the update now.
  async function askRestart() {
    let reply;
    try {
      reply = await Bridge.ask('gameWindows');
    } catch (err) {
      return true; // the box did not answer: restart as before
    }
    const count = Number(reply.count) || 0;
    if (count <= 0) return true;
    const now = await UI.choose('重启更新', '还有 ' + count + ' 个游戏窗口在运行。立即重启后游戏窗口会重新打开；选择稍后，新版本将在退出盒子时安装。', [
      { label: '稍后', value: false, kind: 'ghost' },
      { label: '立即重启', value: true, kind: 'primary' },
    ], false);
    if (!now) UI.toast('新版本将在退出盒子时安装');
    return now;
  }

  window.lobby = window.lobby || {};
  window.lobby.askUpdateRestart = askRestart;
})();
