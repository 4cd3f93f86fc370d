// SPDX-License-Identifier: MIT
// Origins of addresses (scheme, host and port), for the run log, window
// titles, scripts that check where they run, and the checks of who may
// talk to whom. Stateless; any thread.
#pragma once

#include <QString>
#include <QUrl>

namespace box {

// "scheme://host" with ":port" when the address names one; the user part,
// path, query and fragment go. An address without a host (a local file,
// data:, about:) gives "scheme:".
QString UrlOrigin(const QUrl& url, QUrl::ComponentFormattingOptions format =
                                       QUrl::PrettyDecoded);

// True when both addresses have a host and agree on scheme, host (in any
// case) and port, a missing port being the scheme's default (80 for http,
// 443 for https).
bool SameOrigin(const QUrl& a, const QUrl& b);

}  // namespace box
