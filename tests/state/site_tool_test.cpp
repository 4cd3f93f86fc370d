// SPDX-License-Identifier: MIT
// The build-time site tool against site files an operator might write.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace box {
namespace {

using test::TempDir;
using test::WriteAll;

struct ToolRun {
  int status = -1;
  std::string err;
};

ToolRun RunTool(const TempDir& dir, const std::string& site_json) {
  WriteAll(dir / "site.json", site_json);
  const std::string command = std::string("'") + BOX_SITE_TOOL + "' '" +
                              (dir / "site.json").string() + "' '" +
                              (dir / "block.cpp").string() + "' 2>&1";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.err.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Plain http carries the session and passwords readable to anyone on the
// way: it is for the box's own machine only, unless the operator says so.
TEST(SiteToolTest, PlainHttpApiBaseOnlyOnLoopbackUnlessAllowed) {
  struct Case {
    std::string api_base;
    std::string allow;  // "" for no "allow_http" key
    int status;
    bool warns;
  } cases[] = {
      {"http://127.0.0.1:18765", "", 0, false},
      {"http://127.9.8.7/api", "", 0, false},
      {"http://localhost:80", "", 0, false},
      {"HTTP://LocalHost", "", 0, false},
      {"http://[::1]:9000", "", 0, false},
      {"https://game.example", "", 0, false},
      {"http://game.example", "", 1, false},
      {"http://game.example", "false", 1, false},
      {"http://game.example", "\"true\"", 1, false},
      {"Http://Game.Example:8080/x", "", 1, false},
      {"http://127.0.0.1.evil.example", "", 1, false},
      {"http://127.0.0.1@evil.example", "", 1, false},
      {"http://10.0.0.1", "", 1, false},
      {"http://game.example", "true", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api_base + " allow_http=" + c.allow);
    TempDir dir;
    std::string site = "{\"spid\":\"t\",\"api_base\":\"" + c.api_base + "\"";
    if (!c.allow.empty()) site += ",\"allow_http\":" + c.allow;
    site += "}";
    const ToolRun run = RunTool(dir, site);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.find("warning:") != std::string::npos, c.warns)
        << run.err;
    EXPECT_EQ(std::filesystem::exists(dir / "block.cpp"), c.status == 0);
  }
}

// An address is refused where the browser would read another host than the
// tool does, and a site's folder names must be its own folder.
TEST(SiteToolTest, AmbiguousAddressesAndReservedFolderNamesAreRefused) {
  struct Case {
    std::string members;  // JSON members after "spid"
    int status;
  } cases[] = {
      // The browser loads these from evil.example.
      {R"("api_base":"http://evil.example\\@127.0.0.1:18765")", 1},
      {R"("api_base":"http://evil.example\\.127.0.0.1")", 1},
      {R"("api_base":"http:evil.example")", 1},
      {R"("api_base":"http:127.0.0.1:18765")", 0},
      {R"("api_base":"http://evil.example\t@127.0.0.1")", 1},
      {R"("api_base":" http://evil.example")", 1},
      {R"("api_base":"http://user:pw@127.0.0.1:18765")", 1},
      {R"("api_base":"https://user@game.example")", 1},
      {R"("api_base":"https://game.example/api?x=a@b")", 0},
      {R"("api_base":"https://game.example","site_url":"https://a\\@b")", 1},
      {R"("api_base":"https://game.example","site_url":"https://u@b.example")",
       1},
      {R"("api_base":"https://game.example","site_url":"https://b.example/")",
       0},
      {R"("api_base":"https://g.example","code":"update")", 1},
      {R"("api_base":"https://g.example","code":"UPDATE")", 1},
      {R"("api_base":"https://g.example","code":"..")", 1},
      {R"("api_base":"https://g.example","code":".")", 1},
      {R"("api_base":"https://g.example","code":"updates")", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    TempDir dir;
    const ToolRun run = RunTool(dir, "{\"spid\":\"t\"," + c.members + "}");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(std::filesystem::exists(dir / "block.cpp"), c.status == 0);
  }
  for (const char* spid : {"update", "Update", ".."}) {
    TempDir dir;
    EXPECT_EQ(RunTool(dir, std::string("{\"spid\":\"") + spid +
                               "\",\"api_base\":\"https://g.example\"}")
                  .status,
              1)
        << spid;
  }
}

}  // namespace
}  // namespace box
