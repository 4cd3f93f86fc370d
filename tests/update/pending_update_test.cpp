// SPDX-License-Identifier: MIT
#include "update/pending_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/run_log.h"
#include "platform/files.h"
#include "tests/support/process_support.h"
#include "tests/update/update_fixture.h"
#include "update/update_signature.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;
using test::UpdateSandbox;
using test::WriteAll;

// The version text holds a space and double quotes, so the expected bytes show each quote escaped
// with a backslash inside the JSON string, and reading the record back must give the raw text
// again.
TEST(PendingUpdateTest, WritesTheRecordExactly) {
  UpdateSandbox sandbox("1.0.0");
  ASSERT_TRUE(WritePendingUpdate("1.0.1 \"beta\"", 1));
  EXPECT_EQ(ReadAll(sandbox.pending()),
            "{\"version\":\"1.0.1 \\\"beta\\\"\",\"tries\":1}");
  PendingUpdate read;
  ASSERT_TRUE(ReadPendingUpdate(&read));
  EXPECT_EQ(read.version, "1.0.1 \"beta\"");
  EXPECT_EQ(read.tries, 1);
  // Only the record is left in the folder: no temporary file stays behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(sandbox.folder()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(PendingUpdateTest, ValidityTest) {
  // One record on disk per case, with the running version fixed at 1.0.0; `setup` says whether a
  // setup.exe is placed beside the record, and `valid` is the result ValidPendingUpdate must give.
  struct Case {
    const char* record;  // nullptr: no pending.json
    bool setup;
    bool valid;
  };
  // Only the second case passes: the record must parse, name a version newer than 1.0.0, and have
  // setup.exe present; an equal, older, empty or truncated version, or an empty file, all fail.
  const Case cases[] = {
      {nullptr, true, false},
      {"{\"version\":\"1.0.1\",\"tries\":0}", true, true},
      {"{\"version\":\"1.0.1\",\"tries\":0}", false, false},
      {"{\"version\":\"1.0.0\",\"tries\":0}", true, false},
      {"{\"version\":\"0.9\",\"tries\":0}", true, false},
      {"{\"version\":\"\",\"tries\":0}", true, false},
      {"{\"version\":\"1.0.1\"", true, false},  // damaged
      {"", true, false},
  };
  for (const Case& c : cases) {
    UpdateSandbox sandbox("1.0.0");
    if (c.record) WriteAll(sandbox.pending(), c.record);
    if (c.setup) WriteAll(sandbox.setup(), "x");
    // Only the return value is checked here; the message names the record and the setup flag so a
    // failing case can be told apart from the others.
    EXPECT_EQ(ValidPendingUpdate(nullptr), c.valid)
        << (c.record ? c.record : "(none)") << " setup=" << c.setup;
  }
}

// Even with setup.exe present, each of these records makes the start-up check return false and
// delete both the record and the installer.
TEST(PendingUpdateTest, StartupCheckDropsStaleOrDamagedRecords) {
  struct Case {
    const char* record;
  };
  const Case cases[] = {
      {"{\"version\":\"1.0.0\",\"tries\":0}"},  // installed already
      {"{\"version\":\"0.9.9\",\"tries\":1}"},  // older
      {"{\"version\":\"\",\"tries\":0}"},
      {"not json"},
  };
  for (const Case& c : cases) {
    UpdateSandbox sandbox("1.0.0");
    WriteAll(sandbox.pending(), c.record);
    WriteAll(sandbox.setup(), "x");
    EXPECT_FALSE(StartupUpdateCheck()) << c.record;
    EXPECT_FALSE(fs::exists(sandbox.pending())) << c.record;
    EXPECT_FALSE(fs::exists(sandbox.setup())) << c.record;
  }
}

// With no record, a lone setup.exe is not the start-up check's business and stays where it is.
TEST(PendingUpdateTest, StartupCheckWithoutRecordDoesNothing) {
  UpdateSandbox sandbox("1.0.0");
  WriteAll(sandbox.setup(), "x");
  EXPECT_FALSE(StartupUpdateCheck());
  EXPECT_TRUE(fs::exists(sandbox.setup()));
}

// The "applying" line is logged before setup.exe turns out to be missing, and a newer record is
// kept for a later start instead of being dropped.
TEST(PendingUpdateTest, NewerRecordWithoutSetupIsLeftAlone) {
  UpdateSandbox sandbox("1.0.0");
  OpenRunLog(sandbox.log());
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
  EXPECT_FALSE(StartupUpdateCheck());
  EXPECT_EQ(ReadAll(sandbox.pending()), "{\"version\":\"1.0.1\",\"tries\":0}");
  EXPECT_EQ(ReadAll(sandbox.log()),
            "[upd] pending 1.0.1 found at startup, applying\r\n");
}

// A record at two tries is dropped together with its installer, and nothing is run.
TEST(PendingUpdateTest, GivesUpAfterTwoTries) {
  UpdateSandbox sandbox("1.0.0");
  OpenRunLog(sandbox.log());
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":2}");
  sandbox.WriteFakeSetup();
  EXPECT_FALSE(ApplyPendingUpdate(false));
  EXPECT_FALSE(fs::exists(sandbox.pending()));
  EXPECT_FALSE(fs::exists(sandbox.setup()));
  EXPECT_EQ(ReadAll(sandbox.log()), "[upd] give up 1.0.1 after 2 tries\r\n");
}

// Each case signs a good fake installer and then breaks one link between the record, the installer
// bytes and the signature. Applying must then fail, delete all three files and log one line.
TEST(PendingUpdateTest, ForgedSetupIsNeverRun) {
  struct Case {
    const char* name;
    std::function<void(const UpdateSandbox&)> forge;
  };
  const Case cases[] = {
      {"changed after the check",
       [](const UpdateSandbox& s) {
         // Appending after signing means the bytes on disk no longer match the signature.
         WriteAll(s.setup(), ReadAll(s.setup()) + "rm -rf ~\n");
       }},
      {"signed for another version",
       [](const UpdateSandbox& s) { s.WriteFakeSetup("1.0.0"); }},
      {"signature missing",
       [](const UpdateSandbox& s) {
         fs::remove(s.folder() / "setup.exe.sig");
       }},
      {"signed with another key",
       [](const UpdateSandbox& s) {
         // A fresh key pair, not the sandbox's site key, so the signature is well formed but fails
         // under g_site.update_key.
         UpdateKeyPair other = NewUpdateKeyPair();
         WriteAll(s.folder() / "setup.exe.sig",
                  SignInstaller(ReadAll(s.setup()), "1.0.1", other.secret_key));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSandbox sandbox("1.0.0");
    OpenRunLog(sandbox.log());
    WriteAll(sandbox.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
    sandbox.WriteFakeSetup();
    c.forge(sandbox);
    EXPECT_FALSE(ApplyPendingUpdate(true));
    EXPECT_FALSE(fs::exists(sandbox.pending()));
    EXPECT_FALSE(fs::exists(sandbox.setup()));
    EXPECT_FALSE(fs::exists(sandbox.folder() / "setup.exe.sig"));
    EXPECT_EQ(ReadAll(sandbox.log()),
              "[upd] signature check failed for v1.0.1\r\n");
    // runs.txt is written only by the fake setup script, so an empty list shows it was never
    // started.
    EXPECT_TRUE(sandbox.Runs().empty());
  }
}

// Neither a missing record nor one naming the running version is applied.
TEST(PendingUpdateTest, NothingToApplyWithoutAValidRecord) {
  UpdateSandbox sandbox("1.0.0");
  EXPECT_FALSE(ApplyPendingUpdate(true));
  WriteAll(sandbox.pending(), "{\"version\":\"1.0.0\",\"tries\":0}");
  sandbox.WriteFakeSetup();
  EXPECT_FALSE(ApplyPendingUpdate(true));
  EXPECT_TRUE(fs::exists(sandbox.setup()));  // only the start-up check drops
}

// A FIFO, a device or a huge file in place of the record or the installer is
// never waited on or read without end: the start goes on.
TEST(PendingUpdateTest, OddFilesInTheUpdateFolderDoNotHoldUpTheStart) {
  // `make` puts an odd file in place of the record or installer, and `log` is the exact text the
  // start-up check must leave in the run log.
  struct Case {
    const char* what;
    void (*make)(const UpdateSandbox& s);
    const char* log;  // what the start-up check logs
  } cases[] = {
      {"record is a fifo",
       [](const UpdateSandbox& s) { ::mkfifo(s.pending().c_str(), 0600); }, ""},
      {"record links to /dev/zero",
       [](const UpdateSandbox& s) {
         fs::create_symlink("/dev/zero", s.pending());
       },
       ""},
      {"record of 2 GiB",
       [](const UpdateSandbox& s) {
         WriteAll(s.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
         // Shifting 2 left by 30 gives 2147483648 bytes; the file is padded with zero bytes after
         // the valid JSON.
         fs::resize_file(s.pending(), uintmax_t{2} << 30);  // sparse
       },
       ""},
      {"installer is a fifo",
       [](const UpdateSandbox& s) {
         WriteAll(s.pending(), "{\"version\":\"1.0.1\",\"tries\":0}");
         ::mkfifo(s.setup().c_str(), 0700);
       },
       "[upd] pending 1.0.1 found at startup, applying\r\n"
       "[upd] signature check failed for v1.0.1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateSandbox sandbox("1.0.0");
    c.make(sandbox);
    // The check runs in a capped child process; a return of 3 means StartupUpdateCheck chose to go
    // on and install.
    const int code = test::RunCappedChild([&] {
      OpenRunLog(sandbox.log());
      return StartupUpdateCheck() ? 3 : 0;
    });
    EXPECT_EQ(code, 0) << "-1: hung, -2: crashed, 3: went on to install";
    // The three broken records log nothing at all. A fifo installer gets as far as "applying" and
    // then fails its signature check, without ever being read to the end.
    EXPECT_EQ(ReadAll(sandbox.log()), c.log);
    EXPECT_TRUE(sandbox.Runs().empty());
  }
}

}  // namespace
}  // namespace box
