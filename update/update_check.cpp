// SPDX-License-Identifier: MIT
#include "update/update_check.h"

#include "api/api_request.h"
#include "app/run_log.h"
#include "base/text.h"
#include "browser/request_context.h"
#include "state/site_config.h"
#include "update/pending_update.h"
#include "update/update_download.h"
#include "update/update_status.h"
#include "update/version.h"

namespace box {

namespace {

// UpdateState: set when a download starts, cleared when its completion has
// been handled. Main thread only.
bool g_downloading = false;

void OnVersionReply(bool ok, const std::string& body,
                    const BridgeReply& reply) {
  if (!ok) {
    // A failed request still answers the page with ok true; the failure is carried as code 1 in
    // the body.
    if (reply) reply(true, "{\"code\":1,\"msg\":\"无法连接服务器\"}");
    SetUpdateStatus("检查更新失败，请稍后重试");
    return;
  }
  const std::string version = JsonGetString(body, "version", "");
  const std::string url = JsonGetString(body, "url", "");
  const std::string note = JsonGetString(body, "note", "");
  const std::string sig = JsonGetString(body, "sig", "");
  // The installer's size, when the reply announces one: the download stops
  // there.
  const double announced = JsonGetNumber(body, "size", 0);
  // A missing, zero, sub-byte or absurd size becomes 0, meaning no announced ceiling; 123456.7
  // truncates to 123456.
  const uint64_t size =
      announced >= 1 && announced < 1e15 ? static_cast<uint64_t>(announced) : 0;
  const bool has = !version.empty() && NewerThanRunning(version);
  std::string pending;
  // Ready only when the stored pending version is the one now offered; an older pending version
  // leaves ready false, and the new download then starts by removing its pending.json and
  // signature.
  const bool ready = has && ValidPendingUpdate(&pending) && pending == version;
  if (reply) {
    // The page is answered before any status line or download starts, in the shape
    // {"code":0,"has":…,"ready":…,"version":…,"url":…,"note":…}.
    reply(true, "{\"code\":0,\"has\":" + std::string(has ? "true" : "false") +
                    ",\"ready\":" + (ready ? "true" : "false") +
                    ",\"version\":" + JsonQuote(version) + ",\"url\":" +
                    JsonQuote(url) + ",\"note\":" + JsonQuote(note) + "}");
  }
  // Escaped once here for the status lines below; the raw version still goes to the page and the
  // download.
  const std::string shown = UpdateHtml(version);
  if (!has) {
    SetUpdateStatus("已是最新版本");
  } else if (g_downloading) {
    // The running download reports for itself.
  } else if (ready) {
    AnnounceUpdateReady(version);
  } else if (url.empty()) {
    SetUpdateStatus("发现新版本 v" + shown + "，但未配置下载地址");
  } else if (g_site.update_key.empty()) {
    // Without the site's key no installer can be checked, so none is fetched.
    SetUpdateStatus("发现新版本 v" + shown + "，请从 " + UpdateHtml(url) +
                    " 手动下载安装");
  } else {
    SetUpdateStatus("发现新版本 v" + shown + "，正在后台下载…");
    StartUpdateDownload(version, url, sig, size);
  }
}

}  // namespace

void CheckForUpdate(int32_t account_id, BridgeReply reply) {
  // The reply is moved into the callback, so the page hears back only once the request has
  // succeeded or failed.
  SendApiRequest(ApiUrl("/boxapi/version"), false, "",
                 AccountRequestContext(account_id),
                 [reply = std::move(reply)](bool ok, int, std::string body) {
                   OnVersionReply(ok, body, reply);
                 });
}

void StartUpdateDownload(const std::string& version, const std::string& url,
                         const std::string& sig, uint64_t size) {
  // Only one download runs at a time; a call while one is running is ignored.
  if (g_downloading) return;
  g_downloading = true;
  LogLine("[upd] start download v" + version);
  const std::string shown = UpdateHtml(version);
  DownloadInstaller(
      url, version, sig,
      [version, shown](bool ok, const std::string& message) {
        // Cleared before the outcome is shown, so a retry from the status line can start a new
        // download.
        g_downloading = false;
        if (!ok) {
          SetUpdateStatus("更新包下载失败（" + UpdateHtml(message) +
                          "），点状态栏重试");
          return;
        }
        AnnounceUpdateReady(version);
        UpdateToast("新版本 v" + version + " 已下载完成，退出盒子后自动更新");
      },
      [shown](int percent, uint64_t received, int64_t) {
        // Percent is -1 when the total is unknown; then whole megabytes are shown, e.g. 5,242,880
        // bytes as 5 MB.
        if (percent >= 0) {
          SetUpdateStatus("正在下载新版本 v" + shown + " … " +
                          std::to_string(percent) + "%");
        } else {
          SetUpdateStatus("正在下载新版本 v" + shown + " … " +
                          std::to_string(received / 1048576) + " MB");
        }
      },
      size);
}

bool UpdateDownloading() { return g_downloading; }

}  // namespace box
