// SPDX-License-Identifier: MIT
// Lobby window, one page per account ("lobby.html" for the main account,
// "lobby.html#alt=N" for alt N): account tabs, games and their servers,
// pay / welfare / user views, and the update status line. The functions the
// box calls in this page are the members of window.lobby (lobby_close.js
// adds `close`).
(function () {
  'use strict';

  const el = UI.el;
  const VIEWS = ['home', 'pay', 'welfare', 'user'];
  const myAlt = parseInt(UI.fragment().alt, 10) || 0;

  const state = {
    accounts: [],
    active: myAlt,
    live: [],
    asleep: [], // open tabs the box has put to sleep
    failed: {}, // alt id -> why its sign-in by 全部启动 failed
    games: [],
    selected: 0,
    servers: new Map(), // gid -> servers reply
    view: 'home',
    upd: 'idle', // the update status line's state (see UPD_TEXT)
    updTimer: 0,
  };

  // ---- Account tabs ----

  function applyAltList(reply) {
    if (!reply || !Array.isArray(reply.list)) return;
    state.accounts = reply.list;
    if (typeof reply.active === 'number') state.active = reply.active;
    state.live = Array.isArray(reply.live) ? reply.live : [];
    state.asleep = Array.isArray(reply.asleep) ? reply.asleep : [];
    renderAccounts();
  }

  function loadAccounts() {
    return Bridge.call('alt').then(applyAltList).catch(function (err) {
      UI.toast('账号列表加载失败：' + UI.errorText(err), 'error');
    });
  }

  function renderAccounts() {
    const box = UI.clear(UI.$('#acct-tabs'));
    state.accounts.forEach(function (acct) {
      const id = Number(acct.id) || 0;
      const main = id === 0 || acct.main === 1;
      const live = state.live.indexOf(id) >= 0;
      const asleep = live && state.asleep.indexOf(id) >= 0;
      const tip = (main ? '主号' : '小号') + ' ' + acct.name + '\n最近登录：' + (acct.at || '未登录') +
        (main ? '\n余额：¥' + UI.money(acct.wallet) : '') +
        (asleep ? '\n已休眠，切换后重新加载' : live ? '\n已打开' : '');
      const tools = main ? null : el('span', { class: 'acct-tools' },
        el('button', { class: 'acct-tool', title: '登录并进入', 'aria-label': '登录并进入', text: '▶',
          onclick: function (ev) { ev.stopPropagation(); launch(acct, ev.currentTarget); } }),
        el('button', { class: 'acct-tool remove', title: '移除小号', 'aria-label': '移除小号', text: '✕',
          onclick: function (ev) { ev.stopPropagation(); removeAlt(acct); } }));
      box.appendChild(el('div', {
        class: 'acct' + (id === state.active ? ' active' : '') + (live ? ' live' : '') + (asleep ? ' asleep' : ''),
        role: 'tab', tabindex: '0', title: tip, dataset: { id: String(id) },
        'aria-selected': id === state.active ? 'true' : 'false',
        onclick: function () { switchTo(acct); },
        onkeydown: function (ev) { if (ev.key === 'Enter') switchTo(acct); },
      },
      el('span', { class: 'dot' + (acct.online ? ' on' : '') }),
      el('span', { class: 'acct-name', text: acct.name }),
      asleep ? el('span', { class: 'acct-sleep', title: '已休眠', 'aria-label': '已休眠', text: 'zZ' }) : null,
      el('span', { class: 'acct-memo', text: main ? '主号' : (acct.memo || acct.at || '') }),
      state.failed[id] ? el('span', { class: 'acct-error', role: 'alert', title: state.failed[id], text: state.failed[id] }) : null,
      tools));
    });
    // 全部启动 shows while some alt of the main account has no tab.
    UI.$('#acct-all').hidden = !state.accounts.some(function (acct) {
      const id = Number(acct.id) || 0;
      return id !== 0 && acct.main !== 1 && state.live.indexOf(id) < 0;
    });
  }

  function highlightActive() {
    document.querySelectorAll('.acct').forEach(function (tab) {
      const on = Number(tab.dataset.id) === state.active;
      tab.classList.toggle('active', on);
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
    });
  }

  function switchTo(acct) {
    const id = Number(acct.id) || 0;
    const needsSignIn = id !== 0 && !acct.online && state.live.indexOf(id) < 0;
    if (needsSignIn) {
      launch(acct);
      return;
    }
    Bridge.ask('altSwitch', { id: id }).then(applyAltList).catch(function (err) {
      UI.toast(UI.errorText(err), 'error');
    });
  }

  // Checks the alt's session (signing it in again when needed) and shows it.
  function launch(acct, button) {
    UI.toast('正在登录 ' + acct.name + '…');
    UI.busy(button, Bridge.ask('altLaunch', { id: Number(acct.id) || 0 }, { timeout: 30000 }))
      .then(function (reply) { delete state.failed[Number(acct.id) || 0]; applyAltList(reply); })
      .catch(function (err) {
        UI.toast(UI.errorText(err), 'error');
        loadAccounts();
      });
  }

  // 全部启动: every alt without an open tab signs in (two at a time in the
  // box); each failure stays in its own row until that alt starts.
  function launchAll(button) {
    UI.toast('正在登录全部小号…');
    UI.busy(button, Bridge.ask('altLaunchAll', {}, { timeout: 300000 }))
      .then(function (reply) {
        state.failed = {};
        (reply && Array.isArray(reply.failed) ? reply.failed : []).forEach(function (f) {
          state.failed[Number(f.id) || 0] = String(f.msg || '登录失败');
        });
        applyAltList(reply);
        const count = Object.keys(state.failed).length;
        UI.toast(count ? count + ' 个小号登录失败' : '全部小号已启动', count ? 'error' : undefined);
      })
      .catch(function (err) {
        UI.toast(UI.errorText(err), 'error');
        loadAccounts();
      });
  }

  function arrangeGames(how) {
    Bridge.ask('arrangeGames', { how: how }).then(function (reply) {
      if (!reply || !reply.count) UI.toast('没有打开的游戏窗口');
    }).catch(function (err) {
      UI.toast(UI.errorText(err), 'error');
    });
  }

  function removeAlt(acct) {
    UI.confirm('移除小号', '确定移除小号「' + acct.name + '」吗？\n移除后需要重新添加才能使用。', '移除', true)
      .then(function (ok) {
        if (!ok) return;
        Bridge.ask('altRemove', { id: Number(acct.id) || 0 }).then(function (reply) {
          applyAltList(reply);
          UI.toast('已移除小号 ' + acct.name);
        }).catch(function (err) {
          UI.toast(UI.errorText(err), 'error');
        });
      });
  }

  // The lobby's own keys between account tabs: Ctrl+Tab / Ctrl+Shift+Tab
  // and Ctrl+PageDown / Ctrl+PageUp the next / previous tab (round the
  // strip), Ctrl+1…Ctrl+9 the n-th. Taken before the page's own handlers.
  function onTabKey(ev) {
    if (!ev.ctrlKey || ev.altKey || ev.metaKey) return;
    let step = 0;
    let nth = -1;
    if (ev.key === 'Tab') step = ev.shiftKey ? -1 : 1;
    else if (ev.key === 'PageDown' && !ev.shiftKey) step = 1;
    else if (ev.key === 'PageUp' && !ev.shiftKey) step = -1;
    else if (/^(Digit|Numpad)[1-9]$/.test(ev.code) && !ev.shiftKey) nth = Number(ev.code.slice(-1)) - 1;
    else return;
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.repeat) return;
    const count = state.accounts.length;
    if (!count) return;
    let at = -1;
    state.accounts.forEach(function (acct, i) {
      if ((Number(acct.id) || 0) === state.active) at = i;
    });
    const to = nth >= 0 ? nth : ((at < 0 ? 0 : at) + step + count) % count;
    if (to < count && to !== at) switchTo(state.accounts[to]);
  }

  // ---- Games ----

  function greeting(name) {
    const h = new Date().getHours();
    const part = h < 6 ? '夜深了' : h < 12 ? '早上好' : h < 18 ? '下午好' : '晚上好';
    return part + '，' + name;
  }

  function loadHome() {
    UI.$('#games-count').textContent = '正在加载游戏…';
    UI.clear(UI.$('#games')).appendChild(el('div', { class: 'empty' }, el('span', { class: 'spinner' }), ' 加载中'));
    return Bridge.call('home').then(function (reply) {
      if (reply && reply.code === 401) {
        showSignedOut(reply.msg);
        return;
      }
      if (!reply || typeof reply !== 'object' || (reply.code && reply.code !== 0)) {
        throw new Error((reply && reply.msg) || '游戏列表加载失败');
      }
      renderHome(reply);
    }).catch(function (err) {
      UI.$('#games-count').textContent = '';
      if (UI.$('#profile-name').textContent === '加载中…') UI.$('#profile-name').textContent = '账号信息未加载';
      UI.clear(UI.$('#games')).appendChild(el('div', { class: 'empty' },
        el('div', { text: UI.errorText(err) }),
        el('button', { class: 'btn', text: '重新加载', onclick: loadHome })));
    });
  }

  function renderHome(reply) {
    const user = reply.user || {};
    const shown = user.nickname || user.name || '玩家';
    UI.$('#greeting').textContent = greeting(shown);
    setProfile({ name: shown, account: user.name, wallet: user.wallet });
    const notice = typeof reply.notice === 'string' ? reply.notice.trim() : '';
    UI.$('#notice').hidden = !notice;
    UI.$('#notice-text').textContent = notice;

    state.games = Array.isArray(reply.games) ? reply.games : [];
    UI.$('#games-count').textContent = state.games.length ? '共 ' + state.games.length + ' 款游戏，点击卡片查看区服' : '';
    const box = UI.clear(UI.$('#games'));
    if (!state.games.length) {
      box.appendChild(el('div', { class: 'empty', text: '暂时没有可玩的游戏' }));
      return;
    }
    state.games.forEach(function (game) { box.appendChild(gameCard(game)); });
    const keep = state.games.some(function (g) { return g.gid === state.selected; });
    selectGame(keep ? gameById(state.selected) : state.games[0]);
  }

  function gameById(gid) {
    return state.games.find(function (g) { return g.gid === gid; }) || null;
  }

  function coverColor(color) {
    return /^#[0-9a-fA-F]{3,8}$/.test(color || '') ? color : '#2f6bff';
  }

  function gameCard(game) {
    const color = coverColor(game.color);
    return el('article', {
      class: 'game card', dataset: { gid: String(game.gid) },
      onclick: function () { selectGame(game); },
    },
    el('div', { class: 'game-cover', style: { background: 'linear-gradient(135deg, ' + color + ', ' + color + 'aa)' } },
      game.tag ? el('span', { class: 'badge', text: game.tag, style: { color: color } }) : null,
      String(game.name || '?').slice(0, 2)),
    el('div', { class: 'game-body' },
      el('h3', { text: game.name }),
      el('p', { class: 'game-desc', text: game.desc || '' }),
      el('div', { class: 'game-foot' },
        el('span', { class: 'muted', text: (Number(game.servers) || 0) + ' 个区服' }),
        el('button', { class: 'btn btn-sm', text: '官网', onclick: function (ev) { ev.stopPropagation(); openSite(game); } }),
        el('button', { class: 'btn btn-primary btn-sm', text: '开始', onclick: function (ev) { ev.stopPropagation(); quickPlay(game); } }))));
  }

  function openSite(game) {
    Bridge.open('gamesite', { gid: game.gid, name: game.name || '' });
  }

  // The account is checked first: an expired session is found there (for
  // the main account the box returns to sign-in) before a game window opens.
  function play(game, server) {
    UI.toast('正在进入 ' + game.name + ' · ' + server.name, 'wait');
    Bridge.ask('user').then(function () {
      Bridge.open('game', { gid: game.gid, sid: server.sid, title: game.name + ' - ' + server.name });
    }).catch(function (err) {
      if (err.code === 401) showSignedOut(err.message);
      else UI.toast(UI.errorText(err), 'error');
    });
  }

  function recommended(reply) {
    const opened = reply && Array.isArray(reply.opened) ? reply.opened : [];
    return opened.find(function (s) { return s.hot; }) || opened[0] || null;
  }

  function loadServers(game) {
    if (state.servers.has(game.gid)) return Promise.resolve(state.servers.get(game.gid));
    return Bridge.ask('servers', { gid: game.gid }).then(function (reply) {
      state.servers.set(game.gid, reply);
      return reply;
    });
  }

  function quickPlay(game) {
    selectGame(game);
    loadServers(game).then(function (reply) {
      const best = recommended(reply);
      if (best) play(game, best);
      else UI.toast(game.name + ' 暂无开放的区服');
    }).catch(function (err) { UI.toast(UI.errorText(err), 'error'); });
  }

  function selectGame(game) {
    if (!game) return;
    state.selected = game.gid;
    document.querySelectorAll('.game').forEach(function (card) {
      card.classList.toggle('selected', Number(card.dataset.gid) === game.gid);
    });
    const panel = UI.clear(UI.$('#servers'));
    panel.appendChild(el('div', { class: 'empty' }, el('span', { class: 'spinner' }), ' 正在获取区服'));
    loadServers(game).then(function (reply) {
      if (state.selected === game.gid) renderServers(game, reply);
    }).catch(function (err) {
      if (state.selected !== game.gid) return;
      UI.clear(panel).appendChild(el('div', { class: 'empty' },
        el('div', { text: UI.errorText(err) }),
        el('button', { class: 'btn', text: '重试', onclick: function () { selectGame(game); } })));
    });
  }

  function renderServers(game, reply) {
    const panel = UI.clear(UI.$('#servers'));
    const opened = Array.isArray(reply.opened) ? reply.opened : [];
    const soon = Array.isArray(reply.soon) ? reply.soon : [];
    const best = recommended(reply);
    panel.appendChild(el('div', { class: 'servers-head' },
      el('h3', { text: game.name }),
      el('a', { text: '游戏官网 ›', onclick: function () { openSite(game); } })));
    if (best) {
      panel.appendChild(el('div', { class: 'quick' },
        el('div', null, el('small', { text: '推荐区服' }), el('strong', { text: best.name })),
        el('button', { class: 'btn btn-sm', text: '进入游戏', onclick: function () { play(game, best); } })));
    }
    panel.appendChild(el('div', { class: 'srv-group', text: '已开区服（' + opened.length + '）' }));
    if (!opened.length) panel.appendChild(el('div', { class: 'muted', text: '暂无开放的区服' }));
    opened.forEach(function (s) {
      panel.appendChild(el('div', { class: 'srv' },
        el('span', { class: 'srv-name', text: s.name }),
        s.hot ? el('span', { class: 'badge hot', text: '火爆' }) : null,
        el('span', { class: 'srv-time', text: s.open_at || '' }),
        el('button', { class: 'btn btn-sm', text: '进入', onclick: function () { play(game, s); } })));
    });
    if (soon.length) {
      panel.appendChild(el('div', { class: 'srv-group', text: '即将开启' }));
      soon.forEach(function (s) {
        panel.appendChild(el('div', { class: 'srv' },
          el('span', { class: 'srv-name', text: s.name }),
          el('span', { class: 'srv-time', text: s.open_at || '' }),
          el('span', { class: 'badge soon', text: '未开启' })));
      });
    }
  }

  function showSignedOut(msg) {
    document.querySelectorAll('.view').forEach(function (v) { v.hidden = true; });
    UI.$('#signed-out').hidden = false;
    UI.$('#signed-out-text').textContent = msg || '请重新登录后继续游戏';
    setProfile({ name: '未登录', wallet: null });
  }

  // ---- Profile and user summary ----

  function setProfile(p) {
    UI.$('#profile-name').textContent = p.name;
    UI.$('#avatar').textContent = String(p.name || '?').slice(0, 1).toUpperCase();
    if (p.account !== undefined) UI.$('#profile-sub').textContent = (myAlt ? '小号 · ' : '主号 · ') + p.account;
    UI.$('#profile-wallet').textContent = p.wallet === null || p.wallet === undefined ? '--' : '¥' + UI.money(p.wallet);
    UI.$('#st-account').textContent = '当前账号：' + (p.account || p.name) + (myAlt ? '（小号）' : '（主号）');
  }

  const USER_FORMAT = {
    wallet: function (v) { return '¥' + UI.money(v); },
    recharge: function (v) { return '¥' + UI.money(v); },
    phone: function (v) { return v || '未绑定'; },
    pwd_at: function (v) { return v || '从未修改'; },
    cache_mb: function (v) { return (Number(v) || 0) + ' MB'; },
    crash_count: function (v) { return (Number(v) || 0) + ' 次'; },
  };

  // Reads the account's figures again. Quiet unless `report`: then the
  // promise fails with what went wrong and resolves with the reply.
  function loadUser(report) {
    return Bridge.call('user').then(function (reply) {
      if (!reply || reply.code !== 0) {
        if (report) throw new Error((reply && reply.msg) || '余额读取失败');
        return reply;
      }
      document.querySelectorAll('[data-user]').forEach(function (node) {
        const key = node.getAttribute('data-user');
        const value = reply[key];
        node.textContent = USER_FORMAT[key] ? USER_FORMAT[key](value) : (value === undefined || value === '' ? '--' : String(value));
      });
      UI.$('#profile-wallet').textContent = '¥' + UI.money(reply.wallet);
      if (reply.uid) UI.$('#profile-sub').textContent = (myAlt ? '小号' : '主号') + ' · UID ' + reply.uid;
      return reply;
    }).catch(function (err) {
      if (report) throw err;
    });
  }

  // 刷新余额: busy while it asks, then the new figure or what went wrong.
  function refreshWallet(button) {
    UI.busy(button, loadUser(true), '正在刷新…').then(function (reply) {
      UI.toast('余额已刷新：¥' + UI.money(reply.wallet));
    }, function (err) {
      UI.toast('刷新余额失败：' + UI.errorText(err), 'error');
    });
  }

  // The box words the customer-service line.
  async function showKf() {
    try {
      UI.toast((await Bridge.ask('kf')).text);
    } catch (err) {
      UI.toast(UI.errorText(err), 'error');
    }
  }

  // ---- Views ----

  function view(name) {
    if (VIEWS.indexOf(name) < 0) name = 'home';
    if (!UI.$('#signed-out').hidden) return;
    state.view = name;
    document.querySelectorAll('.view[data-view]').forEach(function (v) {
      v.hidden = v.dataset.view !== name;
    });
    document.querySelectorAll('.nav-btn').forEach(function (b) {
      b.classList.toggle('active', b.dataset.nav === name);
    });
    if (name !== 'home') loadUser();
  }

  // ---- Update status line ----

  // The line's text for each state. The box sends the state as data
  // (lobby.update); "checking" and "timed_out" are the page's own.
  const UPD_TEXT = {
    checking: function () { return '正在检查更新…'; },
    timed_out: function () { return '检查更新失败，点此重试'; },
    check_failed: function () { return '检查更新失败，请稍后重试'; },
    latest: function () { return '已是最新版本'; },
    found: function (s) { return '发现新版本 v' + s.version + '，正在后台下载…'; },
    no_address: function (s) { return '发现新版本 v' + s.version + '，但未配置下载地址'; },
    manual: function (s) { return '发现新版本 v' + s.version + '，请从 ' + s.url + ' 手动下载安装'; },
    downloading: function (s) {
      return '正在下载新版本 v' + s.version + ' … ' +
        (typeof s.percent === 'number' ? s.percent + '%' : s.mb + ' MB');
    },
    failed: function (s) { return '更新包下载失败（' + s.message + '），点状态栏重试'; },
    ready: function (s) { return '新版本 v' + s.version + ' 已就绪，点击重启更新'; },
    not_ready: function () { return '更新包还没准备好，请稍后重试'; },
  };

  function showUpdate(status) {
    const words = status && UPD_TEXT[status.state];
    if (!words) return;
    const node = UI.$('#st-upd');
    state.upd = status.state;
    node.textContent = words(status);
    node.classList.toggle('ready', status.state === 'ready');
    if (status.state === 'ready') node.title = '点击重启盒子并安装新版本';
    // The address may be cut in a narrow window; the whole line shows on hover.
    if (status.state === 'manual') node.title = node.textContent;
  }

  function checkUpdate() {
    showUpdate({ state: 'checking' });
    clearTimeout(state.updTimer);
    state.updTimer = setTimeout(function () {
      if (state.upd === 'checking') showUpdate({ state: 'timed_out' });
    }, 20000);
  }

  function onUpdClick() {
    if (state.upd === 'ready') {
      window.lobby.askUpdateRestart().then(function (now) {
        if (now) Bridge.win('updateApply');
      });
      return;
    }
    if (state.upd === 'checking' || state.upd === 'downloading') {
      UI.toast(UI.$('#st-upd').textContent);
      return;
    }
    checkUpdate();
    Bridge.win('checkUpdate');
  }

  function checkUpdateOnce() {
    showUpdate({ state: 'checking' });
    Bridge.call('checkUpdate').then(function (r) {
      if (!r || r.code !== 0) {
        showUpdate({ state: 'check_failed' });
        return;
      }
      if (r.note) UI.$('#st-upd').title = '更新说明：' + r.note;
      if (r.ready) showUpdate({ state: 'ready', version: r.version });
      else if (r.has) showUpdate({ state: r.url ? 'found' : 'no_address', version: r.version });
      else showUpdate({ state: 'latest' });
    }).catch(function () {
      showUpdate({ state: 'check_failed' });
    });
  }

  // ---- Page functions called by the box ----

  window.lobby = Object.assign(window.lobby || {}, {
    // The tab of this alt is the one shown.
    active(altId) {
      state.active = Number(altId) || 0;
      highlightActive();
      // A tab shown for the first time has just opened: the list of open
      // tabs this page knows is older than that.
      if (state.live.indexOf(state.active) < 0) loadAccounts();
      // An alt's page shown again checks that its session still holds: it
      // may have ended while the tab stayed open (one reopened at start).
      if (myAlt && state.active === myAlt && UI.$('#signed-out').hidden) {
        loadUser().then(function (reply) {
          if (reply && reply.code === 401) showSignedOut(reply.msg);
        });
      }
    },
    // The alt list and the tab strip are read again.
    refresh() {
      loadAccounts();
    },
    toast(text) {
      UI.toast(text);
    },
    // The update status line shows the status ({state, version, …}).
    update(status) {
      showUpdate(status);
    },
    // One of the views: "home", "pay", "welfare", "user".
    view,
  });
  // The names the box's page contract gives these.
  window.lobbyActive = window.lobby.active;
  window.lobbyRefresh = window.lobby.refresh;
  window.lobbyToast = window.lobby.toast;
  window.Box = { view };

  // ---- Wiring ----

  document.querySelectorAll('.nav-btn').forEach(function (b) {
    b.addEventListener('click', function () { view(b.dataset.nav); });
  });
  document.querySelectorAll('[data-web]').forEach(function (b) {
    b.addEventListener('click', function () { Bridge.open('web', { url: b.dataset.web }); });
  });
  document.querySelectorAll('[data-kf]').forEach(function (b) { b.addEventListener('click', showKf); });
  document.querySelectorAll('[data-refresh]').forEach(function (b) {
    b.addEventListener('click', function () { refreshWallet(b); });
  });
  UI.$('#acct-add').addEventListener('click', function () { Bridge.open('altadd', {}); });
  UI.$('#acct-all').addEventListener('click', function (ev) { launchAll(ev.currentTarget); });
  UI.$('#games-tile').addEventListener('click', function () { arrangeGames('tile'); });
  UI.$('#games-cascade').addEventListener('click', function () { arrangeGames('cascade'); });
  UI.$('#btn-settings').addEventListener('click', function () { Bridge.open('settings', {}); });
  UI.$('#btn-settings-2').addEventListener('click', function () { Bridge.open('settings', {}); });
  UI.$('#btn-kf').addEventListener('click', showKf);
  UI.$('#btn-logout').addEventListener('click', function () {
    UI.confirm('退出登录', '退出后将关闭大厅和所有游戏窗口，确定退出吗？', '退出登录', true).then(function (ok) {
      if (ok) Bridge.win('logout');
    });
  });
  UI.$('#btn-relogin').addEventListener('click', function () {
    if (myAlt) launch({ id: myAlt, name: '小号' });
    else Bridge.win('logout');
  });
  document.addEventListener('keydown', onTabKey, true);
  const upd = UI.$('#st-upd');
  upd.addEventListener('click', onUpdClick);
  upd.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') onUpdClick(); });

  Bridge.config().then(function (cfg) {
    if (cfg.site) UI.$('#site-name').textContent = '· ' + cfg.site;
    if (cfg.version) UI.$('#st-version').textContent = '版本 v' + cfg.version;
  }).catch(function () {});

  view('home');
  loadAccounts();
  loadHome();
  loadUser();
  if (myAlt === 0) checkUpdateOnce();
})();
