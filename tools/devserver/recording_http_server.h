// SPDX-License-Identifier: MIT
// An httplib server that keeps each request's head exactly as it arrived
// (request line and headers in their order), which httplib's own Request
// loses. It also ends idle keep-alive connections at once when stopped, and
// leaves Range headers to the handlers (see RawRequestHead).
#pragma once

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

namespace box::dev {

struct RawRequestHead {
  std::string method;
  std::string target;  // as sent: path with query
  std::vector<std::pair<std::string, std::string>> headers;  // in order
};

class RecordingHttpServer : public httplib::Server {
 public:
  RecordingHttpServer();

  // The head of the request being handled on the calling thread. Valid
  // inside route handlers only (httplib calls them on the connection's
  // thread, after reading the head).
  static const RawRequestHead& CurrentHead();

 private:
  bool process_and_close_socket(socket_t sock) override;
};

// Splits a raw request head ("GET / HTTP/1.1\r\nName: value\r\n...").
RawRequestHead ParseRawHead(const std::string& raw);

}  // namespace box::dev
