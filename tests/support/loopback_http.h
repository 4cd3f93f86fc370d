// SPDX-License-Identifier: MIT
// A small HTTP server on a loopback address of the test's choosing, for
// hostile answers the dev platform server does not give: redirects to other
// hosts, replies that never come. Requests are recorded; handlers run on the
// server's own threads.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace box::test {

class LoopbackHttp {
 public:
  // Recorded when the head has arrived, before any reply (so without the
  // body).
  struct Seen {
    std::string method, target, cookie;
    std::string range;  // the Range header, empty when none
  };

  // Binds host (e.g. "127.0.0.2") on a free port; the routes are added to
  // server() before Start.
  LoopbackHttp() = default;
  ~LoopbackHttp() { Stop(); }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  httplib::Server& server() { return server_; }

  bool Start(const std::string& host) {
    server_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response&) {
          std::lock_guard lock(mu_);
          seen_.push_back({request.method, request.target,
                           request.get_header_value("Cookie"),
                           request.get_header_value("Range")});
          return httplib::Server::HandlerResponse::Unhandled;
        });
    // Every reply closes its connection: the server's stop waits for each
    // connection's thread, and one kept alive idle would hold it for the
    // whole keep-alive time.
    server_.set_keep_alive_max_count(1);
    host_ = host;
    port_ = server_.bind_to_any_port(host);
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
  }

  // Ends held replies (see Hold) and the server.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // For handlers: waits until the server stops, so the reply never comes.
  void Hold() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return released_; });
  }

  std::string BaseUrl() const {
    return "http://" + host_ + ":" + std::to_string(port_);
  }

  std::vector<Seen> Requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
  bool released_ = false;
};

}  // namespace box::test
