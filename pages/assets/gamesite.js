// SPDX-License-Identifier: MIT
// Game site window ("#gid=N&name=<name>"): the game's introduction, news and
// guides, and its servers with play buttons.
(function () {
  'use strict';

  const el = UI.el;
  const params = UI.fragment();
  const gid = parseInt(params.gid, 10) || 0;
  let name = params.name || '';
  let best = null;

  function setName(text) {
    name = text || name;
    UI.$('#game-name').textContent = name || '游戏官网';
    UI.$('#title-name').textContent = name ? '· ' + name : '';
    document.title = name ? name + ' - 游戏官网' : '游戏官网';
  }

  function play(server) {
    Bridge.open('game', { gid: gid, sid: server.sid, title: name + ' - ' + server.name });
    UI.toast('正在进入 ' + server.name, 'wait');
  }

  function listOr(box, items, emptyText, make) {
    UI.clear(box);
    if (!items.length) box.appendChild(el('p', { class: 'muted', text: emptyText }));
    items.forEach(function (item) { box.appendChild(make(item)); });
  }

  function renderSite(r) {
    setName(r.name);
    UI.$('#game-intro').textContent = r.intro || '暂无游戏介绍';
    listOr(UI.$('#news'), Array.isArray(r.news) ? r.news : [], '暂无公告', function (n) {
      return el('li', null, el('span', { class: 'title', text: n.title || '' }), el('span', { class: 'date', text: n.date || '' }));
    });
    listOr(UI.$('#guides'), Array.isArray(r.guides) ? r.guides : [], '暂无攻略', function (g) {
      return el('details', { class: 'guide' }, el('summary', { text: g.title || '' }), el('p', { text: g.text || '' }));
    });
    const first = UI.$('.guide');
    if (first) first.open = true;
  }

  function siteFailed(err) {
    UI.$('#game-intro').textContent = UI.errorText(err);
    UI.clear(UI.$('#news')).appendChild(el('li', { class: 'muted', text: '暂无公告' }));
    UI.clear(UI.$('#guides')).appendChild(el('button', { class: 'btn', text: '重新加载', onclick: loadSite }));
  }

  function loadSite() {
    return Bridge.ask('gamesite', { gid: gid }).then(renderSite).catch(siteFailed);
  }

  function serverRow(s, open) {
    return el('div', { class: 'srv' },
      el('span', { class: 'srv-name', text: s.name }),
      s.hot ? el('span', { class: 'badge hot', text: '火爆' }) : null,
      el('span', { class: 'srv-time', text: s.open_at || '' }),
      open ? el('button', { class: 'btn btn-sm', text: '进入', onclick: function () { play(s); } })
        : el('span', { class: 'badge soon', text: '未开启' }));
  }

  function renderServers(r) {
    const opened = Array.isArray(r.opened) ? r.opened : [];
    const soon = Array.isArray(r.soon) ? r.soon : [];
    const box = UI.clear(UI.$('#servers'));
    box.appendChild(el('div', { class: 'srv-group', text: '已开区服（' + opened.length + '）' }));
    if (!opened.length) box.appendChild(el('p', { class: 'muted', text: '暂无开放的区服' }));
    opened.forEach(function (s) { box.appendChild(serverRow(s, true)); });
    if (soon.length) {
      box.appendChild(el('div', { class: 'srv-group', text: '即将开启' }));
      soon.forEach(function (s) { box.appendChild(serverRow(s, false)); });
    }
    best = opened.find(function (s) { return s.hot; }) || opened[0] || null;
    UI.$('#btn-play').disabled = !best;
    UI.$('#play-hint').textContent = best ? '推荐：' + best.name : '暂无开放的区服';
  }

  function loadServers() {
    return Bridge.ask('servers', { gid: gid }).then(renderServers).catch(function (err) {
      UI.clear(UI.$('#servers')).appendChild(el('div', null,
        el('p', { class: 'muted', text: UI.errorText(err) }),
        el('button', { class: 'btn btn-sm', text: '重试', onclick: loadServers })));
    });
  }

  UI.$('#btn-play').addEventListener('click', function () {
    if (best) play(best);
  });

  setName(name);
  if (!gid) {
    siteFailed(new Error('没有指定游戏'));
    UI.clear(UI.$('#servers')).appendChild(el('p', { class: 'muted', text: '没有指定游戏' }));
    return;
  }
  loadSite();
  loadServers();
})();
