// SPDX-License-Identifier: MIT
#include "tools/devserver/platform_pages.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/swf/demo_game.h"

namespace box::dev {
namespace {

// The stylesheet is inlined into every page's head, so no page loads an outside stylesheet.
constexpr const char* kStyle = R"(<style>
body{margin:0;font-family:"Noto Sans CJK SC","Microsoft YaHei",sans-serif;background:#f4f6f9;color:#222}
header{background:#1f2d3d;color:#fff;padding:10px 18px;display:flex;justify-content:space-between;align-items:center}
header b{font-size:18px}
main{max-width:860px;margin:18px auto;padding:0 14px}
.card{background:#fff;border-radius:6px;padding:14px 18px;margin-bottom:14px;box-shadow:0 1px 3px rgba(0,0,0,.08)}
.amount{font-size:26px;color:#c0392b}
.opts button{margin:6px 8px 0 0;padding:8px 18px;border:1px solid #c0392b;background:#fff;color:#c0392b;border-radius:4px}
table{border-collapse:collapse;width:100%}td{padding:6px 4px;border-bottom:1px solid #eee}
.notice{text-align:center;padding:60px 0;font-size:18px}
#stage{display:block;margin:0 auto;background:#000}
</style>)";

// The title and account name are escaped here, but the body is inserted as it is. Callers must
// escape any text they put into the body themselves.
std::string Page(const std::string& title, const std::string& account,
                 const std::string& body) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<title>" +
      HtmlEscape(title) + "</title>" + kStyle + "</head><body>";
  html += "<header><b>" + HtmlEscape(title) + "</b>";
  if (!account.empty()) {
    // The account line appears only when an account name is given; signed-out pages pass an empty
    // one.
    html += "<span id=\"account\">当前账号：" + HtmlEscape(account) + "</span>";
  }
  html += "</header><main>" + body + "</main></body></html>\n";
  return html;
}

}  // namespace

// The escape works byte by byte on the five characters listed. UTF-8 bytes of non-ASCII text are
// all 0x80 or above, so they pass through unchanged.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string FormatAmount(double value) {
  char buf[64];
  // The value is first rounded to two decimals, then trailing zeros and a bare dot are removed.
  // For example, 3.456 becomes "3.46", and 0.001 becomes "0.00", then "0.", then "0".
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The account name is empty, so the header shows no account.
std::string SignInNoticePage() {
  return Page(
      "请先登录", "",
      "<div class=\"card notice\" id=\"signin-required\">"
      "您尚未登录或登录已过期，请先在盒子中登录账号后再打开本页面。</div>");
}

// The form has no action and its button is type="button", so the page submits nothing.
std::string ForgotPasswordPage() {
  return Page(
      "找回密码", "",
      "<div class=\"card\" id=\"forgot-password\">"
      "<h2>找回密码</h2>"
      "<p>请填写账号和绑定的手机号，我们会把重设密码的验证码发送到该手机。</p>"
      "<p><input name=\"username\" placeholder=\"账号\"> "
      "<input name=\"phone\" placeholder=\"绑定的手机号\"> "
      "<button type=\"button\">发送验证码</button></p></div>");
}

std::string NotFoundPage(const std::string& message) {
  return Page("页面不存在", "",
              "<div class=\"card notice\">" + HtmlEscape(message) + "</div>");
}

std::string GamePage(const Game& game, const GameServer& server,
                     const Account& account) {
  // The title is joined from raw names here because Page escapes it.
  const std::string title = game.name + " - " + server.name;
  // The game fills its window (1024 × 640 in the box) below the header and
  // the welcome line, without scrolling.
  std::string body =
      "<style>html,body{height:100%}body{display:flex;flex-direction:column}"
      "main{flex:1;min-height:0;display:flex;"
      "flex-direction:column;max-width:none;width:100%;margin:0;"
      "padding:8px;box-sizing:border-box}main .card{flex:none;"
      "margin-bottom:8px;padding:6px 12px}#stage{flex:1 1 0;min-height:0;"
      "width:100%;height:auto}</style>";
  // Every catalogue and account text is escaped before it goes into the body.
  body += "<div class=\"card\">" + HtmlEscape(game.name) + " · " +
          HtmlEscape(server.name) + "　欢迎您，" +
          HtmlEscape(account.nickname) + "（" + HtmlEscape(account.username) +
          "）</div>";
  // The embed asks for the movie by gid through the /static/game.swf route, which answers 404 for
  // an unknown gid.
  body +=
      "<embed id=\"stage\" src=\"/static/game.swf?gid=" +
      std::to_string(game.gid) +
      "\" "
      "type=\"application/x-shockwave-flash\" width=\"100%\" height=\"100%\" "
      "quality=\"high\" allowscriptaccess=\"sameDomain\">";
  return Page(title, account.username, body);
}

std::string GameSitePage(const Game& game) {
  std::string body =
      "<div class=\"card\"><p>" + HtmlEscape(game.intro) + "</p></div>";
  // Servers are listed in catalogue order, oldest first, unlike the newest-first order of
  // ServersJson.
  body += "<div class=\"card\"><b>服务器列表</b><table>";
  for (const auto& s : game.servers) {
    body += "<tr><td>" + HtmlEscape(s.name) + "</td><td>" +
            (IsOpen(s) ? "火爆开启中" : "即将开启") + "</td></tr>";
  }
  body += "</table></div>";
  return Page(game.name + " 官网", "", body);
}

std::string PayPage(const Account& account) {
  // Both amounts go through FormatAmount, so 100 shows as "100" and 12.5 as "12.5".
  std::string body =
      "<div class=\"card\">账户余额<div class=\"amount\" id=\"wallet\">" +
      FormatAmount(account.wallet) +
      " 元</div>累计充值：<span id=\"recharge\">" +
      FormatAmount(account.recharge) + "</span> 元</div>";
  body += "<div class=\"card\"><b>选择充值金额</b><div class=\"opts\">";
  // The fixed amounts become buttons with no handler, so nothing is charged.
  for (int amount : {10, 50, 100, 500, 1000}) {
    body +=
        "<button type=\"button\">" + std::to_string(amount) + " 元</button>";
  }
  body +=
      "</div><p>充值比例 1 元 = 10 元宝，到账后请在游戏内查收。</p>"
      "<p>测试环境不产生真实扣费。</p></div>";
  return Page("充值中心", account.username, body);
}

std::string WelfarePage(const Account& account) {
  // The gift code is built from the uid, so uid 10001 shows the code XINSHOU-10001.
  std::string body =
      "<div class=\"card\"><b>每日签到</b><p>连续签到 7 "
      "天可领取稀有坐骑礼包。</p>"
      "<button type=\"button\">立即签到</button></div>"
      "<div class=\"card\"><b>新手礼包</b><p>礼包码：<code>XINSHOU-" +
      std::to_string(account.uid) +
      "</code>，在游戏内“福利”界面兑换。</p></div>"
      "<div class=\"card\"><b>充值返利</b><p>单日累计充值满 100 元返 10% "
      "元宝。</p></div>";
  return Page("福利中心", account.username, body);
}

std::string UserPage(const Account& account) {
  std::string body = "<div class=\"card\"><table>";
  // An empty phone shows as not bound. A non-empty phone was already masked by Upsert when it was
  // stored.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"账号", account.username},
      {"昵称", account.nickname},
      {"用户编号", std::to_string(account.uid)},
      {"注册时间", account.reg_at},
      {"绑定手机", account.phone.empty() ? "未绑定" : account.phone},
      {"账户余额", FormatAmount(account.wallet) + " 元"},
      {"累计充值", FormatAmount(account.recharge) + " 元"},
      {"密码修改时间", account.pwd_at},
  };
  for (const auto& [name, value] : rows) {
    // Both the label and the value are escaped, because Page inserts the body as it is.
    body += "<tr><td>" + HtmlEscape(name) + "</td><td>" + HtmlEscape(value) +
            "</td></tr>";
  }
  body += "</table></div>";
  return Page("用户中心", account.username, body);
}

std::string IndexPage() {
  std::string body = "<div class=\"card\"><b>热门游戏</b><table>";
  for (const auto& g : Games()) {
    // Each link leads to /game/<gid>, which the page router answers with GameSitePage.
    body += "<tr><td><a href=\"/game/" + std::to_string(g.gid) + "\">" +
            HtmlEscape(g.name) + "</a></td><td>" + HtmlEscape(g.desc) +
            "</td></tr>";
  }
  body += "</table></div>";
  return Page("游戏平台", "", body);
}

// The gid is passed on unchanged; the route passes 0 when the request has no gid.
std::string GameMovieSwf(int gid) { return swf::DemoGameSwf(gid); }

}  // namespace box::dev
