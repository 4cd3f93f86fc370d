// SPDX-License-Identifier: MIT
#include "browser/request_context.h"

#include <map>

#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineProfile>

#include "app/program_dir.h"
#include "base/files.h"
#include "base/text.h"
#include "browser/engine_setup.h"
#include "browser/flash_player.h"
#include "state/alt_store.h"

namespace box {
namespace {

QWebEngineProfile*& MainSlot() {
  static QWebEngineProfile* profile = nullptr;
  return profile;
}

std::map<int32_t, QWebEngineProfile*>& AltProfiles() {
  static std::map<int32_t, QWebEngineProfile*> profiles;
  return profiles;
}

// What every profile shares: the user agent, zh-CN and the Flash player.
void CommonSettings(QWebEngineProfile* profile) {
  profile->setHttpUserAgent(QString::fromUtf8(kUserAgent));
  profile->setHttpAcceptLanguage(QStringLiteral("zh-CN,zh"));
  InstallFlashScheme(profile);
}

QString QtPath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace

QWebEngineProfile* MainProfile() {
  QWebEngineProfile*& profile = MainSlot();
  if (!profile) {
    const auto folder = ProgramDir() / "cache";
    CreateFolderChain(folder);
    // A named profile keeps its data on disk; session cookies are kept too.
    profile = new QWebEngineProfile(QStringLiteral("main"));
    profile->setPersistentStoragePath(QtPath(folder));
    profile->setCachePath(QtPath(folder));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(
        QWebEngineProfile::ForcePersistentCookies);
    CommonSettings(profile);
  }
  return profile;
}

QWebEngineProfile* AltRequestContext(int32_t id) {
  auto& profiles = AltProfiles();
  auto it = profiles.find(id);
  if (it != profiles.end()) return it->second;
  const auto folder = AltProfileFolder(id);
  CreateFolderChain(folder);
  auto* profile =
      new QWebEngineProfile(QString::fromStdString("alt" + IntToString(id)));
  profile->setPersistentStoragePath(QtPath(folder));
  profile->setCachePath(QtPath(folder));
  profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  // Cookies with an expiry are kept; session cookies end with the run.
  profile->setPersistentCookiesPolicy(
      QWebEngineProfile::AllowPersistentCookies);
  CommonSettings(profile);
  profiles[id] = profile;
  return profile;
}

void DropAltRequestContext(int32_t id) {
  const std::filesystem::path folder = AltProfileFolder(id);
  auto remove_folder = [folder] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  };
  auto& profiles = AltProfiles();
  auto it = profiles.find(id);
  if (it == profiles.end()) {
    remove_folder();
    return;
  }
  QWebEngineProfile* profile = it->second;
  profiles.erase(it);
  // Later, not now: this may run inside the completion of a request that
  // the profile's network still owns. The engine may still write to the
  // folder while the profile's storage shuts down, so it is removed once
  // more a little later.
  QObject::connect(profile, &QObject::destroyed, [remove_folder] {
    remove_folder();
    QTimer::singleShot(3000, QCoreApplication::instance(), remove_folder);
  });
  profile->deleteLater();
}

QWebEngineProfile* AccountRequestContext(int32_t account_id) {
  return account_id == 0 ? nullptr : AltRequestContext(account_id);
}

QWebEngineProfile* ProfileOf(QWebEngineProfile* context) {
  return context ? context : MainProfile();
}

int32_t AltIdOfContext(QWebEngineProfile* context) {
  if (!context || context == MainSlot()) return 0;
  for (const auto& [id, profile] : AltProfiles()) {
    if (profile == context) return id;
  }
  return -1;
}

void ReleaseRequestContexts() {
  for (auto& [id, profile] : AltProfiles()) delete profile;
  AltProfiles().clear();
  delete MainSlot();
  MainSlot() = nullptr;
}

}  // namespace box
