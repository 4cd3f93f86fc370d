// SPDX-License-Identifier: MIT
// The notice shown in place of a page whose page process ended, waiting for
// the player's "重新加载". Its page is a resource of the browser layer
// (resources/stopped.html); it is shown at an address outside ui, where no
// file is, so that the bridge answers it nothing.
#pragma once

#include <string>

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

namespace box {

// The notice's heading.
inline constexpr char kStoppedHeading[] = "页面已停止响应";

// The reason shown on it for each way the engine reports the end (an HTML
// fragment of our own text).
std::string StoppedReason(QWebEnginePage::RenderProcessTerminationStatus status,
                          int exit_code);
// The word for the way a page process ended, for the run log.
const char* TerminationName(
    QWebEnginePage::RenderProcessTerminationStatus status);

// The notice's address, and whether url is the one its reload link asks for
// (intercepted, never loaded).
QUrl StoppedNoticeUrl();
bool IsReloadLink(const QUrl& url);

// The notice's document with its heading and the reason (an HTML fragment).
QString StoppedNoticeHtml(const std::string& reason);

}  // namespace box
