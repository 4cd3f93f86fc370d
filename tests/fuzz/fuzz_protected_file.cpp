// SPDX-License-Identifier: MIT
// Hostile data folder content: the input as a raw prefs.dat / alts.dat, and
// the input as the payload of well-protected files, so the loaders see both
// broken containers and arbitrary JSON. Nothing may crash, and what a load
// accepted must survive a save and a reload.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"

namespace {

std::string g_world;  // the private folder, removed when the run ends

// Everything the loaders look at, as one comparable text.
std::string PrefsState() {
  const box::Prefs& p = box::g_prefs;
  return std::to_string(p.autorun) + "," + std::to_string(p.close_tray) + "," +
         std::to_string(p.max_tabs) + "," + std::to_string(p.report) + "," +
         p.remember_user + "," + p.session_id;
}

std::string AltsState() {
  std::string out = std::to_string(box::g_alts.seq);
  for (const box::AltAccount& a : box::g_alts.list)
    out += "|" + std::to_string(a.id) + "," + a.user + "," + a.memo + "," +
           a.enc + "," + a.sid + "," + std::to_string(a.online);
  return out;
}

// Unreadable files are moved aside, never deleted, by the loaders and
// saves below: clear what the last input left so the folder stays small.
void RemoveSetAsideFiles(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().find(".unreadable-") !=
        std::string::npos)
      std::filesystem::remove(entry.path(), ec);
}

// The input inside one alt record, nested as deep as its first two bytes
// say (mostly around the limit; up to 130,560 levels after 0xFF).
std::string DeepAltsPayload(std::string_view input) {
  if (input.size() < 2) return {};
  const auto byte = [&](size_t i) {
    return size_t{static_cast<unsigned char>(input[i])};
  };
  const size_t depth = byte(0) == 0xFF ? byte(1) * 512 : byte(1);
  std::string out = "{\"seq\":1,\"list\":[{\"id\":1,\"user\":\"u\",\"x\":";
  for (size_t i = 0; i < depth; ++i) out += i % 2 ? "{\"a\":" : "[";
  out += input.substr(2);
  for (size_t i = depth; i > 0; --i) out += (i - 1) % 2 ? "}" : "]";
  out += "}]}";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private world on tmpfs when there is one: the saves are many.
  std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string dir = (base / "boxfuzz-XXXXXX").string();
  if (!::mkdtemp(dir.data())) std::abort();
  g_world = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_world, ec);
  });
  ::setenv("LOCALAPPDATA", (dir + "/local").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("HOME", dir.c_str(), 1);
  box::g_site = box::DefaultSiteConfig();
  box::g_site.code = "fuzz";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path& folder = box::DataFolder();
  RemoveSetAsideFiles(folder);

  // The input as the files themselves.
  box::WriteFileBytes(folder / "prefs.dat", input);
  box::WriteFileBytes(folder / "alts.dat", input);
  std::string payload;
  (void)box::ReadProtectedFile("prefs.dat", &payload);
  box::LoadPrefs();
  box::LoadAlts();
  (void)box::AltListJson();

  // The input as the payload of valid files.
  if (!box::WriteProtectedFile("prefs.dat", input) ||
      !box::WriteProtectedFile("alts.dat", input))
    std::abort();
  box::LoadPrefs();
  const std::string prefs = PrefsState();
  box::SavePrefs();
  box::LoadPrefs();
  if (PrefsState() != prefs) std::abort();

  box::LoadAlts();
  const std::string alts = AltsState();
  box::SaveAlts();
  box::LoadAlts();
  if (AltsState() != alts) std::abort();
  (void)box::AltListJson();
  for (const box::AltAccount& a : box::g_alts.list) {
    (void)box::AltPassword(a.id);
    (void)box::RelativeTime(a.at);
  }

  // Deeply nested JSON in a stored alt record: loads (refused when too
  // deep), saves and reloads without running out of stack.
  const std::string deep = DeepAltsPayload(input);
  if (!deep.empty()) {
    if (!box::WriteProtectedFile("alts.dat", deep)) std::abort();
    box::LoadAlts();
    const std::string loaded = AltsState();
    box::SaveAlts();
    box::LoadAlts();
    if (AltsState() != loaded) std::abort();
  }
  return 0;
}
