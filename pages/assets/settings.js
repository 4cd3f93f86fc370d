// SPDX-License-Identifier: MIT
// Settings window: preference switches, the game-window limit, cache
// clearing, crash records, version and customer-service details.
(function () {
  'use strict';

  const setText = UI.setText;

  // The box keeps 1 to 5 game windows whatever is stored.
  function shownMaxTabs(n) {
    n = Number(n) || 0;
    return Math.min(5, Math.max(1, n));
  }

  // The box's own "保存失败：…" answers already say what failed.
  function failText(prefix, err) {
    const text = UI.errorText(err);
    return text.indexOf('保存失败') === 0 ? text : prefix + text;
  }

  function onToggle(ev) {
    const input = ev.currentTarget;
    const value = input.checked ? 1 : 0;
    UI.busy(input, Bridge.ask('setCfg', { key: input.dataset.cfg, value: value })).then(function () {
      UI.toast(value ? '已开启' : '已关闭');
    }).catch(function (err) {
      input.checked = !value;
      UI.toast(failText('保存失败：', err), 'error');
    });
  }

  function cycleTabs(ev) {
    UI.busy(ev.currentTarget, Bridge.call('cycleMaxTabs')).then(function (reply) {
      if (!reply || typeof reply.max_tabs !== 'number') throw new Error(reply && reply.msg);
      const n = shownMaxTabs(reply.max_tabs);
      setText('#max-tabs', String(n));
      UI.toast('最多同时打开 ' + n + ' 个游戏窗口');
    }).catch(function (err) {
      UI.toast(failText('调整失败：', err), 'error');
    });
  }

  // Alt tabs hibernate after this many minutes unseen (0: never); a stored
  // value that is not among the choices is shown as it is.
  function showHibernate(minutes) {
    const select = UI.$('#hibernate');
    const n = Number(minutes);
    const value = String(isFinite(n) && n >= 0 ? Math.floor(n) : 10);
    const known = Array.prototype.some.call(select.options, function (o) { return o.value === value; });
    if (!known) select.appendChild(UI.el('option', { value: value, text: value + ' 分钟' }));
    select.value = value;
    select.dataset.saved = value;
    select.disabled = false;
  }

  function onHibernate(ev) {
    const select = ev.currentTarget;
    const value = select.value;
    UI.busy(select, Bridge.ask('setCfg', { key: 'hibernate', value: Number(value) })).then(function () {
      select.dataset.saved = value;
      UI.toast(value === '0' ? '小号标签不再休眠' : '小号标签 ' + value + ' 分钟未查看后休眠');
    }).catch(function (err) {
      select.value = select.dataset.saved;
      UI.toast(failText('保存失败：', err), 'error');
    });
  }

  function clearCache(ev) {
    UI.busy(ev.currentTarget, Bridge.ask('clearCache', {}, { timeout: 60000 }), '正在清理…').then(function (reply) {
      const mb = Number(reply.mb) || 0;
      UI.toast('已清理 ' + mb + ' MB');
      loadSummary();
    }).catch(function (err) {
      UI.toast('清理失败：' + UI.errorText(err), 'error');
    });
  }

  function loadSummary() {
    return Bridge.ask('user').then(function (r) {
      setText('#cache-mb', (Number(r.cache_mb) || 0) + ' MB');
      setText('#crash-count', String(Number(r.crash_count) || 0));
      setText('#crash-last', r.crash_last ? UI.crashTime(r.crash_last) : '无');
    }).catch(function (err) {
      setText('#cache-mb', '未知');
      setText('#crash-count', '--');
      setText('#crash-last', UI.errorText(err));
    });
  }

  function loadKf() {
    return Bridge.ask('kf').then(function (r) {
      setText('#kf-qq', r.kf_qq || '暂无');
      setText('#kf-group', r.player_group || '暂无');
    }).catch(function () {
      setText('#kf-qq', '暂无');
      setText('#kf-group', '暂无');
    });
  }

  document.querySelectorAll('[data-cfg]').forEach(function (input) {
    input.disabled = true; // until the stored values are known
    input.addEventListener('change', onToggle);
  });
  UI.$('#btn-tabs').addEventListener('click', cycleTabs);
  UI.$('#btn-cache').addEventListener('click', clearCache);
  UI.$('#hibernate').addEventListener('change', onHibernate);
  UI.$('#btn-crashlog').addEventListener('click', function () {
    Bridge.open('web', { url: 'crashlog' });
  });

  Bridge.config().then(function (cfg) {
    const tray = Number(cfg.tray) === 1;
    document.querySelectorAll('[data-boot]').forEach(function (input) {
      // A switch that needs the system tray shows off and cannot be changed
      // where the desktop has none; its stored value is kept as it is.
      const unavailable = input.dataset.needs === 'tray' && !tray;
      input.checked = !unavailable && Number(cfg[input.dataset.boot]) !== 0 && cfg[input.dataset.boot] !== undefined;
      input.disabled = unavailable;
    });
    UI.$('#tray-note').hidden = tray;
    setText('#max-tabs', String(shownMaxTabs(cfg.max_tabs)));
    showHibernate(cfg.hibernate_minutes);
    setText('#ver', cfg.version ? 'v' + cfg.version : '--');
    setText('#site', cfg.site || '--');
    setText('#cef-ver', cfg.engine_version || cfg.cef_version || '--');
    setText('#flash-ver', cfg.flash_version || '--');
  }).catch(function (err) {
    UI.toast('读取设置失败：' + UI.errorText(err), 'error');
  });
  loadSummary();
  loadKf();
})();
