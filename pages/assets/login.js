// SPDX-License-Identifier: MIT
// Sign-in window: sign in with the main account, or register one (with a
// captcha); both hand over to the lobby with the window command "login-ok".
(function () {
  'use strict';

  const loginForm = UI.$('#login-form');
  const registerForm = UI.$('#register-form');
  let captchaLoaded = false;

  function showView(name) {
    const register = name === 'register';
    document.querySelectorAll('.seg-btn').forEach((b) => {
      b.classList.toggle('active', b.dataset.view === name);
    });
    loginForm.hidden = register;
    registerForm.hidden = !register;
    document.body.classList.toggle('registering', register);
    UI.$('#hero-title').textContent = register ? '注册新账号' : '欢迎回来';
    const first = (register ? registerForm : loginForm).elements.username;
    if (register && !captchaLoaded) loadCaptcha();
    first.focus();
  }

  // Named controls of the register form. The refresh button beside the
  // captcha field must never share its name, or `elements.captcha` turns
  // into a list of both.
  async function loadCaptcha() {
    const img = UI.$('#captcha-img');
    const label = UI.$('#captcha-text');
    label.textContent = '加载中…';
    label.hidden = false;
    img.hidden = true;
    let reply;
    try {
      reply = await Bridge.call('captcha');
    } catch (err) {
      label.textContent = '获取失败，点击重试';
      UI.setText('#register-msg', UI.errorText(err));
      return;
    }
    const url = reply && typeof reply.url === 'string' ? reply.url : '';
    if (url.indexOf('data:image/') !== 0) {
      label.textContent = '获取失败，点击重试';
      return;
    }
    img.src = url;
    img.hidden = false;
    label.hidden = true;
    captchaLoaded = true;
    registerForm.elements.captcha.value = '';
  }

  // A refused sign-in puts the caret in the field the reply names, else in
  // the password.
  function submitLogin(ev) {
    ev.preventDefault();
    UI.submitForm(loginForm, {
      msg: '#login-msg',
      check: UI.needAccountAndPassword,
      send: (f) => Bridge.ask('login', {
        username: f.username.value.trim(),
        password: f.password.value,
        remember: f.remember.checked,
      }),
      busyText: '正在登录…',
      done: () => Bridge.win('login-ok'),
      fallback: 'password',
    });
  }

  // What the register form lacks before it is sent, and where to fix it.
  function registerProblem(f) {
    const username = f.username.value.trim();
    const password = f.password.value;
    if (!username || !password) {
      return { text: '请填写账号和密码', field: username ? f.password : f.username };
    }
    if (password !== f.password_confirm.value) return { text: '两次输入的密码不一致', field: f.password_confirm };
    if (!f.captcha.value.trim()) return { text: '请输入验证码', field: f.captcha };
    return null;
  }

  // A refusal takes a fresh captcha (a used or wrong one is not accepted
  // twice); the caret goes to the field the reply names, else to the
  // captcha.
  function submitRegister(ev) {
    ev.preventDefault();
    UI.submitForm(registerForm, {
      msg: '#register-msg',
      check: registerProblem,
      send: (f) => Bridge.ask('register', {
        username: f.username.value.trim(),
        password: f.password.value,
        password_confirm: f.password_confirm.value,
        captcha: f.captcha.value.trim(),
      }),
      busyText: '正在注册…',
      done: () => Bridge.win('login-ok'),
      refused: loadCaptcha,
      fallback: 'captcha',
    });
  }

  document.querySelectorAll('.seg-btn').forEach((b) => {
    b.addEventListener('click', () => showView(b.dataset.view));
  });
  UI.$('#captcha-refresh').addEventListener('click', () => {
    UI.setText('#register-msg', ''); // the old message was about the old picture
    loadCaptcha();
    registerForm.elements.captcha.focus();
  });
  UI.$('#captcha-img').addEventListener('error', () => {
    UI.$('#captcha-img').hidden = true;
    UI.$('#captcha-text').hidden = false;
    UI.$('#captcha-text').textContent = '获取失败，点击重试';
  });
  UI.$('#forget').addEventListener('click', (ev) => {
    ev.preventDefault();
    Bridge.call('openUrl', { url: 'forget' }).catch((err) => {
      UI.setText('#login-msg', UI.errorText(err));
    });
  });
  loginForm.addEventListener('submit', submitLogin);
  registerForm.addEventListener('submit', submitRegister);

  Bridge.config().then((cfg) => {
    if (cfg.site) UI.$('#site-name').textContent = cfg.site;
    if (cfg.remember_user) {
      loginForm.elements.username.value = cfg.remember_user;
      loginForm.elements.password.focus();
    }
  }).catch(() => {});
})();
