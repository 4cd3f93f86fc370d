// SPDX-License-Identifier: MIT
#include "commands/alt_list_reply.h"

#include "base/json_text.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/window_registry.h"
#include "state/alt_store.h"

namespace box {

std::string AltListReply() {
  JsonValue reply = AltList();
  int32_t active = 0;
  JsonValue live = JsonValue::array();
  JsonValue asleep = JsonValue::array();
  if (const FrameWindow* lobby = WindowRegistry::Get().FindByKey("lobby")) {
    active = lobby->tabbed() ? lobby->active_alt() : lobby->alt_id();
    // The map is ordered by alt id, so the lists come out ascending.
    for (const auto& [alt, browser] : lobby->browsers()) {
      if (browser == nullptr) continue;
      live.push_back(alt);
      if (browser->hibernated()) asleep.push_back(alt);
    }
  }
  reply["active"] = active;
  reply["live"] = std::move(live);
  // "asleep": the open tabs that hibernate (they load again when shown).
  reply["asleep"] = std::move(asleep);
  return JsonText(reply);
}

}  // namespace box
