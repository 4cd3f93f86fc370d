// SPDX-License-Identifier: MIT
// Static checks of the local pages: every script parses as a classic
// browser script, pages and styles reference only files that exist in the
// pages folder (nothing from the network), each page loads the bridge first
// and has a title bar with window buttons, and the lobby provides the page
// functions and the status element the box calls.
// Usage: node check_pages.js <pages dir> [<installed ui dir>]
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const pagesDir = path.resolve(process.argv[2] || '');
const installedDir = process.argv[3] ? path.resolve(process.argv[3]) : '';
const PAGES = ['login.html', 'lobby.html', 'settings.html', 'altadd.html', 'gamesite.html'];
const failures = [];

function fail(file, message) {
  failures.push(path.relative(pagesDir, file) + ': ' + message);
}

function walk(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    return e.isDirectory() ? walk(full) : [full];
  });
}

// A reference must be a relative path to an existing file inside the pages.
function checkRef(file, ref) {
  if (/^(data:|#|about:blank$)/i.test(ref)) return;
  if (/^([a-z][a-z0-9+.-]*:|\/\/|\/)/i.test(ref)) {
    fail(file, 'not a local relative reference: ' + ref);
    return;
  }
  const target = path.resolve(path.dirname(file), ref.replace(/[?#].*$/, ''));
  if (!target.startsWith(pagesDir + path.sep) || !fs.existsSync(target)) {
    fail(file, 'missing file: ' + ref);
  }
}

function checkScript(file) {
  try {
    new vm.Script(fs.readFileSync(file, 'utf8'), { filename: file });
  } catch (e) {
    fail(file, 'does not parse: ' + e.message);
  }
}

function checkCss(file) {
  const css = fs.readFileSync(file, 'utf8');
  for (const m of css.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)) checkRef(file, m[2]);
  if (/@import/.test(css)) fail(file, '@import is not used by the pages');
}

function checkPage(file) {
  const html = fs.readFileSync(file, 'utf8');
  for (const m of html.matchAll(/\s(?:src|href)\s*=\s*"([^"]*)"/g)) checkRef(file, m[1]);
  if (!/<html lang="zh-CN">/.test(html)) fail(file, 'not marked lang="zh-CN"');
  if (/<script(?![^>]*\ssrc=)[^>]*>/.test(html)) fail(file, 'inline script; page scripts live in assets/');
  if (/type\s*=\s*"module"/.test(html)) fail(file, 'module scripts do not load from file URLs');
  const scripts = [...html.matchAll(/<script\s[^>]*src="([^"]+)"/g)].map((m) => m[1]);
  if (scripts[0] !== 'assets/bridge.js') fail(file, 'assets/bridge.js must be the first script');
  if (!/class="titlebar[^"]*"/.test(html)) fail(file, 'no title bar');
  for (const cmd of ['min', 'close']) {
    if (!html.includes('data-win="' + cmd + '"')) fail(file, 'no window button for ' + cmd);
  }
}

function read(rel) {
  return fs.readFileSync(path.join(pagesDir, rel), 'utf8');
}

function checkContract() {
  const bridge = path.join(pagesDir, 'assets/bridge.js');
  if (!/window\.__vemoResolve\s*=/.test(read('assets/bridge.js'))) fail(bridge, 'does not define window.__vemoResolve');
  const lobbyJs = path.join(pagesDir, 'assets/lobby.js');
  const lobby = read('assets/lobby.js');
  // The box's calls in the lobby go to members of window.lobby; four of them
  // also keep the names the page contract gives them.
  const members = lobby.slice(lobby.indexOf('window.lobby = Object.assign('));
  for (const fn of ['active', 'refresh', 'toast', 'update']) {
    if (!new RegExp('\\n    ' + fn + '\\(').test(members)) fail(lobbyJs, 'does not define window.lobby.' + fn);
  }
  if (!/\n    view,\n/.test(members)) fail(lobbyJs, 'does not define window.lobby.view');
  for (const fn of ['Active', 'Refresh', 'Toast']) {
    const alias = 'window.lobby' + fn + ' = window.lobby.' + fn.toLowerCase() + ';';
    if (!lobby.includes(alias)) fail(lobbyJs, 'does not define window.lobby' + fn);
  }
  if (!/window\.Box\s*=\s*\{\s*view\s*\}/.test(lobby)) fail(lobbyJs, 'does not define window.Box.view');
  // Closing the lobby from outside the page asks through this one.
  if (!/window\.lobby\.close\s*=/.test(read('assets/lobby_close.js'))) fail(path.join(pagesDir, 'assets/lobby_close.js'), 'does not define window.lobby.close');
  // The box's calls in any of its pages.
  const ui = read('assets/ui.js');
  for (const fn of ['toast', 'gameRefused']) {
    if (!new RegExp('\\n    ' + fn + ': ' + fn + ',').test(ui)) fail(path.join(pagesDir, 'assets/ui.js'), 'does not define UI.' + fn);
  }
  if (!/id="st-upd"/.test(read('lobby.html'))) fail(path.join(pagesDir, 'lobby.html'), 'no element with id "st-upd"');
  if (!/var\(--accent\)|--accent:/.test(read('assets/box.css'))) fail(path.join(pagesDir, 'assets/box.css'), 'no --accent colour');
}

// The build copies every page file unchanged into the program's ui folder.
function checkInstalled(files) {
  for (const file of files) {
    const rel = path.relative(pagesDir, file);
    if (rel === 'CMakeLists.txt') continue;
    const copy = path.join(installedDir, rel);
    if (!fs.existsSync(copy)) failures.push('ui/' + rel + ': not installed');
    else if (!fs.readFileSync(copy).equals(fs.readFileSync(file))) failures.push('ui/' + rel + ': differs from pages/' + rel);
  }
}

const files = walk(pagesDir);
for (const page of PAGES) {
  if (!fs.existsSync(path.join(pagesDir, page))) failures.push(page + ': missing');
}
for (const file of files) {
  if (file.endsWith('.js')) checkScript(file);
  else if (file.endsWith('.css')) checkCss(file);
  else if (file.endsWith('.html')) checkPage(file);
}
checkContract();
if (installedDir) checkInstalled(files);

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log('pages: ' + files.length + ' files checked');
