// SPDX-License-Identifier: MIT
// Add-alt window: signs an alt in and stores it; "#u=<name>&id=N" re-adds a
// known alt whose sign-in has expired. Reports success with "altadded".
(function () {
  'use strict';

  const form = UI.$('#alt-form');
  const params = UI.fragment();
  const altId = parseInt(params.id, 10) || 0;

  if (params.u) {
    form.elements.username.value = params.u;
    UI.$('#hero-title').textContent = '重新登录小号';
    UI.$('#hero-sub').textContent = '小号 ' + params.u + ' 的登录已失效，请重新输入密码';
    form.elements.password.focus();
  }

  // A refusal puts the caret in the field the reply names (the account for
  // one about the account itself), else in the password.
  form.addEventListener('submit', (ev) => {
    ev.preventDefault();
    UI.submitForm(form, {
      msg: '#alt-msg',
      check: UI.needAccountAndPassword,
      // The box reuses the id only while the name is still that alt's.
      send: (f) => Bridge.ask('altAdd', {
        username: f.username.value.trim(),
        password: f.password.value,
        memo: f.memo.value.trim(),
        id: altId,
      }, { timeout: 20000 }),
      busyText: '正在登录…',
      done: () => Bridge.win('altadded'),
      fallback: 'password',
    });
  });

  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && !ev.defaultPrevented) Bridge.win('close');
  });
})();
