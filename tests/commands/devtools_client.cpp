// SPDX-License-Identifier: MIT
#include "tests/commands/devtools_client.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>

#include "base/json_text.h"
#include "tests/support/process_support.h"

namespace box::test {
namespace {

using Clock = std::chrono::steady_clock;

// send may take fewer bytes than asked, so it loops until all are out. MSG_NOSIGNAL turns a closed
// peer into an error return instead of SIGPIPE; any return of zero or less gives false.
bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly n bytes before the deadline.
bool ReadExact(int fd, size_t n, std::string* out, Clock::time_point deadline) {
  out->clear();
  // Each pass polls only for the time left, and recv asks for at most the bytes still missing, so
  // data past `n` stays in the socket for the next read. For example, with n = 2 it asks for 2
  // bytes even though the buffer holds 65536.
  while (out->size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out->size()), 0);
    if (got <= 0) return false;
    out->append(buf, static_cast<size_t>(got));
  }
  return true;
}

// One whole message (fragments joined); nullopt on close or error.
std::optional<std::string> ReadMessage(int fd, Clock::time_point deadline) {
  // Decodes WebSocket frames: in byte 0 the top bit is FIN and the low four bits the opcode; byte
  // 1's low seven bits are the length. A length of 126 means a 2-byte big-endian length follows,
  // and 127 means an 8-byte one. For example, a 300-byte payload arrives as 126 then 0x01 0x2C.
  std::string message;
  for (;;) {
    std::string head;
    if (!ReadExact(fd, 2, &head, deadline)) return std::nullopt;
    const bool fin = (head[0] & 0x80) != 0;
    const int opcode = head[0] & 0x0f;
    uint64_t length = head[1] & 0x7f;
    std::string ext;
    if (length == 126) {
      if (!ReadExact(fd, 2, &ext, deadline)) return std::nullopt;
      length =
          (static_cast<uint8_t>(ext[0]) << 8) | static_cast<uint8_t>(ext[1]);
    } else if (length == 127) {
      if (!ReadExact(fd, 8, &ext, deadline)) return std::nullopt;
      length = 0;
      for (char c : ext) length = (length << 8) | static_cast<uint8_t>(c);
    }
    std::string payload;
    if (!ReadExact(fd, static_cast<size_t>(length), &payload, deadline))
      return std::nullopt;
    // The payload is read before the opcode is checked, so even skipped control frames are
    // consumed whole and the next header lines up.
    if (opcode == 0x8) return std::nullopt;        // close
    if (opcode == 0x9 || opcode == 0xA) continue;  // ping, pong
    message += payload;
    // Without FIN the loop reads continuation frames and appends them until the final one.
    if (fin) return message;
  }
}

// Builds one final text frame (0x81 = FIN plus the text opcode); client frames carry the mask bit
// 0x80 in the length byte and four mask bytes. For example, 200 bytes of text give 0xFE, 0x00,
// 0xC8, then the mask, then each byte XORed with mask[i % 4].
std::string Frame(const std::string& text) {
  std::string frame;
  frame.push_back(static_cast<char>(0x81));  // final text frame
  const uint64_t n = text.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n < 65536) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xff));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i)
      frame.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  }
  std::random_device rd;
  char mask[4];
  for (char& m : mask) m = static_cast<char>(rd());
  frame.append(mask, 4);
  for (size_t i = 0; i < text.size(); ++i)
    frame.push_back(text[i] ^ mask[i % 4]);
  return frame;
}

}  // namespace

// Asks the DevTools HTTP endpoint for its target list. It returns an empty list on no reply, a
// non-200 status or a body that is not a JSON array, and keeps only entries of type "page";
// missing fields become empty strings.
std::vector<DevToolsPage> ListPages(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  auto res = client.Get("/json");
  std::vector<DevToolsPage> pages;
  if (!res || res->status != 200) return pages;
  const auto list = nlohmann::json::parse(res->body, nullptr, false);
  if (!list.is_array()) return pages;
  for (const auto& item : list) {
    if (!item.is_object() || item.value("type", "") != "page") continue;
    pages.push_back({item.value("url", ""), item.value("title", ""),
                     item.value("webSocketDebuggerUrl", "")});
  }
  return pages;
}

DevToolsSession::DevToolsSession(const std::string& ws_url, int timeout_ms) {
  // ws://127.0.0.1:PORT/devtools/page/ID
  const std::string prefix = "ws://";
  if (!ws_url.starts_with(prefix)) return;
  const size_t slash = ws_url.find('/', prefix.size());
  const std::string host_port =
      ws_url.substr(prefix.size(), slash - prefix.size());
  const std::string path =
      slash == std::string::npos ? "/" : ws_url.substr(slash);
  const size_t colon = host_port.find(':');
  if (colon == std::string::npos) return;
  const int port = std::stoi(host_port.substr(colon + 1));

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Only the port is taken from the URL; the connection always goes to the IPv4 loopback address.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: " + host_port +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  std::string response;
  bool ok = SendAll(fd, request);
  // The handshake reply is read one byte at a time up to the blank line, so no frame byte sent
  // right after the headers is swallowed.
  while (ok && response.find("\r\n\r\n") == std::string::npos) {
    std::string byte;
    ok = ReadExact(fd, 1, &byte, deadline);
    response += byte;
  }
  if (!ok || !response.starts_with("HTTP/1.1 101")) {
    close(fd);
    return;
  }
  fd_ = fd;
}

DevToolsSession::~DevToolsSession() {
  if (fd_ >= 0) close(fd_);
}

// Ids rise per session, and any message whose id differs (events, other replies) is read and
// dropped. The raw reply text is returned, error replies included. The one deadline covers both
// sending and waiting.
std::optional<std::string> DevToolsSession::Call(const std::string& method,
                                                 const std::string& params_json,
                                                 int timeout_ms) {
  if (fd_ < 0) return std::nullopt;
  const int id = next_id_++;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string command = "{\"id\":" + std::to_string(id) +
                              ",\"method\":" + JsonQuote(method) +
                              ",\"params\":" + params_json + "}";
  if (!SendAll(fd_, Frame(command))) return std::nullopt;
  for (;;) {
    std::optional<std::string> message = ReadMessage(fd_, deadline);
    if (!message) return std::nullopt;
    const auto reply = nlohmann::json::parse(*message, nullptr, false);
    if (reply.is_object() && reply.value("id", 0) == id) return *message;
  }
}

// `returnByValue` makes the reply carry the result as JSON, and `awaitPromise` waits for a
// promise's settled value.
std::optional<std::string> DevToolsSession::Evaluate(
    const std::string& expression, int timeout_ms) {
  return Call("Runtime.evaluate",
              "{\"expression\":" + JsonQuote(expression) +
                  ",\"returnByValue\":true,\"awaitPromise\":true}",
              timeout_ms);
}

// A fresh connection for each evaluation; the socket closes when `session` leaves scope.
std::optional<std::string> EvaluateInPage(const std::string& ws_url,
                                          const std::string& expression,
                                          int timeout_ms) {
  DevToolsSession session(ws_url, timeout_ms);
  return session.Evaluate(expression, timeout_ms);
}

// Re-lists the pages every kDevToolsPoll until `limit`, and takes the first page whose URL ends
// with one of `ends` and whose document is complete with Bridge and UI set. The check searches the
// raw reply for "\"value\":true"; nullopt when nothing matches in time.
std::optional<DevToolsPage> WaitForBoxPage(int port,
                                           const std::vector<std::string>& ends,
                                           std::chrono::seconds limit) {
  std::optional<DevToolsPage> found;
  WaitUntil(
      [&] {
        for (const DevToolsPage& p : ListPages(port)) {
          for (const std::string& end : ends) {
            if (!p.url.ends_with(end)) continue;
            auto reply = EvaluateInPage(p.ws_url,
                                        "document.readyState === 'complete' && "
                                        "!!window.Bridge && !!window.UI");
            if (reply && reply->find("\"value\":true") != std::string::npos) {
              found = p;
              return true;
            }
          }
        }
        return false;
      },
      limit, kDevToolsPoll);
  return found;
}

}  // namespace box::test
