// SPDX-License-Identifier: MIT
// Sign-in window: sign in with the main account, or register one (with a
// captcha); both hand over to the lobby with the window command "login-ok".
(function () {
  'use strict';

  var loginForm = UI.$('#login-form');
  var registerForm = UI.$('#register-form');
  var captchaLoaded = false;

  function showView(name) {
    var register = name === 'register';
    document.querySelectorAll('.seg-btn').forEach(function (b) {
      b.classList.toggle('active', b.dataset.view === name);
    });
    loginForm.hidden = register;
    registerForm.hidden = !register;
    document.body.classList.toggle('registering', register);
    UI.$('#hero-title').textContent = register ? '注册新账号' : '欢迎回来';
    var first = (register ? registerForm : loginForm).elements.username;
    if (register && !captchaLoaded) loadCaptcha();
    first.focus();
  }

  function setMsg(id, text) {
    UI.$(id).textContent = text || '';
  }

  // The field a server message is about: the captcha unless it names the
  // account or the password.
  function faultyField(f, text) {
    if (text.indexOf('验证码') >= 0) return f.captcha;
    if (text.indexOf('密码') >= 0) return f.password;
    if (text.indexOf('账号') >= 0) return f.username;
    return f.captcha;
  }

  // Named controls of the register form. The refresh button beside the
  // captcha field must never share its name, or `elements.captcha` turns
  // into a list of both.
  function loadCaptcha() {
    var img = UI.$('#captcha-img');
    var label = UI.$('#captcha-text');
    label.textContent = '加载中…';
    label.hidden = false;
    img.hidden = true;
    return Bridge.call('captcha').then(function (reply) {
      var url = reply && typeof reply.url === 'string' ? reply.url : '';
      if (url.indexOf('data:image/') !== 0) {
        label.textContent = '获取失败，点击重试';
        return;
      }
      img.src = url;
      img.hidden = false;
      label.hidden = true;
      captchaLoaded = true;
      registerForm.elements.captcha.value = '';
    }).catch(function (err) {
      label.textContent = '获取失败，点击重试';
      setMsg('#register-msg', UI.errorText(err));
    });
  }

  function submitLogin(ev) {
    ev.preventDefault();
    var f = loginForm.elements;
    var username = f.username.value.trim();
    var password = f.password.value;
    if (!username || !password) {
      setMsg('#login-msg', '请输入账号和密码');
      (username ? f.password : f.username).focus();
      return;
    }
    setMsg('#login-msg', '');
    var args = { username: username, password: password, remember: f.remember.checked };
    var button = loginForm.querySelector('[type=submit]');
    UI.busy(button, Bridge.ask('login', args), '正在登录…').then(function () {
      Bridge.win('login-ok');
    }).catch(function (err) {
      setMsg('#login-msg', UI.errorText(err));
      f.password.select();
    });
  }

  function submitRegister(ev) {
    ev.preventDefault();
    var f = registerForm.elements;
    var args = {
      username: f.username.value.trim(),
      password: f.password.value,
      password_confirm: f.password_confirm.value,
      captcha: f.captcha.value.trim(),
    };
    var local = !args.username || !args.password ? '请填写账号和密码'
      : args.password !== args.password_confirm ? '两次输入的密码不一致'
        : !args.captcha ? '请输入验证码' : '';
    if (local) {
      setMsg('#register-msg', local);
      var field = !args.username ? f.username : !args.password ? f.password
        : args.password !== args.password_confirm ? f.password_confirm : f.captcha;
      field.focus();
      return;
    }
    setMsg('#register-msg', '');
    var button = registerForm.querySelector('[type=submit]');
    UI.busy(button, Bridge.ask('register', args), '正在注册…').then(function () {
      Bridge.win('login-ok');
    }).catch(function (err) {
      var text = UI.errorText(err);
      setMsg('#register-msg', text);
      loadCaptcha(); // a used or wrong captcha is not accepted twice
      var field = faultyField(f, text);
      field.focus();
      if (field.select) field.select();
    });
  }

  document.querySelectorAll('.seg-btn').forEach(function (b) {
    b.addEventListener('click', function () { showView(b.dataset.view); });
  });
  UI.$('#captcha-refresh').addEventListener('click', function () {
    setMsg('#register-msg', ''); // the old message was about the old picture
    loadCaptcha();
    registerForm.elements.captcha.focus();
  });
  UI.$('#captcha-img').addEventListener('error', function () {
    UI.$('#captcha-img').hidden = true;
    UI.$('#captcha-text').hidden = false;
    UI.$('#captcha-text').textContent = '获取失败，点击重试';
  });
  UI.$('#forget').addEventListener('click', function (ev) {
    ev.preventDefault();
    Bridge.call('openUrl', { url: 'forget' }).catch(function (err) {
      setMsg('#login-msg', UI.errorText(err));
    });
  });
  loginForm.addEventListener('submit', submitLogin);
  registerForm.addEventListener('submit', submitRegister);

  Bridge.config().then(function (cfg) {
    if (cfg.site) UI.$('#site-name').textContent = cfg.site;
    if (cfg.remember_user) {
      loginForm.elements.username.value = cfg.remember_user;
      loginForm.elements.password.focus();
    }
  }).catch(function () {});
})();
