// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/message_box.h"
#include "platform/stderr_capture.h"

namespace box::platform {
namespace {

bool IsHeadlessPlatform(std::string_view name) {
  return name.starts_with("offscreen") || name.starts_with("minimal");
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether a dialog can be seen by anyone, judged without connecting.
bool DisplayAvailable() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return !IsHeadlessPlatform(QGuiApplication::platformName().toStdString());
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM");
      qpa && IsHeadlessPlatform(qpa))
    return false;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void ShowErrorBox(std::string_view text, std::string_view caption) {
  std::string line(text);
  line += '\n';
  std::fflush(stderr);
  WriteToStandardError(line);
  if (!DisplayAvailable()) return;

  // Before start-up has made the application object, make one for the dialog.
  std::unique_ptr<QApplication> own_app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "di_rar";
    static char* argv[] = {name, nullptr};
    own_app = std::make_unique<QApplication>(argc, argv);
  } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return;  // a non-widget application object cannot show a dialog
  }
  QMessageBox box(QMessageBox::Critical, FromUtf8(caption), FromUtf8(text),
                  QMessageBox::Ok);
  box.exec();  // modal by design: the process ends once it is dismissed
}

void ShowNotice(std::string_view text, std::string_view caption) {
  std::string line(text);
  line += '\n';
  std::fflush(stderr);
  WriteToStandardError(line);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
      !DisplayAvailable())
    return;
  auto* box = new QMessageBox(QMessageBox::Warning, FromUtf8(caption),
                              FromUtf8(text), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

}  // namespace box::platform
