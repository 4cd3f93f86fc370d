// SPDX-License-Identifier: MIT
// The version check and the download against the dev platform server over
// loopback, and the statuses they send the lobby page, as data.
#include "commands/update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/run_log.h"
#include "state/site_config.h"
#include "tests/commands/update_check_env.h"
#include "tests/state/small_disk.h"
#include "tests/support/answers.h"
#include "tests/support/loopback_http.h"
#include "tests/support/temp_dir.h"
#include "update/update_download.h"
#include "update/update_folder.h"
#include "update/update_signature.h"

namespace box {
namespace {

using test::Answers;

namespace fs = std::filesystem;
using test::LobbyEvent;
using test::LobbyEvents;
using test::LobbyStatus;
using test::ReadAll;
using test::Server;
using test::UpdateEngineTest;
using test::WaitUntil;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A status as the page receives it: JSON.stringify of the object, members
// in the order the box writes them.
std::string Status(
    const std::string& state,
    std::initializer_list<std::pair<const char*, std::string>> members = {}) {
  std::string json = "{\"state\":\"" + state + "\"";
  for (const auto& [name, value] : members) {
    json += std::string(",\"") + name + "\":\"";
    for (char c : value) {
      if (c == '"' || c == '\\') json += '\\';
      json += c;
    }
    json += '"';
  }
  return json + "}";
}

std::string Failed(const std::string& message) {
  return Status("failed", {{"message", message}});
}

const std::string kReady101 = Status("ready", {{"version", "1.0.1"}});
constexpr char kReply101[] =
    "{\"code\":0,\"has\":true,\"ready\":false,\"version\":\"1.0.1\",\"url\":"
    "\"%URL%\",\"note\":\"修复若干问题\"}";

// An installer of `size` bytes whose content is not all alike.
std::string Installer(size_t size, char seed = 'a') {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + (i * 7 + i / 4096) % 23);
  return bytes;
}

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::string kNetworkDropped = Failed("网络中断");

class UpdateCheckTest : public UpdateEngineTest {
 protected:
  // Checks while the server cuts every download off after `bytes`, and
  // waits for the failed status the dropped network gives.
  void CheckWithDownloadCutAfter(uint64_t bytes) {
    Server().InterruptDownloadsAfter(bytes);
    CheckForUpdate(0);
    ASSERT_TRUE(WaitUntil([] { return LobbyStatus() == kNetworkDropped; }))
        << LobbyStatus();
  }

  // Checks with a page reply and waits for the answer and for the page to
  // receive `status`.
  std::string Check(const std::string& status) {
    Answers answers;
    CheckForUpdate(0, answers.Sink());
    EXPECT_TRUE(WaitUntil([&] { return !answers.list.empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return LobbyStatus() == status; }))
        << "status: " << LobbyStatus();
    EXPECT_EQ(answers.list.size(), 1u);
    EXPECT_TRUE(answers.list.at(0).first);
    return answers.list.at(0).second;
  }

  void Offer(const std::string& bytes, const std::string& signed_version,
             const std::string& offered_version = "1.0.1") {
    Server().OfferUpdate(offered_version, bytes, "修复若干问题",
                         SignInstaller(bytes, signed_version, key_.secret_key));
  }

  fs::path SetupFile() const { return fs::path(folder()) / "setup.exe"; }
  fs::path Part() const { return fs::path(folder()) / "setup.exe.part"; }
  fs::path Pending() const { return fs::path(folder()) / "pending.json"; }
  bool NoUpdateFiles() const {
    return !fs::exists(SetupFile()) && !fs::exists(Part()) &&
           !fs::exists(Pending());
  }
  size_t Downloads() const { return Server().RequestsTo(Path()).size(); }
  // The Range header of the one download request since the requests were
  // last cleared; nothing when it had none, "(n requests)" when there was not
  // exactly one.
  std::optional<std::string> OnlyDownloadRange() const {
    const auto requests = Server().RequestsTo(Path());
    if (requests.size() != 1)
      return "(" + std::to_string(requests.size()) + " requests)";
    return requests[0].Header("Range");
  }
  // Checks, and waits until the installer is ready and holds `bytes`.
  void CheckUntilReadyWith(const std::string& bytes) {
    CheckForUpdate(0);
    ASSERT_TRUE(WaitUntil([] { return LobbyStatus() == kReady101; }))
        << LobbyStatus();
    EXPECT_TRUE(ReadAll(SetupFile()) == bytes);
  }
  std::string Path() const { return "/download/setup-1.0.1.exe"; }
};

TEST_F(UpdateCheckTest, RepliesWithoutANewerVersionSayUpToDate) {
  const std::string url = Server().BaseUrl() + "/download/x.exe";
  struct Case {
    std::string body;
    std::string reply;
  };
  const Case cases[] = {
      {"not json",
       "{\"code\":0,\"has\":false,\"ready\":false,\"version\":\"\",\"url\":"
       "\"\",\"note\":\"\"}"},
      {"{\"code\":0}",
       "{\"code\":0,\"has\":false,\"ready\":false,\"version\":\"\",\"url\":"
       "\"\",\"note\":\"\"}"},
      {"{\"version\":\"1.0.0\",\"url\":\"" + url + "\",\"note\":\"n\"}",
       "{\"code\":0,\"has\":false,\"ready\":false,\"version\":\"1.0.0\","
       "\"url\":\"" +
           url + "\",\"note\":\"n\"}"},
      {"{\"version\":\"0.9.9.9\",\"url\":\"" + url + "\"}",
       "{\"code\":0,\"has\":false,\"ready\":false,\"version\":\"0.9.9.9\","
       "\"url\":\"" +
           url + "\",\"note\":\"\"}"},
      {"{\"version\":1.1,\"url\":\"" + url + "\"}",
       "{\"code\":0,\"has\":false,\"ready\":false,\"version\":\"\","
       "\"url\":\"" +
           url + "\",\"note\":\"\"}"},
  };
  for (const Case& c : cases) {
    Server().SetVersionReply(c.body);
    test::ClearLobbyEvents();
    EXPECT_EQ(Check(Status("latest")), c.reply) << c.body;
  }
  EXPECT_TRUE(Server().RequestsTo("/download/x.exe").empty());
}

// Replies that start no download: the page's answer and the status sent.
// Text from the server reaches the page as it came; the page shows it as
// text.
TEST_F(UpdateCheckTest, RepliesThatStartNoDownload) {
  const std::string hostile = "2.0<img src=x onerror=alert(1)>";
  struct Case {
    const char* name;
    int http_status;  // of the version request
    std::string body;
    std::string reply;
    std::string status;
  };
  const Case cases[] = {
      {"unreachable server", 502, "bad gateway",
       "{\"code\":1,\"msg\":\"无法连接服务器\"}", Status("check_failed")},
      {"newer version without url", 200,
       "{\"version\":\"1.2.10\",\"url\":\"\"}",
       "{\"code\":0,\"has\":true,\"ready\":false,\"version\":\"1.2.10\","
       "\"url\":\"\",\"note\":\"\"}",
       Status("no_address", {{"version", "1.2.10"}})},
      {"markup in the version", 200,
       "{\"version\":" + JsonQuote(hostile) + ",\"url\":\"\"}",
       "{\"code\":0,\"has\":true,\"ready\":false,\"version\":" +
           JsonQuote(hostile) + ",\"url\":\"\",\"note\":\"\"}",
       Status("no_address", {{"version", hostile}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearOverrides();
    if (c.http_status == 200) {
      Server().SetVersionReply(c.body);
    } else {
      Server().Override("/boxapi/version", c.http_status, "text/plain", c.body);
    }
    test::ClearLobbyEvents();
    EXPECT_EQ(Check(c.status), c.reply);
    EXPECT_FALSE(UpdateDownloading());
  }
}

TEST_F(UpdateCheckTest, SiteWithoutKeyPointsToAManualDownload) {
  g_site.update_key.clear();
  Offer(Installer(5 << 20), "1.0.1");
  const std::string url = Server().OfferedUrl();
  Check(Status("manual", {{"version", "1.0.1"}, {"url", url}}));
  EXPECT_FALSE(UpdateDownloading());
  EXPECT_EQ(Downloads(), 0u);
}

TEST_F(UpdateCheckTest, DownloadsChecksAndAnnouncesAVerifiedInstaller) {
  const std::string bytes = Installer((5 << 20) + 12345);
  Offer(bytes, "1.0.1");
  Answers answers;
  CheckForUpdate(0, answers.Sink());
  ASSERT_TRUE(WaitUntil([&] { return !answers.list.empty(); }));
  EXPECT_EQ(answers.list[0].second,
            Replace(kReply101, "%URL%", Server().OfferedUrl()));
  ASSERT_TRUE(WaitUntil([] {
    for (const LobbyEvent& e : LobbyEvents())
      if (e.first == "toast") return true;
    return false;
  }));
  EXPECT_TRUE(ReadAll(SetupFile()) == bytes);
  EXPECT_EQ(ReadAll(Pending()), "{\"version\":\"1.0.1\",\"tries\":0}");
  EXPECT_FALSE(fs::exists(Part()));

  std::vector<LobbyEvent> events = LobbyEvents();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(),
            LobbyEvent("update", Status("found", {{"version", "1.0.1"}})));
  // Progress once per whole percent, rising, before the ready status.
  int last = -1;
  size_t progress = 0;
  for (const LobbyEvent& e : events) {
    if (e.first != "update") continue;
    const nlohmann::json status = nlohmann::json::parse(e.second);
    if (status.value("state", "") != "downloading") continue;
    EXPECT_EQ(status.value("version", ""), "1.0.1");
    ASSERT_TRUE(status.contains("percent")) << e.second;
    EXPECT_FALSE(status.contains("mb")) << e.second;
    const int percent = status["percent"].get<int>();
    EXPECT_GT(percent, last);
    last = percent;
    ++progress;
  }
  EXPECT_GE(progress, 1u);
  EXPECT_LE(last, 100);
  const size_t n = events.size();
  EXPECT_EQ(events[n - 2], LobbyEvent("update", kReady101));
  EXPECT_EQ(
      events[n - 1],
      LobbyEvent("toast", "新版本 v1.0.1 已下载完成，退出盒子后自动更新"));
  std::string log = test::RunLog();
  EXPECT_THAT(log, HasSubstr("[upd] start download v1.0.1\r\n[upd] GET " +
                             Server().OfferedUrl() + "\r\n"));
  EXPECT_THAT(log, HasSubstr("[upd] download ok 5MB status=200\r\n"));

  // The next check finds it ready and fetches nothing.
  test::ClearLobbyEvents();
  std::string again = Check(kReady101);
  EXPECT_THAT(again, HasSubstr("\"has\":true,\"ready\":true"));
  EXPECT_EQ(Downloads(), 1u);
  EXPECT_THAT(LobbyEvents(), Contains(LobbyEvent("update", kReady101)));
}

TEST_F(UpdateCheckTest, RefusedDownloadsLeaveNoFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string signed_version;
    std::string sig_override;  // "-" keeps the real signature
    std::string status;
    bool fetched;
  };
  const std::string ok_bytes = Installer(5 << 20);
  const UpdateKeyPair other = NewUpdateKeyPair();
  const Case cases[] = {
      {"exactly 4 MiB", Installer(4194304), "1.0.1", "-", Failed("HTTP 200"),
       true},
      {"old installer replayed as newer", ok_bytes, "1.0.0", "-",
       Failed("签名校验失败"), true},
      {"foreign key", ok_bytes, "1.0.1",
       SignInstaller(ok_bytes, "1.0.1", other.secret_key),
       Failed("签名校验失败"), true},
      {"no signature", ok_bytes, "1.0.1", "", Failed("签名校验失败"), false},
      {"malformed signature", ok_bytes, "1.0.1", "c2ln", Failed("签名校验失败"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    std::string sig =
        c.sig_override == "-"
            ? SignInstaller(c.bytes, c.signed_version, key_.secret_key)
            : c.sig_override;
    Server().OfferUpdate("1.0.1", c.bytes, "修复若干问题", sig);
    test::ClearLobbyEvents();
    CheckForUpdate(0);
    ASSERT_TRUE(WaitUntil([&] {
      return LobbyStatus() == c.status && !UpdateDownloading();
    })) << LobbyStatus();
    EXPECT_FALSE(UpdateDownloading());
    EXPECT_TRUE(NoUpdateFiles());
    EXPECT_EQ(Downloads(), c.fetched ? 1u : 0u);
  }
}

TEST_F(UpdateCheckTest, HttpErrorOnTheDownload) {
  Offer(Installer(5 << 20), "1.0.1");
  Server().Override(Path(), 404, "text/html", "<h1>missing</h1>");
  CheckForUpdate(0);
  ASSERT_TRUE(WaitUntil([] { return LobbyStatus() == Failed("HTTP 404"); }))
      << LobbyStatus();
  EXPECT_TRUE(NoUpdateFiles());
  EXPECT_THAT(test::RunLog(), HasSubstr("[upd] download fail 0MB status=404"));
}

TEST_F(UpdateCheckTest, InterruptedDownloadResumesFromItsPart) {
  const std::string bytes = Installer((6 << 20) + 777, 'k');
  Offer(bytes, "1.0.1");
  ASSERT_NO_FATAL_FAILURE(CheckWithDownloadCutAfter(3 << 20));
  EXPECT_FALSE(fs::exists(SetupFile()));
  EXPECT_FALSE(fs::exists(Pending()));
  ASSERT_TRUE(fs::exists(Part()));
  const uint64_t kept = fs::file_size(Part());
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 3u << 20);
  EXPECT_TRUE(ReadAll(Part()) == bytes.substr(0, kept));

  Server().InterruptDownloadsAfter(std::nullopt);
  Server().ClearRequests();
  ASSERT_NO_FATAL_FAILURE(CheckUntilReadyWith(bytes));
  EXPECT_EQ(OnlyDownloadRange(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_THAT(test::RunLog(), HasSubstr("[upd] resume v1.0.1 at " +
                                        std::to_string(kept) + " bytes\r\n"));
}

TEST_F(UpdateCheckTest, ServerWithoutRangesSendsTheWholeFileAgain) {
  const std::string bytes = Installer((5 << 20) + 99, 'm');
  Offer(bytes, "1.0.1");
  ASSERT_NO_FATAL_FAILURE(CheckWithDownloadCutAfter(2 << 20));
  ASSERT_TRUE(fs::exists(Part()));
  const uint64_t kept = fs::file_size(Part());

  // This answer ignores the Range header: status 200 and every byte.
  Server().InterruptDownloadsAfter(std::nullopt);
  Server().Override(Path(), 200, "application/octet-stream", bytes);
  Server().ClearRequests();
  ASSERT_NO_FATAL_FAILURE(CheckUntilReadyWith(bytes));
  EXPECT_EQ(OnlyDownloadRange(), "bytes=" + std::to_string(kept) + "-");
}

// A version reply that announces a size, and a download that grows past it
// (a hostile server, or one in the middle of an http update address): the
// download stops, its part goes, and a part already past the size is never
// continued.
TEST_F(UpdateCheckTest, DownloadNeverGrowsPastTheAnnouncedSize) {
  const std::string bytes = Installer((6 << 20) + 5, 'q');
  const std::string sig = SignInstaller(bytes, "1.0.1", key_.secret_key);
  Server().OfferUpdate("1.0.1", bytes, "", sig);
  const auto announce = [&](uint64_t size) {
    Server().SetVersionReply("{\"code\":0,\"version\":\"1.0.1\",\"url\":" +
                             JsonQuote(Server().OfferedUrl()) +
                             ",\"sig\":" + JsonQuote(sig) +
                             ",\"size\":" + std::to_string(size) + "}");
  };
  const std::string refused = Failed("安装包大小超出上限");

  announce(5 << 20);
  CheckForUpdate(0);
  ASSERT_TRUE(WaitUntil([&] {
    return LobbyStatus() == refused && !UpdateDownloading();
  })) << LobbyStatus();
  EXPECT_TRUE(NoUpdateFiles());
  EXPECT_THAT(test::RunLog(),
              HasSubstr("[upd] download larger than 5242880 bytes refused"));

  // A part of 4 MiB left by an interrupted download, then a reply that
  // announces 2 MiB: the part is not continued, and the new body stops too.
  announce(bytes.size());
  ASSERT_NO_FATAL_FAILURE(CheckWithDownloadCutAfter(4 << 20));
  ASSERT_GT(fs::file_size(Part()), 2u << 20);
  Server().InterruptDownloadsAfter(std::nullopt);
  Server().ClearRequests();
  announce(2 << 20);
  test::ClearLobbyEvents();
  CheckForUpdate(0);
  ASSERT_TRUE(WaitUntil([&] {
    return LobbyStatus() == refused && !UpdateDownloading();
  })) << LobbyStatus();
  EXPECT_TRUE(NoUpdateFiles());
  EXPECT_EQ(OnlyDownloadRange(), std::nullopt);

  // The announced size itself is fine.
  announce(bytes.size());
  ASSERT_NO_FATAL_FAILURE(CheckUntilReadyWith(bytes));
  Server().ClearVersionReply();
}

TEST_F(UpdateCheckTest, PartOfAnotherVersionIsNotContinued) {
  test::WriteAll(Part(), "left over from an older download");
  const std::string bytes = Installer(5 << 20);
  Offer(bytes, "1.0.1");
  ASSERT_NO_FATAL_FAILURE(CheckUntilReadyWith(bytes));
  EXPECT_EQ(OnlyDownloadRange(), std::nullopt);
}

TEST_F(UpdateCheckTest, UnwritableUpdateFolder) {
  // The update root lies under a plain file, so no folder can be made.
  fs::path blocker = fs::path(folder()).parent_path() / "blocker";
  test::WriteAll(blocker, "x");
  test::ScopedEnv local("LOCALAPPDATA", blocker.string());
  Offer(Installer(5 << 20), "1.0.1");
  CheckForUpdate(0);
  ASSERT_TRUE(
      WaitUntil([] { return LobbyStatus() == Failed("更新目录不可写"); }));
  EXPECT_THAT(
      test::RunLog(),
      HasSubstr("[upd] cannot write " +
                (blocker / "VEMOBox/update/updtest/setup.exe").string()));
  EXPECT_EQ(Downloads(), 0u);
}

// The disk fills up half-way through the installer: the download stops
// there, and neither the part nor a setup.exe is left behind.
TEST_F(UpdateCheckTest, DiskFullDuringTheDownload) {
  test::SmallDisk disk(folder(), "size=3m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  Offer(Installer(6 << 20), "1.0.1");
  CheckForUpdate(0);
  ASSERT_TRUE(WaitUntil([] {
    return LobbyStatus() == Failed("更新目录不可写") && !UpdateDownloading();
  })) << LobbyStatus();
  EXPECT_TRUE(NoUpdateFiles());
  EXPECT_THAT(test::RunLog(), HasSubstr("[upd] download fail "));
}

// How an installer host misbehaves in HostileDownloadThenResume.
enum class Misbehaviour {
  kStall,           // sends the first kGoodBytes, then nothing
  kTrickle,         // sends the first kGoodBytes, then a byte every 20 ms
  kHoldBeforeHead,  // accepts, and never answers
  kNone,            // serves the file (ranges too)
};

// An installer host of our own whose misbehaviour the test changes.
class InstallerHost {
 public:
  static constexpr size_t kGoodBytes = size_t{2} << 20;

  explicit InstallerHost(std::string bytes) : bytes_(std::move(bytes)) {
    http_.server().Get(
        "/setup.exe", [this](const httplib::Request&,
                             httplib::Response& response) { Serve(response); });
  }
  bool Start() { return http_.Start("127.0.0.1"); }
  std::string Url() const { return http_.BaseUrl() + "/setup.exe"; }
  void Set(Misbehaviour misbehaviour) { misbehaviour_ = misbehaviour; }
  std::vector<test::LoopbackHttp::Seen> Requests() const {
    return http_.Requests();
  }

 private:
  void Serve(httplib::Response& response) {
    const Misbehaviour misbehaviour = misbehaviour_;
    if (misbehaviour == Misbehaviour::kNone) {
      response.set_content(bytes_, "application/octet-stream");
      return;
    }
    if (misbehaviour == Misbehaviour::kHoldBeforeHead) {
      http_.Hold();
      return;
    }
    response.set_content_provider(
        bytes_.size(), "application/octet-stream",
        [this, misbehaviour](size_t offset, size_t length,
                             httplib::DataSink& sink) {
          if (offset < kGoodBytes) {
            const size_t n = std::min(length, kGoodBytes - offset);
            return sink.write(bytes_.data() + offset, n);
          }
          if (misbehaviour == Misbehaviour::kStall) {
            http_.Hold();
            return false;
          }
          // The host's own pace, not a wait of the test.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return sink.write(bytes_.data() + offset, 1);
        });
  }

  const std::string bytes_;
  std::atomic<Misbehaviour> misbehaviour_{Misbehaviour::kNone};
  test::LoopbackHttp http_;
};

class HostileDownloadTest : public UpdateCheckTest {
 protected:
  void TearDown() override {
    UpdateCheckTest::TearDown();
    SetDownloadTimeoutsForTest({});
  }

  // Offers `bytes` from `host` (as the version reply's address).
  void OfferFrom(const InstallerHost& host, const std::string& bytes) {
    Server().SetVersionReply(
        "{\"code\":0,\"version\":\"1.0.1\",\"url\":" + JsonQuote(host.Url()) +
        ",\"sig\":" +
        JsonQuote(SignInstaller(bytes, "1.0.1", key_.secret_key)) + "}");
  }

  // Checks while the host misbehaves: the download ends as a dropped
  // network with `line` in the run log, nothing runs any more, and the part
  // holds the first bytes of the installer. Returns the part's size.
  uint64_t CheckUntilDropped(const std::string& bytes,
                             const std::string& line) {
    test::ClearLobbyEvents();
    CheckForUpdate(0);
    EXPECT_TRUE(WaitUntil([] {
      return LobbyStatus() == kNetworkDropped && !UpdateDownloading();
    })) << LobbyStatus();
    EXPECT_THAT(test::RunLog(), HasSubstr(line));
    EXPECT_FALSE(fs::exists(SetupFile()));
    EXPECT_TRUE(fs::exists(Part()));
    const std::string part = ReadAll(Part());
    EXPECT_GT(part.size(), 0u);
    EXPECT_TRUE(part == bytes.substr(0, part.size()));
    return part.size();
  }
};

// A host that stops sending half-way: the download ends after the silence,
// keeps its part, and the next check continues it, also after a try that
// the host never answered.
TEST_F(HostileDownloadTest, StalledDownloadKeepsItsPartForTheNextCheck) {
  const std::string bytes = Installer((5 << 20) + 321, 's');
  InstallerHost host(bytes);
  ASSERT_TRUE(host.Start());
  OfferFrom(host, bytes);
  SetDownloadTimeoutsForTest({300, 60 * 1000, 1024});

  host.Set(Misbehaviour::kStall);
  const uint64_t kept =
      CheckUntilDropped(bytes, "[upd] no data for 300 ms\r\n");
  EXPECT_LE(kept, InstallerHost::kGoodBytes);
  EXPECT_THAT(test::RunLog(), HasSubstr("[upd] download fail "));

  host.Set(Misbehaviour::kHoldBeforeHead);
  EXPECT_EQ(CheckUntilDropped(bytes, "[upd] no data for 300 ms\r\n"), kept);
  ASSERT_EQ(host.Requests().size(), 2u);
  EXPECT_EQ(host.Requests()[1].range, "bytes=" + std::to_string(kept) + "-");

  SetDownloadTimeoutsForTest({});
  host.Set(Misbehaviour::kNone);
  ASSERT_NO_FATAL_FAILURE(CheckUntilReadyWith(bytes));
  ASSERT_EQ(host.Requests().size(), 3u);
  EXPECT_EQ(host.Requests()[2].range, "bytes=" + std::to_string(kept) + "-");
}

// A host that never goes silent but sends a byte now and then: the download
// ends once a window passes below the least rate, and the next check
// continues from its part.
TEST_F(HostileDownloadTest, TricklingDownloadEndsBelowTheLeastRate) {
  const std::string bytes = Installer((5 << 20) + 123, 't');
  InstallerHost host(bytes);
  ASSERT_TRUE(host.Start());
  OfferFrom(host, bytes);
  SetDownloadTimeoutsForTest({60 * 1000, 1000, 1024});

  host.Set(Misbehaviour::kTrickle);
  const uint64_t kept =
      CheckUntilDropped(bytes, "[upd] under 1024 bytes/s for ");

  SetDownloadTimeoutsForTest({});
  host.Set(Misbehaviour::kNone);
  ASSERT_NO_FATAL_FAILURE(CheckUntilReadyWith(bytes));
  ASSERT_EQ(host.Requests().size(), 2u);
  EXPECT_EQ(host.Requests()[1].range, "bytes=" + std::to_string(kept) + "-");
}

TEST_F(UpdateCheckTest, SecondCheckWhileDownloadingStartsNothing) {
  Offer(Installer(8 << 20), "1.0.1");
  Answers first, second;
  CheckForUpdate(0, first.Sink());
  ASSERT_TRUE(WaitUntil([&] { return UpdateDownloading(); }));
  CheckForUpdate(0, second.Sink());
  ASSERT_TRUE(WaitUntil([&] { return !second.list.empty(); }));
  EXPECT_EQ(second.list[0].second,
            Replace(kReply101, "%URL%", Server().OfferedUrl()));
  ASSERT_TRUE(WaitUntil([] { return LobbyStatus() == kReady101; }));
  EXPECT_EQ(Downloads(), 1u);
}

}  // namespace
}  // namespace box
