// SPDX-License-Identifier: MIT
#include "commands/update_check.h"

#include "api/api_request.h"
#include "base/json_text.h"
#include "base/reply.h"
#include "base/run_log.h"
#include "browser/lobby_page.h"
#include "profile/account_profile.h"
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

using State = UpdateStatus::State;

// Only state and version are set; the status's other fields keep their defaults.
void ShowStatus(State state, const std::string& version = {}) {
  UpdateStatus status;
  status.state = state;
  status.version = version;
  LobbyUpdateStatus(UpdateStatusJson(status));
}

// The status line's words for a download that failed.
std::string DownloadFailureText(const DownloadEnd& end) {
  using Error = DownloadEnd::Error;
  // kNone reaches the empty string at the end; kHttpStatus shows the code, e.g. 404 gives "HTTP
  // 404".
  switch (end.error) {
    case Error::kNone:
      break;
    case Error::kNetworkLost:
      return "网络中断";
    case Error::kTooLarge:
      return "安装包大小超出上限";
    case Error::kUnwritable:
      return "更新目录不可写";
    case Error::kBadSignature:
      return "签名校验失败";
    case Error::kHttpStatus:
      return "HTTP " + std::to_string(end.http_status);
  }
  return std::string();
}

// The reply may be empty: a check without a waiting page still updates the lobby's status line.
void OnVersionReply(bool ok, const std::string& body, const Reply& reply) {
  if (!ok) {
    if (reply) Fail(reply, Failure::kRefused, "无法连接服务器");
    ShowStatus(State::kCheckFailed);
    return;
  }
  const JsonFields fields(body);
  const std::string version = fields.String("version", "");
  const std::string url = fields.String("url", "");
  const std::string note = fields.String("note", "");
  const std::string sig = fields.String("sig", "");
  // The installer's size, when the reply announces one: the download stops
  // there.
  const double announced = fields.Number("size", 0);
  // Sizes below 1, from 1e15 up, or NaN give 0, meaning none announced; a fraction is cut off,
  // e.g. 52428800.7 gives 52428800.
  const uint64_t size =
      announced >= 1 && announced < 1e15 ? static_cast<uint64_t>(announced) : 0;
  const bool has = !version.empty() && NewerThanRunning(version);
  std::string pending;
  // Ready only when a validated pending installer matches exactly this version; without has,
  // ValidPendingUpdate is not called.
  const bool ready = has && ValidPendingUpdate(&pending) && pending == version;
  // The page gets its answer before the lobby status changes, and it does not depend on a running
  // download.
  if (reply) {
    reply(true, JsonText(JsonValue{{"code", 0},
                                   {"has", has},
                                   {"ready", ready},
                                   {"version", version},
                                   {"url", url},
                                   {"note", note}}));
  }
  // The order decides: latest first, then a running download, a ready installer, no address, no
  // key, and only then a new download.
  if (!has) {
    ShowStatus(State::kLatest);
  } else if (g_downloading) {
    // The running download reports for itself.
  } else if (ready) {
    ShowStatus(State::kReady, version);
  } else if (url.empty()) {
    ShowStatus(State::kNoAddress, version);
  } else if (g_site.update_key.empty()) {
    // Without the site's key no installer can be checked, so none is fetched.
    UpdateStatus status;
    status.state = State::kManual;
    status.version = version;
    status.url = url;
    // Unlike ShowStatus, this status carries the url, so the lobby can offer the address itself.
    LobbyUpdateStatus(UpdateStatusJson(status));
  } else {
    ShowStatus(State::kFound, version);
    // StartUpdateDownload checks g_downloading again, so reaching it twice starts one download.
    StartUpdateDownload(version, url, sig, size);
  }
}

}  // namespace

void CheckForUpdate(int32_t account_id, Reply reply) {
  SendApiRequest(ApiUrl("/boxapi/version"), false, "",
                 AccountProfile(account_id),
                 [reply = std::move(reply)](bool ok, int, std::string body) {
                   OnVersionReply(ok, body, reply);
                 });
}

void StartUpdateDownload(const std::string& version, const std::string& url,
                         const std::string& sig, uint64_t size) {
  // A second start while one runs returns silently, showing no status.
  if (g_downloading) return;
  g_downloading = true;
  LogLine("[upd] start download v" + version);
  DownloadInstaller(
      url, version, sig,
      [version](const DownloadEnd& end) {
        // Cleared on every completion, success or failure, so a later check can start a new
        // download.
        g_downloading = false;
        if (!end.ok()) {
          UpdateStatus status;
          status.state = State::kFailed;
          status.message = DownloadFailureText(end);
          LobbyUpdateStatus(UpdateStatusJson(status));
          return;
        }
        ShowStatus(State::kReady, version);
        LobbyToast("新版本 v" + version + " 已下载完成，退出盒子后自动更新");
      },
      [version](int percent, uint64_t received, int64_t) {
        UpdateStatus status;
        status.state = State::kDownloading;
        status.version = version;
        status.percent = percent;
        status.received = received;
        LobbyUpdateStatus(UpdateStatusJson(status));
      },
      size);
}

bool UpdateDownloading() { return g_downloading; }

// Only the flag is reset; no download is stopped, and a running one clears the flag again when it
// completes.
void ForgetUpdateDownload() { g_downloading = false; }

}  // namespace box
