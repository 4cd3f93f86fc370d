// SPDX-License-Identifier: MIT
#include "tests/devserver/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace box::test {

std::string RawHttpExchange(int port, const std::string& request_bytes) {
  // A socket or connect failure yields an empty string, the same as a server that closes without
  // answering.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    size_t sent = 0;
    while (sent < request_bytes.size()) {
      // MSG_NOSIGNAL makes a peer that closed early an error return instead of SIGPIPE; sending
      // stops, and whatever the server already answered is still read.
      const ssize_t n = ::send(fd, request_bytes.data() + sent,
                               request_bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buf[4096];
    ssize_t n;
    // Reads until the server closes the connection (recv returns 0) or an error occurs.
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
      answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace box::test
