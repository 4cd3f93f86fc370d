// SPDX-License-Identifier: MIT
#include "api/network_error.h"

namespace box {

// Maps a Qt reply error to the engine-style negative number the run log shows. The switch covers
// transport, proxy and redirect errors, so only content, protocol and server errors reach the
// range check below.
int NetworkErrorNumber(QNetworkReply::NetworkError error, bool has_status) {
  using E = QNetworkReply::NetworkError;
  // Some numbers are shared: ProxyNotFoundError gives -105 like HostNotFoundError, and
  // ProxyTimeoutError gives -7 like TimeoutError.
  switch (error) {
    case E::NoError:
      return 0;
    case E::ConnectionRefusedError:
      return -102;
    case E::RemoteHostClosedError:
      return -100;
    case E::HostNotFoundError:
      return -105;
    case E::TimeoutError:
      return -7;
    case E::OperationCanceledError:
      return -3;
    case E::SslHandshakeFailedError:
      return -107;
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
      return -106;
    case E::BackgroundRequestNotAllowedError:
      return -2;
    case E::TooManyRedirectsError:
      return -310;
    case E::InsecureRedirectError:
      return -311;
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
      return -130;
    case E::ProxyNotFoundError:
      return -105;
    case E::ProxyTimeoutError:
      return -7;
    case E::ProtocolUnknownError:
      return -301;
    case E::UnknownNetworkError:
    case E::UnknownProxyError:
    case E::ProxyAuthenticationRequiredError:
      return -2;
    default:
      break;
  }
  // Content, protocol and server errors (2xx..4xx enum ranges) describe an
  // HTTP status; with a status present the transfer itself went fine.
  const int value = static_cast<int>(error);
  // For example, a 404 arrives as ContentNotFoundError (203), and with a status present it gives
  // 0. The same error without a status falls through to -2.
  if (has_status && value >= 201 && value <= 499) return 0;
  return -2;
}

}  // namespace box
