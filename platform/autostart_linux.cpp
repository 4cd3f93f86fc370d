// SPDX-License-Identifier: MIT
#include "platform/autostart.h"

#include <cstdlib>
#include <system_error>

#include "platform/files.h"

namespace box::platform {
namespace {

std::filesystem::path FromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  std::filesystem::path path(value);
  // Relative XDG paths are invalid and must be ignored.
  return path.is_absolute() ? path : std::filesystem::path();
}

// The escapes every string value of a desktop entry takes.
std::string EscapeStringValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path AutostartFolder() {
  std::filesystem::path config = FromEnv("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::filesystem::path home = FromEnv("HOME");
    if (home.empty()) return {};
    config = home / ".config";
  }
  return config / "autostart";
}

std::filesystem::path AutostartEntryPath(std::string_view name) {
  const std::filesystem::path folder = AutostartFolder();
  if (folder.empty()) return {};
  return folder / (std::string(name) + ".desktop");
}

std::string DesktopExecValue(const std::string& program) {
  // Inside a quoted argument ", `, $ and \ take a backslash; "%" would start
  // a field code. The string-value escapes then apply on top (so a literal
  // backslash ends up as four).
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EscapeStringValue(quoted);
}

bool WriteAutostartEntry(std::string_view name, std::string_view display_name,
                         const std::string& program) {
  const std::filesystem::path path = AutostartEntryPath(name);
  if (path.empty() || !CreateFolderChain(path.parent_path())) return false;
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      EscapeStringValue(display_name.empty() ? name : display_name) +
      "\n"
      "Exec=" +
      DesktopExecValue(program) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return ReplaceFileAtomically(path, entry);
}

bool DeleteAutostartEntry(std::string_view name) {
  const std::filesystem::path path = AutostartEntryPath(name);
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !std::filesystem::exists(path, ec);
}

}  // namespace box::platform
