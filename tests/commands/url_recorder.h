// SPDX-License-Identifier: MIT
// Receives the addresses the box hands to the desktop's default handler:
// registered with QDesktopServices for a URL scheme for its lifetime.
#pragma once

#include <string>
#include <vector>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace box::test {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(std::vector<std::string> schemes)
      : schemes_(std::move(schemes)) {
    for (const std::string& s : schemes_)
      QDesktopServices::setUrlHandler(QString::fromStdString(s), this, "Open");
  }
  ~UrlRecorder() override {
    for (const std::string& s : schemes_)
      QDesktopServices::unsetUrlHandler(QString::fromStdString(s));
  }

  std::vector<std::string> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }

 private:
  std::vector<std::string> schemes_;
};

}  // namespace box::test
