// SPDX-License-Identifier: MIT
#include "commands/window_commands.h"

#include <optional>
#include <string_view>
#include <utility>

#include "api/api_request.h"
#include "base/json_text.h"
#include "base/run_log.h"
#include "base/text.h"
#include "browser/lobby_page.h"
#include "browser/window_registry.h"
#include "comforts/tray.h"
#include "commands/open_windows.h"
#include "commands/restore_games.h"
#include "commands/sign_out.h"
#include "commands/update_check.h"
#include "platform/open_url.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "update/pending_update.h"
#include "update/update_status.h"

namespace box {
namespace {

// "%dx%d": both numbers, or nothing.
std::optional<std::pair<int32_t, int32_t>> ScanSize(std::string_view text) {
  const std::optional<int32_t> width = ScanInt(text);
  // A missing 'x' after the width, or no height after it, yields nothing: "800x600" gives (800,
  // 600), while "800" or "800x" gives nothing.
  if (!width || text.empty() || text.front() != 'x') return std::nullopt;
  text.remove_prefix(1);
  const std::optional<int32_t> height = ScanInt(text);
  if (!height) return std::nullopt;
  return std::make_pair(*width, *height);
}

// The request's success flag and status are ignored, and only the reply body's "url" field is
// used; a missing url defaults to "", which fails both prefix checks, so nothing opens.
void OpenDownloadPage(int32_t alt) {
  SendApiRequest(
      ApiUrl("/boxapi/version"), false, std::string(), AccountProfile(alt),
      [](bool, int, std::string body) {
        const std::string url = JsonGetString(body, "url", "");
        // Only web addresses go to the default handler: a reply
        // must not make it run a local file or another program.
        if (url.starts_with("http://") || url.starts_with("https://"))
          platform::OpenUrlExternally(url);
      });
}

// When ApplyPendingUpdate(true) succeeds, the restart is noted first and then every window closes,
// which ends the run; the status update below is reached only on failure.
void ApplyUpdate() {
  if (ApplyPendingUpdate(true)) {
    NoteUpdateRestart();  // the games open again after the restart
    WindowRegistry::Get().CloseAll();
    return;
  }
  // With nothing to apply, the lobby page is sent a kNotReady status instead.
  UpdateStatus status;
  status.state = UpdateStatus::State::kNotReady;
  LobbyUpdateStatus(UpdateStatusJson(status));
}

}  // namespace

void WindowCommand(const std::string& text, FrameWindow* window, int32_t alt) {
  // With a null window no command runs, not even "quit" or "checkUpdate".
  if (!window) return;
  WindowRegistry& registry = WindowRegistry::Get();
  if (text == "min") {
    registry.Minimize(window);
  } else if (text == "max") {
    registry.ToggleMaximize(window);
  } else if (text == "maximize") {
    registry.Maximize(window);
  } else if (text == "close") {
    // The lobby is hidden only when it has a widget, the close_tray pref is nonzero and the tray
    // icon is shown, so a hidden lobby can always be reached from the tray; any other window, or a
    // lobby without these, really closes.
    if (window->role() == WindowRole::kLobby && window->widget() &&
        g_prefs.close_tray != 0 && TrayIconShown()) {
      // Closed to the tray: the tray's 打开大厅 shows it again.
      window->widget()->hide();
      LogLine("[wnd] lobby hidden to the tray");
    } else {
      registry.Close(window);
    }
  } else if (text == "quit") {
    registry.CloseAll();  // every window: the run ends
  } else if (text == "center") {
    registry.Center(window);
  } else if (text.starts_with("size:")) {
    // substr(5) skips "size:"; "size:1024x768" resizes to 1024 by 768, and a zero, negative or
    // unparsable size is ignored.
    const auto size = ScanSize(std::string_view(text).substr(5));
    if (size && size->first > 0 && size->second > 0)
      registry.Resize(window, size->first, size->second);  // kept on screen
  } else if (text == "login-ok") {
    // The lobby opened after login is that of the main account (0), whatever alt the login page
    // had.
    OpenLobby(0);
    registry.CloseByKey("login");
  } else if (text == "altadded") {
    registry.CloseByKey("altadd");
    LobbyRefresh();
  } else if (text == "logout") {
    SignOut(alt);
  } else if (text == "checkUpdate") {
    // No reply is passed, so the result shows only through the status line and a possible
    // download.
    CheckForUpdate(alt);
  } else if (text == "updateApply") {
    ApplyUpdate();
  } else if (text.starts_with("update:")) {
    OpenDownloadPage(alt);
  }
}

}  // namespace box
