// SPDX-License-Identifier: MIT
#include "profile/url_origin.h"

#include <gtest/gtest.h>

#include <vector>

namespace box {
namespace {

// UrlOrigin drops user info, path, query and fragment, lower-cases the host and keeps a port that
// is written out, even the default one. The default form shows an encoded host decoded, while
// FullyEncoded keeps the ASCII form. URLs without a host reduce to "scheme:", and the empty URL
// reduces to ":".
TEST(UrlOriginTest, SchemeHostAndPortOnly) {
  struct Case {
    const char* url;
    const char* pretty;
    const char* encoded;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:18765/boxapi/user?x=1#f", "http://127.0.0.1:18765",
       "http://127.0.0.1:18765"},
      {"https://alice:pw@Example.COM/a/b", "https://example.com",
       "https://example.com"},
      {"http://example.com:80/", "http://example.com:80",
       "http://example.com:80"},  // a port written out stays
      {"http://[::1]:8080/x", "http://[::1]:8080", "http://[::1]:8080"},
      {"http://xn--fiqs8s.cn/", "http://\xe4\xb8\xad\xe5\x9b\xbd.cn",
       "http://xn--fiqs8s.cn"},
      {"file:///opt/box/ui/lobby.html", "file:", "file:"},
      {"data:text/html,<b>x</b>", "data:", "data:"},
      {"about:blank", "about:", "about:"},
      {"", ":", ":"},
  };
  for (const Case& c : cases) {
    // fromUtf8 is needed so that the byte-escaped expected host is compared as UTF-8 text.
    const QUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(UrlOrigin(url).toStdString(), c.pretty) << c.url;
    EXPECT_EQ(UrlOrigin(url, QUrl::FullyEncoded).toStdString(), c.encoded)
        << c.url;
  }
}

// Origins match when scheme, lower-cased host and port match, with an omitted port read as the
// scheme default (80 for http, 443 for https). User info and path do not matter. A URL without a
// host matches nothing, not even itself.
TEST(UrlOriginTest, SameOriginFillsInTheDefaultPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"http://h.example/a", "http://h.example/b?c", true},
      {"http://h.example/", "http://h.example:80/", true},
      {"https://h.example/", "https://h.example:443", true},
      {"http://H.Example/", "http://h.example", true},
      {"http://user:pw@h.example/", "http://h.example", true},
      {"http://h.example/", "https://h.example/", false},
      {"http://h.example/", "http://h.example:8080/", false},
      {"https://h.example/", "https://h.example:80/", false},
      {"http://h.example/", "http://h.example.evil/", false},
      {"http://127.0.0.1:18765/", "http://127.0.0.1:18766/", false},
      {"file:///a", "file:///a", false},  // no host: no origin to share
      {"http://h.example/", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const QUrl a(QString::fromUtf8(c.a)), b(QString::fromUtf8(c.b));
    // Each pair is checked in both orders, so SameOrigin must give the same answer either way
    // round.
    EXPECT_EQ(SameOrigin(a, b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(SameOrigin(b, a), c.same) << c.b << " ~ " << c.a;
  }
}

}  // namespace
}  // namespace box
