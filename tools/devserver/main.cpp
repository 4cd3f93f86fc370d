// SPDX-License-Identifier: MIT
// dev_platform_server: runs the dev platform server until SIGINT or SIGTERM.
//   --port N                          listening port on 127.0.0.1 (18765;
//                                     0: any free port, shown in the line)
//   --data DIR                        folder for the server's files (created)
//   --offer-update VERSION:FILE[:SIG] offer FILE as the installer of VERSION;
//                                     SIG holds its signature (base64 text or
//                                     the 64 raw bytes)
//   --account NAME:PASSWORD           an account to sign in with (repeatable;
//                                     beside the built-in ones, replacing one
//                                     of the same name)
//   --verbose                         one line per request on standard error
#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "tools/devserver/platform_server.h"

namespace {

int Usage() {
  std::cerr << "usage: dev_platform_server [--port N] [--data DIR] "
               "[--offer-update VERSION:FILE[:SIGFILE]] "
               "[--account NAME:PASSWORD]... [--verbose]\n";
  return 2;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A signature file holds either the 64 raw signature bytes or base64 text.
std::string SignatureText(const std::string& content) {
  if (content.size() == crypto_sign_BYTES) return box::Base64Encode(content);
  const auto b = content.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return content.substr(b, content.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 18765;
  std::string data_dir;
  std::string offer;
  std::vector<box::dev::AccountSpec> accounts;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      try {
        port = std::stoi(argv[++i]);
      } catch (const std::exception&) {
        return Usage();
      }
      if (port < 0 || port > 65535) return Usage();
    } else if (arg == "--data" && has_value) {
      data_dir = argv[++i];
    } else if (arg == "--offer-update" && has_value) {
      offer = argv[++i];
    } else if (arg == "--account" && has_value) {
      const std::string name_password = argv[++i];
      const auto colon = name_password.find(':');
      if (colon == 0 || colon == std::string::npos ||
          colon + 1 == name_password.size())
        return Usage();
      box::dev::AccountSpec account;
      account.username = name_password.substr(0, colon);
      account.password = name_password.substr(colon + 1);
      accounts.push_back(account);
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      return Usage();
    }
  }
  if (sodium_init() < 0) {
    std::cerr << "dev platform server: libsodium unavailable\n";
    return 1;
  }
  if (!data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
  }

  box::dev::PlatformServer server;
  for (const box::dev::AccountSpec& account : accounts)
    server.AddAccount(account);
  if (!offer.empty()) {
    const auto first = offer.find(':');
    if (first == std::string::npos) return Usage();
    const std::string version = offer.substr(0, first);
    std::string file = offer.substr(first + 1);
    std::string sig;
    const auto second = file.find(':');
    if (second != std::string::npos) {
      sig = SignatureText(ReadFile(file.substr(second + 1)));
      file.resize(second);
    }
    if (!server.OfferUpdateFile(version, file, "新版本 v" + version, sig)) {
      std::cerr << "dev platform server: cannot read " << file << "\n";
      return 1;
    }
  }
  if (verbose) {
    server.SetAccessLog([](const std::string& line) {
      std::fprintf(stderr, "[dev] %s\n", line.c_str());
    });
  }

  // Block the stop signals in every thread; this one waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  if (!server.Start(port)) {
    std::cerr << "dev platform server: cannot listen on 127.0.0.1:" << port
              << "\n";
    return 1;
  }
  std::cout << "dev platform server listening on " << server.BaseUrl()
            << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
