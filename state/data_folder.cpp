// SPDX-License-Identifier: MIT
#include "state/data_folder.h"

#include <cstdlib>
#include <optional>

#include "app/program_dir.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/data_protection.h"
#include "state/site_config.h"

namespace box {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntropy = "vemo.pc.box.v1";
constexpr std::string_view kDescription = "vemo";
constexpr std::string_view kMagic = "VMBX";
constexpr char kVersion = 0x01;
constexpr size_t kMaxLocalAppDataUnits = 503;

// Only touched on the main thread.
std::optional<fs::path>& Cached() {
  static std::optional<fs::path> folder;
  return folder;
}

std::optional<fs::path> LocalAppData() {
  const char* value = std::getenv("LOCALAPPDATA");
  if (!value) return std::nullopt;
  size_t units = Utf8ToWide(value).size();
  if (units < 1 || units > kMaxLocalAppDataUnits) return std::nullopt;
  return fs::path(value);
}

// $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::optional<fs::path> XdgDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".local" / "share";
  return std::nullopt;
}

fs::path ComputeDataFolder() {
  std::optional<fs::path> base = LocalAppData();
  if (!base) base = XdgDataHome();
  fs::path folder = (base ? *base : ProgramDir()) / "VEMOBox";
  const std::string& site = g_site.code.empty() ? g_site.spid : g_site.code;
  if (!site.empty()) folder /= SafeFileName(site);
  return folder;
}

}  // namespace

const fs::path& DataFolder() {
  std::optional<fs::path>& cached = Cached();
  if (!cached) {
    cached = ComputeDataFolder();
    CreateFolderChain(*cached);  // a failure shows up as failing reads
  }
  return *cached;
}

void ResetDataFolderForTest() { Cached().reset(); }

std::string ProtectBytes(std::string_view payload) {
  return platform::ProtectForUser(payload, kEntropy, kDescription);
}

std::string UnprotectBytes(std::string_view blob) {
  if (blob.empty()) return {};
  return platform::UnprotectForUser(blob, kEntropy, kDescription);
}

bool ReadProtectedFile(std::string_view name, std::string* payload) {
  std::string content;
  if (!ReadFileBytes(DataFolder() / name, &content)) return false;
  if (content.size() < 5 || content.compare(0, 4, kMagic) != 0 ||
      content[4] != kVersion)
    return false;
  *payload = UnprotectBytes(std::string_view(content).substr(5));
  return !payload->empty();
}

bool WriteProtectedFile(std::string_view name, std::string_view payload) {
  std::string blob = ProtectBytes(payload);
  if (blob.empty()) return false;
  std::string content;
  content.reserve(5 + blob.size());
  content += kMagic;
  content += kVersion;
  content += blob;
  return ReplaceFileAtomically(DataFolder() / name, content);
}

}  // namespace box
