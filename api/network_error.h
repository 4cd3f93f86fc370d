// SPDX-License-Identifier: MIT
// The network error numbers written to the run log for failed API requests.
// They follow the browser engine's negative numbering so the log reads the
// same whatever carried the request.
#pragma once

#include <QNetworkReply>

namespace box {

// Error number of a finished reply: 0 for no error and for errors that only
// restate an HTTP status that did arrive (404, 500, ...), else negative:
//   connection refused -102, connection closed -100,
//   host not found -105, timed out -7, aborted -3, SSL handshake -107,
//   temporary network failure / network session -106, proxy refused -130,
//   proxy not found -105, proxy timeout -7, too many redirects -310,
//   insecure redirect -311, unknown protocol -301, anything else -2.
int NetworkErrorNumber(QNetworkReply::NetworkError error, bool has_status);

// Error number used when a reply body passes kMaxApiBodyBytes.
inline constexpr int kBodyTooLargeError = -8;

}  // namespace box
