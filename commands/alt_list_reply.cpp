// SPDX-License-Identifier: MIT
#include "commands/alt_list_reply.h"

#include "base/text.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/window_registry.h"
#include "state/alt_store.h"

namespace box {

std::string AltListReply() {
  std::string text = AltListJson();
  if (text.size() < 2 || text.back() != '}') return text;
  int32_t active = 0;
  std::string live = "[";
  std::string asleep = "[";
  if (const FrameWindow* lobby = WindowRegistry::Get().FindByKey("lobby")) {
    active = lobby->tabbed() ? lobby->active_alt() : lobby->alt_id();
    bool first = true;
    // The map is ordered by alt id, so the list comes out ascending.
    for (const auto& [alt, browser] : lobby->browsers()) {
      if (browser == nullptr) continue;
      if (!first) live += ",";
      live += IntToString(alt);
      first = false;
      if (browser->hibernated())
        asleep += (asleep.size() > 1 ? "," : "") + IntToString(alt);
    }
  }
  live += "]";
  asleep += "]";
  // "asleep": the open tabs that hibernate (they load again when shown).
  text.insert(text.size() - 1, ",\"active\":" + IntToString(active) +
                                   ",\"live\":" + live +
                                   ",\"asleep\":" + asleep);
  return text;
}

}  // namespace box
