// SPDX-License-Identifier: MIT
#include "app/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "base/run_log.h"
#include "base/text.h"
#include "platform/owned_files.h"
#include "platform/user_identity.h"
#include "state/data_folder.h"
#include "state/site_config.h"

namespace box {
namespace fs = std::filesystem;

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kDone[] = "ok\n";
// A box that holds the lock may still be starting its engine.
constexpr auto kConnectLimit = std::chrono::seconds(15);
constexpr int kAnswerLimitMs = 5000;

// Whether this process holds the lock. Main thread only.
bool& HoldsLock() {
  static bool held = false;
  return held;
}

QString QtPath(const fs::path& path) {
  return QString::fromStdString(path.string());
}

fs::path SocketPath(const fs::path& folder) {
  return folder / (InstanceName() + ".sock");
}

// Asks the running box to come forward; true when it said it did.
bool AskRunningBox() {
  const fs::path folder = InstanceFolder();
  if (folder.empty()) return false;
  // Blocking waits need no event loop, but the socket wants an application.
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "di_rar";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  const QString path = QtPath(SocketPath(folder));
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

fs::path InstanceFolder(std::string* refused) {
  if (refused) refused->clear();
  std::string why;
  // Any other user who could write in the folder could take the socket's
  // name first and so answer, or block, every later start.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime) {
    why = runtime[0] == '/' ? platform::PrivateFolderProblem(runtime)
                            : std::string("not an absolute path");
    if (why.empty()) return fs::path(runtime);
  }
  if (refused) *refused = why;
  const fs::path own = DataFolder() / "run";
  return platform::MakePrivateFolder(own).empty() ? own : fs::path();
}

std::string InstanceName() {
  std::string site = !g_site.code.empty() ? g_site.code : g_site.spid;
  if (site.empty()) site = "box";
  return "vemobox-" + SafeFileName(site) + "-" +
         std::to_string(platform::CurrentUserId());
}

InstanceClaim ClaimSingleInstance() {
  switch (platform::HoldLockForProcessLife(DataFolder() / kInstanceLockName)) {
    case platform::ProcessLock::kHeld:
      HoldsLock() = true;
      return InstanceClaim::kFirst;
    case platform::ProcessLock::kFailed: {
      const std::string why = std::strerror(errno);
      LogLineSoon("[box] instance lock unusable in " + DataFolder().string() +
                  " (" + why + "): a second box is not stopped");
      return InstanceClaim::kFirst;
    }
    case platform::ProcessLock::kTaken:
      break;
  }
  return AskRunningBox() ? InstanceClaim::kHandedOver
                         : InstanceClaim::kNoAnswer;
}

void ListenForLaterStarts(std::function<std::string()> bring_forward) {
  if (!HoldsLock()) return;
  std::string refused;
  const fs::path folder = InstanceFolder(&refused);
  if (!refused.empty())
    LogLine("[box] runtime folder " +
            LogSafeText(std::getenv("XDG_RUNTIME_DIR"), 200) + " refused (" +
            refused + "); the hand-over socket goes into the data folder");
  if (folder.empty()) {
    LogLine(
        "[box] no private folder for the hand-over socket: a later start "
        "cannot bring this box forward");
    return;
  }
  auto* server = new QLocalServer(QCoreApplication::instance());
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file of this name left there is a crashed
  // box's (or that of a box on another data folder, which then no longer
  // hears later starts: each data folder still keeps its one box).
  const QString path = QtPath(SocketPath(folder));
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    LogLine("[box] cannot listen on " + SocketPath(folder).string() + ": " +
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
