// SPDX-License-Identifier: MIT
#include "update/update_status.h"

#include "base/text.h"
#include "browser/page_nav.h"

namespace box {

std::string UpdateHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
        out += c;
    }
  }
  return out;
}

std::string UpdateStatusScript(const std::string& html) {
  return "var e=document.getElementById('st-upd');if(e)e.innerHTML=" +
         JsonQuoteForScript(html) + ";";
}

std::string UpdateReadyScript(const std::string& version) {
  return "window.lobbyUpdReady&&window.lobbyUpdReady(" +
         JsonQuoteForScript(version) + ");";
}

void SetUpdateStatus(const std::string& html) {
  RunInLobby(UpdateStatusScript(html));
}

void AnnounceUpdateReady(const std::string& version) {
  SetUpdateStatus("<span style=\"color:var(--accent)\">新版本 v" +
                  UpdateHtml(version) + " 已就绪，点击重启更新</span>");
  RunInLobby(UpdateReadyScript(version));
}

void UpdateToast(const std::string& text) { LobbyToast(text); }

}  // namespace box
