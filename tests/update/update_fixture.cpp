// SPDX-License-Identifier: MIT
#include "tests/update/update_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "update/pending_update.h"
#include "update/update_folder.h"

namespace box::test {

// tmp_ is declared first, so its path exists before local_ and runs_env_ point LOCALAPPDATA and
// FAKE_SETUP_RUNS into it; g_site is saved before being changed.
UpdateSandbox::UpdateSandbox(const std::string& running_version)
    : local_("LOCALAPPDATA", tmp_.path().string()),
      runs_env_("FAKE_SETUP_RUNS", (tmp_.path() / "runs.txt").string()),
      saved_(g_site),
      key_(NewUpdateKeyPair()) {
  g_site.spid = "dev";
  // Installing the sandbox's public key makes signatures made with key_.secret_key verify, and the
  // check rejects signatures made with any other key.
  g_site.update_key = key_.public_key;
  g_site.version = running_version;
  ResetUpdateStartedForTest();
}

// g_site is restored here; the ScopedEnv members then restore the environment as they are
// destroyed, after this body runs.
UpdateSandbox::~UpdateSandbox() {
  g_site = saved_;
  ResetUpdateStartedForTest();
}

std::filesystem::path UpdateSandbox::folder() const { return UpdateFolder(); }

void UpdateSandbox::WriteFakeSetup(const std::string& version) const {
  // The stat line reads "pid (comm) state …"; the sed deletes through the last ") " and from the
  // next space on, so "123 (box) S 1 …" leaves "S", and "gone" is written when the process has no
  // stat file.
  const std::string script =
      "#!/bin/sh\n"
      "s=$(sed 's/.*) //;s/ .*//' \"/proc/$UPD_PID/stat\" 2>/dev/null)\n"
      "[ -n \"$s\" ] || s=gone\n"
      "echo \"$* owner=$s\" >> \"$FAKE_SETUP_RUNS\"\n"
      "code=$(cat \"$(dirname \"$FAKE_SETUP_RUNS\")/exit_code\" "
      "2>/dev/null || echo 0)\n"
      "exit $code\n";
  WriteAll(setup(), script);
  // The signature covers exactly the script text and `version`, so any later change to setup.exe
  // breaks it.
  WriteAll(folder() / "setup.exe.sig",
           SignInstaller(script, version, key_.secret_key));
  // The script is written first and made executable afterwards, with mode 0755.
  chmod(setup().c_str(), 0755);
}

void UpdateSandbox::SetSetupExitCode(int code) const {
  WriteAll(root() / "exit_code", std::to_string(code));
}

std::vector<std::string> UpdateSandbox::Runs() const {
  return ReadLines(runs());
}

std::string RunProbe(const UpdateSandbox& sandbox, const std::string& version,
                     const std::vector<std::string>& actions) {
  // Paths and the key are wrapped in single quotes, and the actions are appended bare, so each
  // action may carry its own words.
  std::string command = std::string("'") + BOX_UPDATE_PROBE + "' '" +
                        sandbox.log().string() + "' '" + version + "' '" +
                        sandbox.public_key() + "'";
  for (const std::string& a : actions) command += " " + a;
  // exec: the probe itself, not a shell around it, is the process that ends.
  FILE* pipe = popen(("exec " + command).c_str(), "r");
  // If the pipe cannot be opened the result is an empty string, just as for a probe that prints
  // nothing.
  if (!pipe) return "";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  // A missing file fails to open and yields an empty vector. A trailing '\r' is cut from each
  // line, so CRLF lines compare equal to plain text.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace box::test
