// SPDX-License-Identifier: MIT
#include "browser/stopped_notice.h"

#include "base/program_dir.h"
#include "base/text.h"
#include "browser/browser_resources.h"

namespace box {

// The reason text is chosen from the status, then the exit code is appended inside a span of class
// "code"; only the integer comes from outside, so the result stays an HTML fragment of fixed text.
std::string StoppedReason(QWebEnginePage::RenderProcessTerminationStatus status,
                          int exit_code) {
  std::string reason;
  switch (status) {
    case QWebEnginePage::KilledTerminationStatus:
      reason = "页面进程被终止（可能是内存不足）";
      break;
    case QWebEnginePage::CrashedTerminationStatus:
      reason = "页面进程崩溃";
      break;
    case QWebEnginePage::AbnormalTerminationStatus:
      reason = "页面进程异常退出";
      break;
    case QWebEnginePage::NormalTerminationStatus:
      reason = "页面进程已退出";
      break;
  }
  // The exit code stays on one line with its label.
  return reason + "，<span class=\"code\">退出码 " + IntToString(exit_code) +
         "。</span>";
}

// "unknown" is returned only for a status value outside the four listed cases.
const char* TerminationName(
    QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
      return "normal";
    case QWebEnginePage::AbnormalTerminationStatus:
      return "abnormal";
    case QWebEnginePage::CrashedTerminationStatus:
      return "crashed";
    case QWebEnginePage::KilledTerminationStatus:
      return "killed";
  }
  return "unknown";
}

// IsReloadLink compares against this address, so both rely on the same ProgramDir path.
QUrl StoppedNoticeUrl() {
  return QUrl::fromLocalFile(
      QString::fromStdString((ProgramDir() / "stopped.html").string()));
}

// A local file with query exactly "reload" matches once query and fragment are stripped:
// "stopped.html?reload#x" matches, "stopped.html?reload=1" does not.
bool IsReloadLink(const QUrl& url) {
  return url.isLocalFile() && url.query() == QStringLiteral("reload") &&
         url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ==
             StoppedNoticeUrl();
}

QString StoppedNoticeHtml(const std::string& reason) {
  QString html = BrowserResource(QStringLiteral(":/browser/stopped.html"));
  html.replace(QStringLiteral("{{heading}}"),
               QString::fromUtf8(kStoppedHeading));
  // The reason is inserted unescaped, since it is already an HTML fragment.
  html.replace(QStringLiteral("{{reason}}"), QString::fromStdString(reason));
  return html;
}

}  // namespace box
