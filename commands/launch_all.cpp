// SPDX-License-Identifier: MIT
#include "commands/launch_all.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "base/json_text.h"
#include "base/run_log.h"
#include "base/text.h"
#include "browser/window_registry.h"
#include "commands/account_calls.h"
#include "commands/alt_list_reply.h"
#include "state/alt_store.h"

namespace box {
namespace {

// One 全部启动 in progress; shared by the sign-ins it runs.
struct LaunchRun {
  // Alt ids not yet started, in g_alts.list order.
  std::deque<int32_t> waiting;
  // Sign-ins started whose completion has not yet arrived.
  int running = 0;
  JsonValue failed = JsonValue::array();
  Reply reply;
};

// Declared ahead because OnLaunched and StartNext call each other.
void StartNext(const std::shared_ptr<LaunchRun>& run);

void OnLaunched(const std::shared_ptr<LaunchRun>& run, int32_t id, bool ok,
                const std::string& data) {
  // Frees the slot before StartNext, so the next waiting alt can take it.
  --run->running;
  LogLine("[alt] launch all: " + IntToString(id) + " ended");
  const std::optional<nlohmann::json> got = ParseJsonObject(data);
  // Success needs ok and an object body whose "code" is 0, or is missing. For example,
  // {"code":1,"msg":"x"} adds {"id":id,"msg":"x"} to failed.
  const bool done = ok && got && got->value("code", 0) == 0;
  if (!done) {
    std::string msg = "登录失败";
    if (got && got->contains("msg") && (*got)["msg"].is_string())
      msg = (*got)["msg"].get<std::string>();
    run->failed.push_back(JsonValue{{"id", id}, {"msg", msg}});
  }
  StartNext(run);
}

void StartNext(const std::shared_ptr<LaunchRun>& run) {
  // Starts sign-ins until two run. With five waiting, two start here, and each completion starts
  // one more.
  while (run->running < kLaunchAllAtOnce && !run->waiting.empty()) {
    const int32_t id = run->waiting.front();
    run->waiting.pop_front();
    ++run->running;
    LogLine("[alt] launch all: start " + IntToString(id));
    // The lambda holds the shared_ptr, so the run stays alive until its last completion.
    AltLaunch(JsonText(JsonValue{{"id", id}}),
              [run, id](bool ok, const std::string& data) {
                OnLaunched(run, id, ok, data);
              });
  }
  // Answers only when nothing runs or waits. With no alts to launch, the first StartNext answers
  // at once with an empty "failed".
  if (run->running > 0 || !run->waiting.empty() || !run->reply) return;
  const std::optional<nlohmann::json> list = ParseJsonObject(AltListReply());
  JsonValue answer =
      list ? JsonValue::parse(list->dump()) : JsonValue::object();
  answer["failed"] = run->failed;
  LogLine("[alt] launch all done, " +
          IntToString(static_cast<int32_t>(run->failed.size())) + " failed");
  // The reply is cleared before it is called, so no later StartNext answers a second time.
  Reply reply = std::move(run->reply);
  run->reply = nullptr;
  reply(true, JsonText(answer));
}

}  // namespace

void AltLaunchAll(Reply reply) {
  auto run = std::make_shared<LaunchRun>();
  run->reply = std::move(reply);
  const FrameWindow* lobby = WindowRegistry::Get().FindByKey("lobby");
  const WindowRegistry& registry = WindowRegistry::Get();
  // Takes only own alts, and skips those whose lobby browser exists or is still being made.
  for (const AltAccount& alt : g_alts.list) {
    if (!IsOwnAlt(alt)) continue;
    const bool open = lobby && (registry.HasBrowserForAlt(lobby, alt.id) ||
                                registry.HasBrowserComingForAlt(lobby, alt.id));
    if (!open) run->waiting.push_back(alt.id);
  }
  LogLine("[alt] launch all: " +
          IntToString(static_cast<int32_t>(run->waiting.size())) + " alts");
  StartNext(run);
}

}  // namespace box
