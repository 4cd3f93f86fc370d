// SPDX-License-Identifier: MIT
// The version reply and the installer download (whole, ranged, cut off).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/devserver/platform_server.h"

namespace box::dev {
namespace {

using Json = nlohmann::json;

// Builds test content that repeats nowhere nearby: i * 131 sets the low bits, and i / 251 shifts
// the sequence by 1 or 2 every 256 bytes, so a body taken from a wrong offset fails the
// comparison. For example, byte 1 is 131 and byte 251 is (32881 + 1) & 0xff = 114.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

class DownloadTest : public ::testing::Test {
 protected:
  // Start(0) must succeed before the client is made, because the client's address is read from the
  // started server's BaseUrl.
  void SetUp() override {
    ASSERT_TRUE(server_.Start(0));
    client_ = std::make_unique<httplib::Client>(server_.BaseUrl());
  }
  // Parses with exceptions off, so a bad body yields a discarded value that compares unequal to
  // any expected object instead of aborting the test. A failed request yields a null Json.
  Json Version() {
    auto res = client_->Get("/boxapi/version");
    EXPECT_TRUE(res);
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }
  // Cuts the BaseUrl prefix off an offered URL so the remaining path can go through client_. This
  // expects the URL to begin with BaseUrl.
  std::string PathOf(const std::string& url) {
    return url.substr(server_.BaseUrl().size());
  }

  PlatformServer server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(DownloadTest, VersionReplyFollowsTheOffer) {
  // With no offer yet, the reply has version 1.0.0 and an empty url and note.
  EXPECT_EQ(
      Version(),
      (Json{{"code", 0}, {"version", "1.0.0"}, {"url", ""}, {"note", ""}}));
  server_.SetCurrentVersion("1.0.3");
  EXPECT_EQ(Version()["version"], "1.0.3");

  // The fourth argument comes back as sig, and the download URL is built from the offered version.
  server_.OfferUpdate("1.0.4", "MZ-installer", "修复若干问题", "c2lnbmF0dXJl");
  const Json offered = Version();
  EXPECT_EQ(offered["version"], "1.0.4");
  EXPECT_EQ(offered["url"], server_.BaseUrl() + "/download/setup-1.0.4.exe");
  EXPECT_EQ(offered["url"], server_.OfferedUrl());
  EXPECT_EQ(offered["note"], "修复若干问题");
  EXPECT_EQ(offered["sig"], "c2lnbmF0dXJl");

  // With no signature, the sig key is left out entirely rather than sent empty.
  server_.OfferUpdate("1.0.5", "MZ", "");
  EXPECT_FALSE(Version().contains("sig"));

  server_.WithdrawUpdate();
  EXPECT_EQ(Version()["url"], "");
  EXPECT_EQ(server_.OfferedUrl(), "");
}

TEST_F(DownloadTest, RawVersionReplyIsSentAsGiven) {
  server_.OfferUpdate("1.0.4", "MZ", "");
  // Each canned body, whether truncated JSON, plain text, an empty string or an array, comes back
  // byte for byte with status 200 while an offer is active.
  for (const std::string raw :
       {"{\"code\":0,\"version\":", "not json", "", "[1,2]"}) {
    server_.SetVersionReply(raw);
    auto res = client_->Get("/boxapi/version");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, raw);
  }
  // Clearing the canned body brings back the reply built from the offer.
  server_.ClearVersionReply();
  EXPECT_EQ(Version()["version"], "1.0.4");
}

TEST_F(DownloadTest, InstallerDownloadsWholeAndByRange) {
  const std::string bytes = Pattern(300000);
  server_.OfferUpdate("1.0.1", bytes, "");
  const std::string path = PathOf(server_.OfferedUrl());

  auto whole = client_->Get(path);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 bytes; only the received
  // size is shown.
  EXPECT_TRUE(whole->body == bytes) << whole->body.size();
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

  struct Case {
    std::string range;
    int status;
    size_t first;
    size_t count;
    std::string content_range;
  };
  const std::vector<Case> cases = {
      {"bytes=100-199", 206, 100, 100, "bytes 100-199/300000"},
      {"bytes=299990-", 206, 299990, 10, "bytes 299990-299999/300000"},
      {"bytes=-10", 206, 299990, 10, "bytes 299990-299999/300000"},
      {"bytes=0-999999", 206, 0, 300000, "bytes 0-299999/300000"},
      {"bytes=-999999", 206, 0, 300000, "bytes 0-299999/300000"},
      {"bytes=299999-299999", 206, 299999, 1, "bytes 299999-299999/300000"},
      // A resumed download that already has every byte.
      {"bytes=300000-", 416, 0, 0, "bytes */300000"},
      {"bytes=-0", 416, 0, 0, "bytes */300000"},
      // Several ranges are ignored: the whole file comes.
      {"bytes=0-1,5-6", 200, 0, 300000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto res = client_->Get(path, {{"Range", c.range}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_TRUE(res->body == bytes.substr(c.first, c.count))
        << res->body.size();
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range);
  }

  // A download path for a version that is not on offer answers 404.
  auto other = client_->Get("/download/setup-9.9.9.exe");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

TEST_F(DownloadTest, InstallerFileIsStreamedAndResumable) {
  box::test::TempDir dir;
  // A 1 MiB file is offered from disk. A missing file makes OfferUpdateFile return false and, as
  // the path check below shows, leaves the 2.0.0 offer in place.
  const std::string bytes = Pattern(1 << 20);
  box::test::WriteAll(dir / "setup.bin", bytes);
  ASSERT_TRUE(server_.OfferUpdateFile("2.0.0", dir / "setup.bin", "大版本"));
  EXPECT_FALSE(server_.OfferUpdateFile("2.0.1", dir / "missing.bin", ""));
  const std::string path = PathOf(server_.OfferedUrl());
  EXPECT_EQ(path, "/download/setup-2.0.0.exe");

  // The first attempt breaks off after 100000 bytes.
  server_.InterruptDownloadsAfter(100000);
  std::string part;
  // The receiver appends each piece and returns true to keep reading, so only the server can stop
  // the transfer. The result is then false, and part must hold exactly the first 100000 bytes.
  auto cut = client_->Get(path, [&](const char* data, size_t size) {
    part.append(data, size);
    return true;
  });
  EXPECT_FALSE(cut);
  EXPECT_TRUE(part == bytes.substr(0, 100000)) << part.size();

  // The resumed one asks for the rest.
  server_.InterruptDownloadsAfter(std::nullopt);
  // The Range start is the count already received, so part joined with the 206 body must rebuild
  // the whole file.
  auto rest = client_->Get(
      path, {{"Range", "bytes=" + std::to_string(part.size()) + "-"}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 206);
  EXPECT_TRUE(part + rest->body == bytes) << rest->body.size();
}

}  // namespace
}  // namespace box::dev
