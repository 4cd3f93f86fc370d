// SPDX-License-Identifier: MIT
#include "update/update_download.h"

#include <fcntl.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/json_text.h"
#include "base/run_log.h"
#include "base/text.h"
#include "base/url_text.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "profile/user_agent.h"
#include "state/site_config.h"
#include "update/installer_handover.h"
#include "update/part_writer.h"
#include "update/update_folder.h"

namespace box {

namespace {

namespace fs = std::filesystem;

// What the reply holds before the network side waits for us. It is also the
// largest piece the network thread reads at once, so one block of the writer
// takes a piece whole. Bigger pieces cost more than they save: each is a
// fresh allocation past the allocator's reuse limits, so its pages are
// faulted in anew (with 1 MiB, a 200 MB download took about 40% longer
// here).
constexpr qint64 kReadBuffer = PartWriter::kBlockBytes;

using Error = DownloadEnd::Error;

DownloadTimeouts& Timeouts() {
  static DownloadTimeouts timeouts;
  return timeouts;
}

// Made on first use on the main thread; lives for the run.
QNetworkAccessManager& Network() {
  static QNetworkAccessManager* manager = new QNetworkAccessManager();
  return *manager;
}

// Which download a part file belongs to, kept beside it.
fs::path PartRecordPath() { return UpdateFolder() / "setup.exe.part.json"; }

std::string PartRecord(const std::string& url, const std::string& version,
                       const std::string& sig) {
  return JsonText(JsonValue{{"version", version}, {"url", url}, {"sig", sig}});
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

// One download; deletes itself once the completion has been called. Bytes
// go to the part file through a PartWriter; the hand-over of the whole file
// after the last byte (installer_handover.h) runs on the writer's thread
// too.
class UpdateDownload : public QObject {
 public:
  UpdateDownload(std::string url, std::string version, std::string sig,
                 DownloadDone done, DownloadProgress progress, uint64_t ceiling)
      : ceiling_(ceiling),
        url_(std::move(url)),
        version_(std::move(version)),
        sig_(std::move(sig)),
        done_(std::move(done)),
        progress_(std::move(progress)),
        files_{UpdatePartPath(), UpdateSetupPath(), PartRecordPath(),
               UpdatePendingPath(), UpdateSignaturePath()},
        timeouts_(Timeouts()) {
    // Checked often enough to end within a tenth of the shorter time-out.
    watch_.setInterval(std::clamp(
        std::min(timeouts_.silence_ms, timeouts_.window_ms) / 10, 10, 1000));
    connect(&watch_, &QTimer::timeout, this, &UpdateDownload::Watch);
  }

  void Start() {
    RemoveQuietly(files_.pending);
    RemoveQuietly(files_.sig);
    // A part left by an interrupted download of the same file is continued.
    std::string record = PartRecord(url_, version_, sig_);
    std::string held;
    // A part already past the ceiling is never continued.
    std::error_code size_error;
    const uintmax_t part_size = fs::file_size(files_.part, size_error);
    bool resume = FileExists(files_.part) && !size_error &&
                  part_size <= ceiling_ &&
                  ReadFileBytes(files_.record, &held) && held == record;
    if (!resume) {
      RemoveQuietly(files_.part);
      RemoveQuietly(files_.record);
    }
    const int fd = OpenRegularFile(
        files_.part, O_RDWR | O_CREAT | O_APPEND | (resume ? 0 : O_TRUNC));
    const int64_t part_bytes = fd >= 0 ? platform::OpenFileSize(fd) : -1;
    if (part_bytes < 0 ||
        // Not flushed: a lost record only costs the resume, and a flush here
        // would wait for the disk on the main thread.
        (!resume && !WriteFileBytes(files_.record, record))) {
      if (fd >= 0) platform::CloseFile(fd);
      RemoveQuietly(files_.part);
      RemoveQuietly(files_.record);
      LogLine("[upd] cannot write " + files_.final_path.string());
      Finish({Error::kUnwritable});
      return;
    }
    QPointer<UpdateDownload> self(this);
    writer_ = std::make_unique<PartWriter>(fd, [self] {
      QMetaObject::invokeMethod(
          self.data(),
          [self] {
            if (self) self->OnReadyRead();
          },
          Qt::QueuedConnection);
    });
    Send(static_cast<uint64_t>(part_bytes));
  }

 private:
  // What happens to the files once the response is over.
  enum class Ending { kSettle, kKeepPart, kDrop };

  void Send(uint64_t offset) {
    offset_ = offset;
    accepted_ = false;
    reply_done_ = false;
    written_ = 0;
    expected_ = -1;
    QNetworkRequest request(QUrl(QString::fromStdString(url_)));
    request.setRawHeader("User-Agent", kUserAgent);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                         QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                         QNetworkRequest::Manual);
    if (offset > 0) {
      request.setRawHeader(
          "Range", "bytes=" + QByteArray::number(qulonglong(offset)) + "-");
      LogLine("[upd] resume v" + version_ + " at " + std::to_string(offset) +
              " bytes");
    }
    reply_ = Network().get(request);
    // Bounded, so that the network side waits while the writer catches up.
    reply_->setReadBufferSize(kReadBuffer);
    stalled_ = false;
    arrived_ = 0;
    window_from_ = 0;
    last_moved_.start();
    window_clock_.start();
    watch_.start();
    connect(reply_, &QNetworkReply::metaDataChanged, this,
            [this] { last_moved_.start(); });
    connect(reply_, &QNetworkReply::downloadProgress, this,
            [this](qint64 current, qint64) {
              if (current == arrived_) return;
              arrived_ = current;
              last_moved_.start();
            });
    connect(reply_, &QNetworkReply::metaDataChanged, this,
            &UpdateDownload::OnMetaData);
    connect(reply_, &QNetworkReply::readyRead, this,
            &UpdateDownload::OnReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this,
            &UpdateDownload::OnProgress);
    connect(reply_, &QNetworkReply::finished, this,
            &UpdateDownload::OnFinished);
    LogLine("[upd] GET " + LogSafeText(RedactUrl(url_), 2000));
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
      // The whole file after all: the part starts again.
      if (offset_ > 0) {
        writer_->Truncate();
        offset_ = 0;
      }
      accepted_ = true;
    } else {
      accepted_ = false;
    }
    bool has_length = false;
    int64_t length = reply_->header(QNetworkRequest::ContentLengthHeader)
                         .toLongLong(&has_length);
    expected_ = has_length ? length : -1;
    if (accepted_ && has_length && length >= 0 &&
        offset_ + static_cast<uint64_t>(length) > ceiling_) {
      Refuse();
    }
  }

  // More than the installer may be: nothing more is taken, the part goes.
  void Refuse() {
    too_large_ = true;
    accepted_ = false;
    if (reply_) reply_->abort();
  }

  // Hands what has arrived to the writer, read straight into its blocks;
  // while none is free the bytes wait in the reply (whose bounded buffer then
  // holds the connection back) until the writer calls again. Once the reply
  // is over and emptied, the download ends.
  void OnReadyRead() { Drain(); }

  void OnFinished() {
    reply_done_ = true;
    Drain();
  }

  void Drain() {
    if (!reply_ || !writer_) return;
    if (writer_->Failed() && !write_failed_) {
      write_failed_ = true;
      if (!reply_done_) {
        reply_->abort();  // comes back through OnFinished
        return;
      }
    }
    while (accepted_ && !write_failed_ && reply_->bytesAvailable() > 0) {
      bool over = false;
      const int64_t queued = writer_->Write([&](char* data, size_t room) {
        const qint64 n = reply_->read(data, static_cast<qint64>(room));
        if (n <= 0) return int64_t{0};
        if (offset_ + written_ + static_cast<uint64_t>(n) > ceiling_) {
          over = true;
          return int64_t{0};
        }
        written_ += static_cast<uint64_t>(n);
        return int64_t{n};
      });
      if (over) {
        Refuse();
        return;
      }
      if (queued < 0) return;  // the writer calls again
      if (queued == 0) break;
    }
    // Not the installer (an aborted reply is closed and holds nothing).
    if ((!accepted_ || write_failed_) && reply_->isOpen()) reply_->readAll();
    if (reply_done_) Conclude();
  }

  void OnProgress(qint64 current, qint64 total) {
    if (!accepted_ || !progress_) return;
    uint64_t received = offset_ + static_cast<uint64_t>(current);
    int64_t whole = total > 0 ? static_cast<int64_t>(offset_) + total : -1;
    int percent =
        whole > 0
            ? static_cast<int>(received * 100 / static_cast<uint64_t>(whole))
            : -1;
    if (percent == last_percent_) return;
    last_percent_ = percent;
    progress_(percent, received, whole);
  }

  // A server that has gone quiet, or sends too slowly to ever finish, ends
  // the response. While bytes wait in the reply the writer is behind, not
  // the server.
  void Watch() {
    if (!reply_ || reply_done_ || stalled_) return;
    const bool behind = reply_->bytesAvailable() > 0;
    if (last_moved_.elapsed() >= timeouts_.silence_ms) {
      if (behind) {
        last_moved_.start();
      } else {
        Stall("[upd] no data for " + std::to_string(timeouts_.silence_ms) +
              " ms");
        return;
      }
    }
    const qint64 spent = window_clock_.elapsed();
    if (spent < timeouts_.window_ms) return;
    const qint64 moved = arrived_ - window_from_;
    window_from_ = arrived_;
    window_clock_.start();
    if (!behind &&
        moved * 1000 < qint64{timeouts_.min_bytes_per_second} * spent)
      Stall("[upd] under " + std::to_string(timeouts_.min_bytes_per_second) +
            " bytes/s for " + std::to_string(spent) + " ms");
  }

  void Stall(const std::string& line) {
    stalled_ = true;
    LogLine(line);
    reply_->abort();  // comes back through OnFinished
  }

  void Conclude() {
    watch_.stop();
    int status = Status();
    QNetworkReply::NetworkError error = reply_->error();
    reply_->deleteLater();
    reply_ = nullptr;
    // A range the server cannot serve (the part is stale): once, start over.
    if (status == 416 && offset_ > 0 && !restarted_) {
      restarted_ = true;
      writer_->Truncate();
      Send(0);
      return;
    }
    uint64_t received = offset_ + written_;
    bool short_body =
        expected_ >= 0 && written_ < static_cast<uint64_t>(expected_);
    bool http_ok = status >= 200 && status <= 399 && accepted_;
    // Cut off mid-body (dropped connection, shortened body): the part stays
    // for the next attempt to continue.
    bool network_error = error != QNetworkReply::NoError &&
                         error < QNetworkReply::ProxyConnectionRefusedError;
    bool interrupted =
        accepted_ && !write_failed_ && (short_body || network_error);
    bool ok = error == QNetworkReply::NoError && http_ok && !short_body &&
              !write_failed_ && received > kMinInstallerBytes;
    if (too_large_) {
      LogLine("[upd] download larger than " + std::to_string(ceiling_) +
              " bytes refused");
      End(Ending::kDrop, {Error::kTooLarge}, received, status);
    } else if (ok) {
      End(Ending::kSettle, {}, received, status);
    } else if (write_failed_) {
      End(Ending::kDrop, {Error::kUnwritable}, received, status);
    } else if (stalled_ && (accepted_ || status == 0)) {
      // A part from an earlier try stays too, even when no byte came now.
      End(received > 0 ? Ending::kKeepPart : Ending::kDrop,
          {Error::kNetworkLost}, received, status);
    } else if (interrupted && received > 0) {
      End(Ending::kKeepPart, {Error::kNetworkLost}, received, status);
    } else if (status == 0 || interrupted) {
      End(Ending::kDrop, {Error::kNetworkLost}, received, status);
    } else {
      End(Ending::kDrop, {Error::kHttpStatus, status}, received, status);
    }
  }

  // The writer flushes and closes the part, then (on its thread) hands the
  // installer over or drops the files; the outcome (none unless handed
  // over) comes back through the event loop.
  void End(Ending ending, DownloadEnd failure, uint64_t received, int status) {
    QPointer<UpdateDownload> self(this);
    DownloadFiles files = files_;
    std::string version = version_, sig = sig_, key = g_site.update_key;
    PartWriter* writer = writer_.get();
    writer_->Close([=](bool write_ok) {
      std::optional<HandOver> outcome;
      if (ending == Ending::kSettle) {
        outcome = write_ok ? HandOverInstaller(files, version, sig, key,
                                               writer->Digest())
                           : HandOver::kFileError;
      } else if (ending == Ending::kDrop) {
        DropDownloadFiles(files);
      }
      if (ending == Ending::kSettle && !write_ok) DropDownloadFiles(files);
      QMetaObject::invokeMethod(
          self.data(),
          [self, outcome, failure, received, status] {
            if (self) self->OnEnded(outcome, failure, received, status);
          },
          Qt::QueuedConnection);
    });
  }

  void OnEnded(std::optional<HandOver> outcome, const DownloadEnd& failure,
               uint64_t received, int status) {
    if (outcome == HandOver::kBadSignature)
      LogLine("[upd] signature check failed for v" + version_);
    bool ok = outcome == HandOver::kInstalled;
    LogLine(std::string("[upd] download ") + (ok ? "ok " : "fail ") +
            std::to_string(received >> 20) +
            "MB status=" + std::to_string(status));
    if (!outcome) {
      Finish(failure);
      return;
    }
    switch (*outcome) {
      case HandOver::kInstalled:
        Finish({});
        break;
      case HandOver::kBadSignature:
        Finish({Error::kBadSignature});
        break;
      case HandOver::kFileError:
        Finish({Error::kUnwritable});
        break;
    }
  }

  void Finish(const DownloadEnd& end) {
    DownloadDone done = std::move(done_);
    deleteLater();
    if (done) done(end);
  }

  const uint64_t ceiling_;  // the file may not grow past this
  const std::string url_;
  const std::string version_;
  const std::string sig_;
  DownloadDone done_;
  DownloadProgress progress_;
  const DownloadFiles files_;
  const DownloadTimeouts timeouts_;
  QTimer watch_;                // runs while a response is out
  QElapsedTimer last_moved_;    // since the last byte arrived
  QElapsedTimer window_clock_;  // since the rate window began
  qint64 arrived_ = 0;          // bytes of this response the network delivered
  qint64 window_from_ = 0;      // arrived_ when the rate window began
  bool stalled_ = false;
  std::unique_ptr<PartWriter> writer_;
  QNetworkReply* reply_ = nullptr;  // owned by the manager; deleted later
  uint64_t offset_ = 0;             // bytes already in the part when sent
  uint64_t written_ = 0;   // bytes of this response handed to the writer
  int64_t expected_ = -1;  // this response's Content-Length
  int last_percent_ = -2;
  bool accepted_ = false;
  bool restarted_ = false;
  bool write_failed_ = false;
  bool too_large_ = false;
  bool reply_done_ = false;  // finished; ends once its bytes are handed over
};

}  // namespace

const DownloadTimeouts& CurrentDownloadTimeouts() { return Timeouts(); }

void SetDownloadTimeoutsForTest(const DownloadTimeouts& timeouts) {
  Timeouts() = timeouts;
}

void DownloadInstaller(const std::string& url, const std::string& version,
                       const std::string& sig, DownloadDone done,
                       DownloadProgress progress, uint64_t size) {
  if (url.empty() || version.empty() || !done) return;
  // A signature that cannot be one is refused before a byte is fetched.
  if (!InstallerSignatureUsable(sig, g_site.update_key)) {
    LogLine("[upd] no valid signature for v" + version);
    done({Error::kBadSignature});
    return;
  }
  const uint64_t ceiling =
      size > 0 ? std::min(size, kMaxInstallerBytes) : kMaxInstallerBytes;
  auto* download = new UpdateDownload(url, version, sig, std::move(done),
                                      std::move(progress), ceiling);
  download->Start();
}

}  // namespace box
