// SPDX-License-Identifier: MIT
#include "update/update_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "app/run_log.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/engine_setup.h"
#include "state/site_config.h"
#include "update/pending_update.h"
#include "update/update_folder.h"
#include "update/update_signature.h"

namespace box {

namespace {

namespace fs = std::filesystem;

constexpr char kNetworkLost[] = "网络中断";
constexpr char kBadSignature[] = "签名校验失败";

// Made on first use on the main thread; lives for the run.
QNetworkAccessManager& Network() {
  static QNetworkAccessManager* manager = new QNetworkAccessManager();
  return *manager;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Which download a part file belongs to, kept beside it.
fs::path PartRecordPath() { return UpdateFolder() / "setup.exe.part.json"; }

std::string PartRecord(const std::string& url, const std::string& version,
                       const std::string& sig) {
  return "{\"version\":" + JsonQuote(version) + ",\"url\":" + JsonQuote(url) +
         ",\"sig\":" + JsonQuote(sig) + "}";
}

// The first byte of a "bytes FIRST-LAST/TOTAL" Content-Range; -1 when absent.
int64_t RangeStart(const QByteArray& header) {
  if (!header.startsWith("bytes ")) return -1;
  int dash = header.indexOf('-');
  if (dash < 0) return -1;
  bool ok = false;
  int64_t first = header.mid(6, dash - 6).trimmed().toLongLong(&ok);
  return ok ? first : -1;
}

// One download; deletes itself once the completion has been called.
class UpdateDownload : public QObject {
 public:
  UpdateDownload(std::string url, std::string version, std::string sig,
                 DownloadDone done, DownloadProgress progress)
      : url_(std::move(url)),
        version_(std::move(version)),
        sig_(std::move(sig)),
        done_(std::move(done)),
        progress_(std::move(progress)),
        final_path_(UpdateSetupPath()),
        part_path_(UpdatePartPath()) {}

  void Start() {
    RemoveQuietly(UpdatePendingPath());
    // A part left by an interrupted download of the same file is continued.
    std::string record = PartRecord(url_, version_, sig_);
    std::string held;
    bool resume = FileExists(part_path_) &&
                  ReadFileBytes(PartRecordPath(), &held) && held == record;
    if (!resume) {
      RemoveQuietly(part_path_);
      RemoveQuietly(PartRecordPath());
    }
    file_.setFileName(QString::fromStdString(part_path_.string()));
    if (!file_.open(resume ? QIODevice::Append : QIODevice::WriteOnly |
                                                     QIODevice::Truncate) ||
        (!resume && !ReplaceFileAtomically(PartRecordPath(), record))) {
      file_.close();
      RemoveQuietly(part_path_);
      LogLine("[upd] cannot write " + final_path_.string());
      Finish(false, "更新目录不可写");
      return;
    }
    Send(resume ? static_cast<uint64_t>(file_.size()) : 0);
  }

 private:
  void Send(uint64_t offset) {
    offset_ = offset;
    accepted_ = false;
    written_ = 0;
    QNetworkRequest request(QUrl(QString::fromStdString(url_)));
    request.setRawHeader("User-Agent", kUserAgent);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                         QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                         QNetworkRequest::Manual);
    if (offset > 0) {
      request.setRawHeader("Range",
                           "bytes=" + QByteArray::number(qulonglong(offset)) +
                               "-");
      LogLine("[upd] resume v" + version_ + " at " +
              std::to_string(offset) + " bytes");
    }
    reply_ = Network().get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this,
            &UpdateDownload::OnMetaData);
    connect(reply_, &QNetworkReply::readyRead, this,
            &UpdateDownload::OnReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this,
            &UpdateDownload::OnProgress);
    connect(reply_, &QNetworkReply::finished, this,
            &UpdateDownload::OnFinished);
    LogLine("[upd] GET " + url_);
  }

  int Status() const {
    return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  }

  // Decides once per response whether its body belongs in the part file.
  void OnMetaData() {
    int status = Status();
    if (status == 206 && offset_ > 0 &&
        RangeStart(reply_->rawHeader("Content-Range")) ==
            static_cast<int64_t>(offset_)) {
      accepted_ = true;
    } else if (status == 200) {
      // The whole file after all: start the part again.
      if (offset_ > 0) {
        file_.resize(0);
        file_.seek(0);
        offset_ = 0;
      }
      accepted_ = true;
    } else {
      accepted_ = false;
    }
    bool has_length = false;
    int64_t length =
        reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&has_length);
    expected_ = has_length ? length : -1;
  }

  void OnReadyRead() {
    QByteArray chunk = reply_->readAll();
    if (!accepted_ || chunk.isEmpty() || !file_.isOpen()) return;
    if (file_.write(chunk) != chunk.size()) {
      write_failed_ = true;
      reply_->abort();
      return;
    }
    written_ += static_cast<uint64_t>(chunk.size());
  }

  void OnProgress(qint64 current, qint64 total) {
    if (!accepted_ || !progress_) return;
    uint64_t received = offset_ + static_cast<uint64_t>(current);
    int64_t whole = total > 0 ? static_cast<int64_t>(offset_) + total : -1;
    int percent = whole > 0 ? static_cast<int>(received * 100 /
                                               static_cast<uint64_t>(whole))
                            : -1;
    if (percent == last_percent_) return;
    last_percent_ = percent;
    progress_(percent, received, whole);
  }

  void OnFinished() {
    OnReadyRead();
    int status = Status();
    QNetworkReply::NetworkError error = reply_->error();
    reply_->deleteLater();
    // A range the server cannot serve (the part is stale): once, start over.
    if (status == 416 && offset_ > 0 && !restarted_) {
      restarted_ = true;
      file_.resize(0);
      file_.seek(0);
      Send(0);
      return;
    }
    file_.close();
    uint64_t received = offset_ + written_;
    bool short_body = expected_ >= 0 && written_ < static_cast<uint64_t>(expected_);
    bool http_ok = status >= 200 && status <= 399 && accepted_;
    // Cut off mid-body (dropped connection, shortened body): the part stays
    // for the next attempt to continue.
    bool interrupted = accepted_ && !write_failed_ &&
                       (short_body || (error != QNetworkReply::NoError &&
                                       error < QNetworkReply::ProxyConnectionRefusedError));
    bool ok = error == QNetworkReply::NoError && http_ok && !short_body &&
              !write_failed_ && received > kMinInstallerBytes;
    if (ok) {
      Verify(received, status);
      return;
    }
    if (interrupted && received > 0) {
      LogLine("[upd] download fail " + std::to_string(received >> 20) +
              "MB status=" + std::to_string(status));
      Finish(false, kNetworkLost);
      return;
    }
    DropFiles();
    LogLine("[upd] download fail " + std::to_string(received >> 20) +
            "MB status=" + std::to_string(status));
    if (write_failed_) {
      Finish(false, "更新目录不可写");
    } else if (status == 0 || interrupted) {
      Finish(false, kNetworkLost);
    } else {
      Finish(false, "HTTP " + std::to_string(status));
    }
  }

  // The check reads the whole file, so it runs off the main thread; the
  // outcome comes back through the event loop.
  void Verify(uint64_t received, int status) {
    QPointer<UpdateDownload> self(this);
    fs::path part = part_path_;
    std::string version = version_, sig = sig_, key = g_site.update_key;
    QThreadPool::globalInstance()->start([=] {
      bool good = false;
      {
        QFile f(QString::fromStdString(part.string()));
        if (f.open(QIODevice::ReadOnly)) {
          ::fdatasync(f.handle());
          f.close();
          good = VerifyInstallerSignature(part, version, sig, key);
        }
      }
      QMetaObject::invokeMethod(
          self.data(), [self, good, received, status] {
            if (self) self->OnVerified(good, received, status);
          },
          Qt::QueuedConnection);
    });
  }

  void OnVerified(bool good, uint64_t received, int status) {
    std::string size = std::to_string(received >> 20) + "MB status=" +
                       std::to_string(status);
    if (!good) {
      DropFiles();
      LogLine("[upd] signature check failed for v" + version_);
      LogLine("[upd] download fail " + size);
      Finish(false, kBadSignature);
      return;
    }
    ::chmod(part_path_.c_str(), 0700);  // setup.exe is run as a program
    RemoveQuietly(final_path_);
    std::error_code ec;
    fs::rename(part_path_, final_path_, ec);
    bool ok = !ec && WritePendingUpdate(version_, 0);
    if (ok) {
      RemoveQuietly(PartRecordPath());
    } else {
      DropFiles();
    }
    LogLine(std::string("[upd] download ") + (ok ? "ok " : "fail ") + size);
    Finish(ok, ok ? "" : "更新目录不可写");
  }

  void DropFiles() {
    RemoveQuietly(part_path_);
    RemoveQuietly(final_path_);
    RemoveQuietly(PartRecordPath());
  }

  void Finish(bool ok, const std::string& message) {
    DownloadDone done = std::move(done_);
    deleteLater();
    if (done) done(ok, message);
  }

  const std::string url_;
  const std::string version_;
  const std::string sig_;
  DownloadDone done_;
  DownloadProgress progress_;
  const fs::path final_path_;
  const fs::path part_path_;
  QFile file_;
  QNetworkReply* reply_ = nullptr;  // owned by the manager; deleted later
  uint64_t offset_ = 0;    // bytes already in the part when sent
  uint64_t written_ = 0;   // bytes of this response written
  int64_t expected_ = -1;  // this response's Content-Length
  int last_percent_ = -2;
  bool accepted_ = false;
  bool restarted_ = false;
  bool write_failed_ = false;
};

}  // namespace

void DownloadInstaller(const std::string& url, const std::string& version,
                       const std::string& sig, DownloadDone done,
                       DownloadProgress progress) {
  if (url.empty() || version.empty() || !done) return;
  // A signature that cannot be one is refused before a byte is fetched.
  std::string raw;
  if (g_site.update_key.empty() || !DecodeBase64Exact(sig, 64, &raw)) {
    LogLine("[upd] no valid signature for v" + version);
    done(false, kBadSignature);
    return;
  }
  auto* download = new UpdateDownload(url, version, sig, std::move(done),
                                      std::move(progress));
  download->Start();
}

}  // namespace box
