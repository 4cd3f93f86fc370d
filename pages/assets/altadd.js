// SPDX-License-Identifier: MIT
// Add-alt window: signs an alt in and stores it; "#u=<name>&id=N" re-adds a
// known alt whose sign-in has expired. Reports success with "altadded".
(function () {
  'use strict';

  var form = UI.$('#alt-form');
  var params = UI.fragment();
  var altId = parseInt(params.id, 10) || 0;

  function setMsg(text) {
    UI.$('#alt-msg').textContent = text || '';
  }

  if (params.u) {
    form.elements.username.value = params.u;
    UI.$('#hero-title').textContent = '重新登录小号';
    UI.$('#hero-sub').textContent = '小号 ' + params.u + ' 的登录已失效，请重新输入密码';
    form.elements.password.focus();
  }

  form.addEventListener('submit', function (ev) {
    ev.preventDefault();
    var f = form.elements;
    var username = f.username.value.trim();
    var password = f.password.value;
    if (!username || !password) {
      setMsg('请输入账号和密码');
      (username ? f.password : f.username).focus();
      return;
    }
    setMsg('');
    // The box reuses the id only while the name is still that alt's.
    var args = { username: username, password: password, memo: f.memo.value.trim(), id: altId };
    var button = form.querySelector('[type=submit]');
    UI.busy(button, Bridge.ask('altAdd', args, { timeout: 20000 }), '正在登录…').then(function () {
      Bridge.win('altadded');
    }).catch(function (err) {
      var text = UI.errorText(err);
      setMsg(text);
      // A refusal about the account itself points at the account field.
      var field = text.indexOf('主号') >= 0 || text.indexOf('已在') >= 0 ? f.username : f.password;
      field.focus();
      field.select();
    });
  });

  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape' && !ev.defaultPrevented) Bridge.win('close');
  });
})();
