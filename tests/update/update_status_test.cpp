// SPDX-License-Identifier: MIT
// The update status as the lobby page receives it: each state with the
// members it uses, and text from outside carried as data.
#include "update/update_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/update/update_status_of.h"

namespace box {
namespace {

using State = UpdateStatus::State;

using Make = test::UpdateStatusOf;

// Fields not used by a state are dropped even when set: check_failed and not_ready lose their
// version, found loses its url, and failed keeps only the message. While downloading, a set
// percent wins over received bytes; a percent of 0 is still sent as percent. Without a percent, mb
// is the count of whole MiB, so (3<<20)+(1<<19) bytes, 3.5 MiB, gives 3.
TEST(UpdateStatusJsonTest, EachStateCarriesOnlyItsMembers) {
  const struct {
    UpdateStatus status;
    const char* json;
  } cases[] = {
      {Make(State::kCheckFailed).Version("1.0.1"),
       R"({"state":"check_failed"})"},
      {Make(State::kLatest).Message("x"), R"({"state":"latest"})"},
      {Make(State::kFound).Version("1.0.1").Url("http://h/s.exe"),
       R"({"state":"found","version":"1.0.1"})"},
      {Make(State::kNoAddress).Version("1.2.10"),
       R"({"state":"no_address","version":"1.2.10"})"},
      {Make(State::kManual).Version("1.0.1").Url("http://127.0.0.1/setup.exe"),
       R"({"state":"manual","version":"1.0.1","url":"http://127.0.0.1/setup.exe"})"},
      {Make(State::kDownloading).Version("1.0.1").Percent(42).Received(9 << 20),
       R"({"state":"downloading","version":"1.0.1","percent":42})"},
      {Make(State::kDownloading).Version("1.0.1").Percent(0),
       R"({"state":"downloading","version":"1.0.1","percent":0})"},
      // Without an announced size: whole MiB received.
      {Make(State::kDownloading)
           .Version("1.0.1")
           .Received((3 << 20) + (1 << 19)),
       R"({"state":"downloading","version":"1.0.1","mb":3})"},
      {Make(State::kFailed).Version("1.0.1").Message("网络中断"),
       R"({"state":"failed","message":"网络中断"})"},
      {Make(State::kReady).Version("1.0.1"),
       R"({"state":"ready","version":"1.0.1"})"},
      {Make(State::kNotReady).Version("1.0.1"), R"({"state":"not_ready"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateStatusJson(c.status), c.json);
  }
}

// The version, message and url hold quotes, markup, a backslash, a newline and U+2028. The JSON
// must escape them so that parsing gives back exactly the same bytes.
TEST(UpdateStatusJsonTest, OutsideTextArrivesUnchanged) {
  const std::string version =
      "2.0\"<img src=x onerror=alert(1)>\\\n\xE2\x80\xA8";
  const std::string message = "</script><b>断</b>&amp;";
  const std::string url = "http://127.0.0.1/a?b=\"c\"&d=<e>";
  const UpdateStatus manual = Make(State::kManual).Version(version).Url(url);
  const std::string json = UpdateStatusJson(manual);
  // Script source may hold no raw line separator.
  EXPECT_EQ(json.find("\xE2\x80\xA8"), std::string::npos);
  // The round trip through a real JSON parser proves that escaping loses nothing, which a plain
  // string comparison would not show.
  const nlohmann::json parsed = nlohmann::json::parse(json);
  EXPECT_EQ(parsed.at("version"), version);
  EXPECT_EQ(parsed.at("url"), url);
  const UpdateStatus failed = Make(State::kFailed).Message(message);
  EXPECT_EQ(nlohmann::json::parse(UpdateStatusJson(failed)).at("message"),
            message);
}

}  // namespace
}  // namespace box
