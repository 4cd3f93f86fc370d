// SPDX-License-Identifier: MIT
// box_site_tool SITE.json OUT.cpp
// box_site_tool --dev-update-key SECRET_FILE PUBLIC_FILE
//
// Build-time tool: checks a readable site file and writes a C++ source that
// defines the site block scrambled with a fresh random 16-byte key (byte i
// XOR key[i % 16]), as LoadConfig unscrambles it. The scrambling only keeps
// the text from being read straight out of the executable; the site file
// must hold nothing secret.
//
// --dev-update-key: the update key pair of a development build. Makes
// SECRET_FILE (mode 0600, the secret key in base64 as sign_update reads it)
// when it does not exist yet, and writes its public key (base64) to
// PUBLIC_FILE for the site file's "update_key". Made here rather than by
// sign_update because the site block must exist before the program's
// libraries, which sign_update links.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace {

namespace fs = std::filesystem;

const std::set<std::string> kKnownKeys = {
    "code",  "site",         "spid",    "api_base", "site_url",   "logo",
    "kf_qq", "player_group", "version", "theme",    "update_key", "allow_http"};

// The scheme of an address, lower case; empty when it has none.
std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.')
      return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

// The authority of an address ("user@host:port"): after the scheme and the
// slashes that follow it, up to the path, query or fragment. The engine
// reads "http:host" as "http://host", so the slashes are optional here too.
std::string AuthorityOf(const std::string& url) {
  if (SchemeOf(url).empty()) return {};
  std::string rest = url.substr(url.find(':') + 1);
  rest.erase(0, rest.find_first_not_of('/'));
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The host of an address ("http://HOST:port/path"), lower case.
std::string HostOf(const std::string& url) {
  std::string rest = AuthorityOf(url);
  std::string host;
  if (!rest.empty() && rest.front() == '[') {
    host = rest.substr(0, rest.find(']') + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  for (char& c : host) c = static_cast<char>(std::tolower(c));
  return host;
}

// Why the address under `key` would be read differently by the engine than
// by this tool, or empty. The engine takes a backslash for a slash (ending
// the host early) and drops tabs and line breaks, and a user part puts a
// name that looks like a host before the real host.
std::string AddressProblem(const std::string& key, const std::string& url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\')
      return "\"" + key +
             "\" must not hold a backslash (the browser reads it "
             "as \"/\", so the host would not be the one written)";
    if (u <= 0x20 || u == 0x7f)
      return "\"" + key + "\" must not hold spaces or control characters";
  }
  if (AuthorityOf(url).find('@') != std::string::npos)
    return "\"" + key +
           "\" must not hold a user part (\"user@\" before the "
           "host)";
  return {};
}

// The site's folder names (code, spid) must not be a folder of their own
// elsewhere: "." and ".." climb, and "update" holds every site's update files
// (uninstalling with /PURGE would remove them all).
bool ReservedFolderName(std::string name) {
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "." || name == ".." || name == "update";
}

// localhost, [::1] and 127.0.0.0/8 in dotted decimal.
bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) ==
             4 &&
         a == 127 && b < 256 && c < 256 && d < 256 &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

int Fail(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "box_site_tool: %s: %s\n", file.c_str(), why.c_str());
  return 1;
}

// Empty when the site record is usable, else what is wrong with it.
// *warning: what the operator should know about a usable record.
std::string Check(const nlohmann::json& site, std::string* warning) {
  if (!site.is_object()) return "the site file must hold one JSON object";
  for (const auto& [key, value] : site.items()) {
    if (!kKnownKeys.count(key))
      return "unknown key \"" + key +
             "\" (known: code, site, spid, api_base, "
             "site_url, logo, kf_qq, player_group, version, theme, update_key, "
             "allow_http)";
    if (key == "allow_http") {
      if (!value.is_boolean())
        return "the value of \"allow_http\" must be true or false";
    } else if (!value.is_string()) {
      return "the value of \"" + key + "\" must be a string";
    }
  }
  auto api = site.find("api_base");
  if (api == site.end() || api->get_ref<const std::string&>().empty())
    return "\"api_base\" must be set: the box cannot start without it";
  for (const char* name : {"api_base", "site_url"}) {
    const auto url = site.find(name);
    if (url == site.end()) continue;
    if (std::string why = AddressProblem(name, url->get<std::string>());
        !why.empty())
      return why;
  }
  for (const char* name : {"code", "spid"}) {
    const auto folder = site.find(name);
    if (folder != site.end() && ReservedFolderName(folder->get<std::string>()))
      return "\"" + std::string(name) + "\" must not be \"" +
             folder->get<std::string>() +
             "\": it names a folder other than the site's own";
  }
  // The API origin receives the session and passwords and may call into the
  // box: plain http is for the box's own machine (the dev server, tests).
  const std::string& base = api->get_ref<const std::string&>();
  if (SchemeOf(base) == "http" && !IsLoopbackHost(HostOf(base))) {
    const auto allow = site.find("allow_http");
    if (allow == site.end() || !allow->get<bool>())
      return "\"api_base\" is plain http on another machine: sessions and "
             "passwords would cross the network readable by anyone on the "
             "way; use https, or set \"allow_http\": true";
    *warning =
        "\"api_base\" is plain http on another machine "
        "(\"allow_http\" is set): sessions and passwords cross the "
        "network unencrypted";
  }
  auto key = site.find("update_key");
  if (key != site.end() && !key->get_ref<const std::string&>().empty()) {
    const std::string& b64 = key->get_ref<const std::string&>();
    unsigned char bin[crypto_sign_PUBLICKEYBYTES];
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bin, sizeof bin, b64.data(), b64.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size() || len != sizeof bin)
      return "\"update_key\" must be a base64 Ed25519 public key (32 bytes)";
  }
  return {};
}

void AppendBytes(std::ostringstream& out, const unsigned char* bytes,
                 size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (i % 12 == 0) out << "\n   ";
    char buf[8];
    std::snprintf(buf, sizeof buf, " 0x%02x,", bytes[i]);
    out << buf;
  }
  out << "\n";
}

// Writes `text` to a new file that only its owner may read; an existing file
// is never overwritten.
bool WriteNewPrivateFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) ==
            static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

int DevUpdateKey(const std::string& secret_path, const fs::path& public_path) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::error_code ec;
  if (!fs::exists(secret_path, ec)) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(pk, sk);
    std::string line = box::Base64Encode(sk, sizeof sk) + "\n";
    const bool written = WriteNewPrivateFile(secret_path, line);
    sodium_memzero(line.data(), line.size());
    if (!written) {
      sodium_memzero(sk, sizeof sk);
      return Fail(secret_path, "cannot be created");
    }
  } else {
    std::ifstream in(secret_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    size_t len = 0;
    const char* end = nullptr;
    const bool read =
        sodium_base642bin(sk, sizeof sk, text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
        end == text.data() + text.size() && len == sizeof sk;
    sodium_memzero(text.data(), text.size());
    if (!read) {
      sodium_memzero(sk, sizeof sk);
      return Fail(secret_path, "holds no secret key");
    }
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, sk);
  sodium_memzero(sk, sizeof sk);
  std::ofstream o(public_path, std::ios::binary | std::ios::trunc);
  o << box::Base64Encode(pk, sizeof pk) << "\n";
  if (!o.flush()) return Fail(public_path.string(), "cannot be written");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--dev-update-key") {
    if (sodium_init() < 0) return Fail(argv[2], "libsodium cannot start");
    return DevUpdateKey(argv[2], argv[3]);
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: box_site_tool SITE.json OUT.cpp\n"
                 "       box_site_tool --dev-update-key SECRET_FILE "
                 "PUBLIC_FILE\n");
    return 2;
  }
  const std::string in_path = argv[1];
  const fs::path out_path = argv[2];
  if (sodium_init() < 0) return Fail(in_path, "libsodium cannot start");

  std::ifstream in(in_path, std::ios::binary);
  if (!in) return Fail(in_path, "cannot be read");
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  nlohmann::json site = nlohmann::json::parse(text, nullptr, false, false);
  if (site.is_discarded()) return Fail(in_path, "not valid JSON");
  std::string warning;
  if (std::string why = Check(site, &warning); !why.empty())
    return Fail(in_path, why);
  if (!warning.empty())
    std::fprintf(stderr, "box_site_tool: %s: warning: %s\n", in_path.c_str(),
                 warning.c_str());
  // A build switch, not a value the box reads.
  site.erase("allow_http");

  // Compact text of the record: the block LoadConfig parses.
  std::string block = site.dump();
  unsigned char key[16];
  randombytes_buf(key, sizeof key);
  std::string scrambled(block.size(), '\0');
  for (size_t i = 0; i < block.size(); ++i)
    scrambled[i] = static_cast<char>(block[i] ^ key[i % 16]);

  std::ostringstream out;
  out << "// Generated by box_site_tool from "
      << fs::path(in_path).filename().string() << "; do not edit.\n"
      << "#include \"state/site_block.h\"\n\nnamespace box {\n\n"
      << "const unsigned char kSiteBlock[] = {";
  AppendBytes(out, reinterpret_cast<const unsigned char*>(scrambled.data()),
              scrambled.size());
  out << "};\nconst size_t kSiteBlockSize = sizeof kSiteBlock;\n"
      << "const unsigned char kSiteKey[16] = {";
  AppendBytes(out, key, sizeof key);
  out << "};\n\n}  // namespace box\n";
  sodium_memzero(key, sizeof key);

  // Written beside the target and renamed, so a failed run leaves no half file.
  fs::path tmp = out_path;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << out.str();
    if (!o.flush()) return Fail(out_path.string(), "cannot be written");
  }
  std::error_code ec;
  fs::rename(tmp, out_path, ec);
  if (ec) return Fail(out_path.string(), "cannot be written: " + ec.message());
  return 0;
}
