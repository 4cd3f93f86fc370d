// SPDX-License-Identifier: MIT
#include "app/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include "base/run_log.h"
#include "base/text.h"
#include "state/site_config.h"

namespace box {
namespace fs = std::filesystem;

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kDone[] = "ok\n";
// A box that holds the lock may still be starting its engine.
constexpr auto kConnectLimit = std::chrono::seconds(15);
constexpr int kAnswerLimitMs = 5000;

// Held for the whole run once claimed. Main thread only.
std::unique_ptr<QLockFile>& HeldLock() {
  static std::unique_ptr<QLockFile> lock;
  return lock;
}

QString QtPath(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// A folder of this user's that no one else may enter.
bool PrivateFolder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

fs::path SocketPath() { return InstanceFolder() / (InstanceName() + ".sock"); }

// Asks the running box to come forward; true when it said it did.
bool AskRunningBox() {
  // Blocking waits need no event loop, but the socket wants an application.
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "di_rar";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  const QString path = QtPath(SocketPath());
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(1000)) {
      socket.write(kRaise);
      if (!socket.waitForBytesWritten(kAnswerLimitMs)) return false;
      QByteArray answer;
      while (!answer.contains('\n') && answer.size() < 16 &&
             socket.waitForReadyRead(kAnswerLimitMs))
        answer += socket.readAll();
      return answer == kDone;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

fs::path InstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) return fs::path(runtime);
  }
  const fs::path fallback =
      fs::path("/tmp") / ("vemobox-" + std::to_string(::geteuid()));
  ::mkdir(fallback.c_str(), 0700);
  return PrivateFolder(fallback) ? fallback : fs::path();
}

std::string InstanceName() {
  std::string site = !g_site.code.empty() ? g_site.code : g_site.spid;
  if (site.empty()) site = "box";
  return "vemobox-" + SafeFileName(site) + "-" + std::to_string(::geteuid());
}

InstanceClaim ClaimSingleInstance() {
  const fs::path folder = InstanceFolder();
  if (folder.empty()) {
    LogLineSoon("[box] no runtime folder: a second box is not stopped");
    return InstanceClaim::kFirst;
  }
  auto lock =
      std::make_unique<QLockFile>(QtPath(folder / (InstanceName() + ".lock")));
  // Only a lock whose owner has ended is stale, however old it is.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) {
    HeldLock() = std::move(lock);
    return InstanceClaim::kFirst;
  }
  if (lock->error() != QLockFile::LockFailedError) {
    LogLineSoon("[box] instance lock unusable in " + folder.string() +
                ": a second box is not stopped");
    return InstanceClaim::kFirst;
  }
  return AskRunningBox() ? InstanceClaim::kHandedOver
                         : InstanceClaim::kNoAnswer;
}

void ListenForLaterStarts(std::function<std::string()> bring_forward) {
  if (!HeldLock()) return;
  auto* server = new QLocalServer(QCoreApplication::instance());
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file left there is a crashed box's.
  const QString path = QtPath(SocketPath());
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    LogLine("[box] cannot listen on " + SocketPath().string() + ": " +
            server->errorString().toStdString());
    delete server;
    return;
  }
  QObject::connect(
      server, &QLocalServer::newConnection, server,
      [server, bring_forward = std::move(bring_forward)] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
          QObject::connect(socket, &QLocalSocket::disconnected, socket,
                           &QObject::deleteLater);
          // A caller that says nothing useful is dropped, never waited on.
          QTimer::singleShot(kAnswerLimitMs, socket,
                             [socket] { socket->abort(); });
          QObject::connect(
              socket, &QLocalSocket::readyRead, socket,
              [socket, bring_forward] {
                if (socket->bytesAvailable() <
                    static_cast<qint64>(sizeof kRaise - 1))
                  return;
                const QByteArray asked = socket->read(sizeof kRaise - 1);
                if (asked == kRaise) {
                  const std::string key = bring_forward();
                  LogLine("[box] another start asked for the front window: " +
                          (key.empty() ? std::string("none yet") : key));
                  socket->write(kDone);
                  socket->flush();
                }
                socket->disconnectFromServer();
              });
        }
      });
}

}  // namespace box
