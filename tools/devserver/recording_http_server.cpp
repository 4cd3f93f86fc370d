// SPDX-License-Identifier: MIT
#include "tools/devserver/recording_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace box::dev {
namespace {

// Each connection's requests are handled on one thread, so a per-thread slot is enough.
// process_and_close_socket fills it while a request is handled and empties it after each request.
thread_local RawRequestHead t_head;

// Strips leading spaces and tabs, and trailing spaces, tabs and CR; a string of blanks gives
// empty. For example " \tgzip \r" becomes "gzip". A leading CR is kept.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// peer picks getpeername over getsockname. On failure ip and port are left untouched. For a family
// other than IPv4 or IPv6, port is untouched and ip becomes empty, because buf starts zeroed.
void AddressOf(bool peer, socket_t sock, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc =
      peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
           : getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

// A buffered socket stream that keeps a copy of every byte handed to the
// parser since the last Reset, so the head of a request can be read back.
class RecordingStream final : public httplib::Stream {
 public:
  // listener refers to the server's listening socket. Once it turns INVALID_SOCKET the server is
  // stopping, and read waits and keep-alive waits end within one 50 ms poll slice.
  RecordingStream(socket_t sock, const std::atomic<socket_t>& listener,
                  std::chrono::microseconds read_timeout,
                  std::chrono::microseconds write_timeout)
      : sock_(sock),
        listener_(listener),
        read_timeout_(read_timeout),
        write_timeout_(write_timeout) {}

  // Bytes already in buf_ count as readable without polling, since poll only sees what the kernel
  // still holds.
  bool is_readable() const override {
    return off_ < buf_.size() || Wait(POLLIN, read_timeout_);
  }
  bool is_writable() const override { return Wait(POLLOUT, write_timeout_); }

  // Refills the 16 KiB buffer only when it is drained, then hands out at most what is buffered. A
  // recv result of 0 or an error is returned as is, with the buffer emptied. Each byte handed out
  // is also appended to consumed_; appending stops once 64 KiB are kept, though the last append
  // may pass that.
  ssize_t read(char* ptr, size_t size) override {
    if (off_ >= buf_.size()) {
      if (!Wait(POLLIN, read_timeout_)) return -1;
      buf_.resize(16384);
      ssize_t n;
      do {
        n = ::recv(sock_, buf_.data(), buf_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        buf_.clear();
        off_ = 0;
        return n;
      }
      buf_.resize(static_cast<size_t>(n));
      off_ = 0;
    }
    const size_t n = std::min(size, buf_.size() - off_);
    std::copy_n(buf_.data() + off_, n, ptr);
    off_ += n;
    if (consumed_.size() < kHeadLimit) consumed_.append(ptr, n);
    return static_cast<ssize_t>(n);
  }

  // Waits for writability first. MSG_NOSIGNAL makes a closed peer an error return instead of
  // SIGPIPE. A partial send is returned to the caller as a short count.
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(true, sock_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(false, sock_, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // Waits for the next request on a kept-alive connection; false when the
  // client stays silent for `timeout`, closes, or the server stops.
  bool WaitForNextRequest(std::chrono::seconds timeout) {
    // Leftover buffered bytes are the start of a pipelined request, so there is nothing to wait
    // for.
    if (off_ < buf_.size()) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls in 50 ms slices so a stop is seen quickly, rather than sleeping the whole keep-alive
    // timeout.
    while (listener_ != INVALID_SOCKET) {
      pollfd p{sock_, POLLIN, 0};
      const int rc = ::poll(&p, 1, 50);
      // A hangup also wakes poll. The following read then returns 0 and the request fails.
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
  }

  // Only bytes handed out by read are recorded. Bytes of a following request still sitting in buf_
  // go into the next recording.
  void ResetConsumed() { consumed_.clear(); }
  const std::string& consumed() const { return consumed_; }

 private:
  static constexpr size_t kHeadLimit = 65536;

  bool Wait(short events, std::chrono::microseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Short slices so a stopping server is noticed quickly.
      pollfd p{sock_, events, 0};
      const int rc = ::poll(&p, 1, 50);
      // Hangup and error count as ready, so the caller's read or write meets the failure at once
      // instead of waiting out the timeout.
      if (rc > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
      if (rc < 0 && errno != EINTR) return false;
      // Only read waits are cut short by a stop. A write wait runs to its own timeout.
      if (listener_ == INVALID_SOCKET && events == POLLIN) return false;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  socket_t sock_;
  const std::atomic<socket_t>& listener_;
  std::chrono::microseconds read_timeout_;
  std::chrono::microseconds write_timeout_;
  std::string buf_;
  size_t off_ = 0;
  std::string consumed_;
};

}  // namespace

// The request line is split at its first two spaces: "GET /a?b HTTP/1.1" gives method "GET" and
// target "/a?b". With one space the target runs to the line's end. With none, both stay empty. A
// bare LF also ends a line. Header names keep their spacing, values are trimmed, lines without a
// colon are skipped, and the first blank line ends parsing, so body bytes are ignored.
RawRequestHead ParseRawHead(const std::string& raw) {
  RawRequestHead head;
  size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    size_t end = raw.find('\n', pos);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      const auto sp1 = line.find(' ');
      const auto sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
      if (sp1 == std::string::npos) continue;
      head.method = line.substr(0, sp1);
      head.target =
          line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos
                                                        : sp2 - sp1 - 1);
      continue;
    }
    if (line.empty()) break;  // end of the head
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    head.headers.emplace_back(line.substr(0, colon),
                              Trim(line.substr(colon + 1)));
  }
  return head;
}

RecordingHttpServer::RecordingHttpServer() = default;

const RawRequestHead& RecordingHttpServer::CurrentHead() { return t_head; }

bool RecordingHttpServer::process_and_close_socket(socket_t sock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  // Replies go out as a head write and a body write; without this the body
  // waits for the peer's delayed ACK (about 40 ms a request).
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  RecordingStream strm(
      sock, svr_sock_,
      seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
      seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  bool ret = false;
  // At most keep_alive_max_count_ requests per connection. The last one is told to close
  // (close_connection when count is 1).
  size_t count = keep_alive_max_count_;
  while (svr_sock_ != INVALID_SOCKET && count > 0 &&
         strm.WaitForNextRequest(seconds(keep_alive_timeout_sec_))) {
    const bool close_connection = count == 1;
    bool connection_closed = false;
    // Cleared before each request so consumed() holds only this request's bytes.
    strm.ResetConsumed();
    ret = process_request(strm, close_connection, connection_closed,
                          [&strm](httplib::Request& req) {
                            // By the time this callback runs, the head's bytes have passed through
                            // read, so they are in consumed().
                            t_head = ParseRawHead(strm.consumed());
                            // Ranges are left to the handlers: httplib's own
                            // handling garbles unsatisfiable and multiple
                            // ranges on streamed content.
                            req.ranges.clear();
                          });
    // Emptied after every request, so a later CurrentHead on this thread returns empty fields
    // instead of a stale head.
    t_head = {};
    if (!ret || connection_closed) break;
    --count;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // The result of the last request processed, or false when no request arrived.
  return ret;
}

}  // namespace box::dev
