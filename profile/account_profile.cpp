// SPDX-License-Identifier: MIT
#include "profile/account_profile.h"

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "base/program_dir.h"
#include "base/text.h"
#include "platform/files.h"
#include "profile/flash_player.h"
#include "profile/user_agent.h"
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

// Profiles of removed alts, with their folders, until no page uses them.
struct Discarded {
  int32_t id;
  QWebEngineProfile* profile;
  std::filesystem::path folder;
};
std::vector<Discarded>& DiscardedProfiles() {
  static std::vector<Discarded> discarded;
  return discarded;
}

bool InUse(const QWebEngineProfile* profile) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* view = qobject_cast<QWebEngineView*>(widget);
    if (view && view->page() && view->page()->profile() == profile) return true;
  }
  return false;
}

void RemoveFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// Profiles made per alt id so far: a folder removal that began before the
// latest one leaves that folder alone.
std::map<int32_t, int>& ProfilesMade() {
  static std::map<int32_t, int> made;
  return made;
}

// Told when a folder removal below has ended; tests only.
std::function<void(int32_t)>& FolderRemovedHook() {
  static std::function<void(int32_t)> hook;
  return hook;
}

// The engine still writes a few files of a released profile while it winds
// down; the folder is removed again until it has stayed away, unless alt
// `id` has had a profile made there again meanwhile.
void RemoveFolderForGood(int32_t id, const std::filesystem::path& folder,
                         int made, int tries = 10, int absent = 0) {
  if (ProfilesMade()[id] != made) return;
  std::error_code ec;
  const bool there = std::filesystem::exists(folder, ec);
  if (there) RemoveFolder(folder);
  absent = there ? 0 : absent + 1;
  if (absent >= 2 || tries <= 1) {
    if (FolderRemovedHook()) FolderRemovedHook()(id);
    return;
  }
  QTimer::singleShot(500, [id, folder, made, tries, absent] {
    RemoveFolderForGood(id, folder, made, tries - 1, absent);
  });
}

// Releases the discarded profiles no page uses; checks again later while
// some are still in use.
void ReleaseUnused() {
  auto& discarded = DiscardedProfiles();
  for (auto it = discarded.begin(); it != discarded.end();) {
    if (InUse(it->profile)) {
      ++it;
      continue;
    }
    delete it->profile;
    RemoveFolderForGood(it->id, it->folder, ProfilesMade()[it->id]);
    it = discarded.erase(it);
  }
  if (!discarded.empty()) QTimer::singleShot(500, [] { ReleaseUnused(); });
}

QString QtPath(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

QWebEngineProfile* MainProfile() {
  QWebEngineProfile*& profile = MainSlot();
  if (!profile) {
    const auto folder = ProgramDir() / "cache";
    CreateFolderChain(folder);
    // A named profile keeps its data on disk, but its cookies stay in
    // memory: the engine writes even session cookies to its cookie
    // database (for crash recovery), and the platform's session must never
    // lie there in clear. It is kept encrypted in the preferences and set
    // again at each start.
    profile = new QWebEngineProfile(QStringLiteral("main"));
    profile->setPersistentStoragePath(QtPath(folder));
    profile->setCachePath(QtPath(folder));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    CommonSettings(profile);
  }
  return profile;
}

QWebEngineProfile* AltProfile(int32_t id) {
  auto& profiles = AltProfiles();
  auto it = profiles.find(id);
  if (it != profiles.end()) return it->second;
  // A removed alt's pages still showing keep using the profile on its way
  // out, rather than making its folder anew.
  for (const Discarded& d : DiscardedProfiles()) {
    if (d.id == id) return d.profile;
  }
  const auto folder = AltProfileFolder(id);
  ++ProfilesMade()[id];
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

}  // namespace

QWebEngineProfile* AccountProfile(int32_t alt) {
  return alt == 0 ? MainProfile() : AltProfile(alt);
}

int32_t AccountOfProfile(const QWebEngineProfile* profile) {
  if (profile == nullptr) return -1;
  if (profile == MainSlot()) return 0;
  for (const auto& [id, alt_profile] : AltProfiles()) {
    if (alt_profile == profile) return id;
  }
  return -1;
}

void DiscardAltProfile(int32_t id) {
  auto& profiles = AltProfiles();
  auto it = profiles.find(id);
  if (it == profiles.end()) {
    for (const Discarded& d : DiscardedProfiles()) {
      if (d.id == id) return;  // already on its way out
    }
    RemoveFolder(AltProfileFolder(id));
    return;
  }
  const bool waiting = !DiscardedProfiles().empty();
  DiscardedProfiles().push_back({id, it->second, AltProfileFolder(id)});
  profiles.erase(it);
  // From the event loop: the page that asked is still running its call.
  if (!waiting) QTimer::singleShot(0, [] { ReleaseUnused(); });
}

void SetAltFolderRemovedHookForTest(std::function<void(int32_t id)> hook) {
  FolderRemovedHook() = std::move(hook);
}

void ReleaseAccountProfiles() {
  for (auto& [id, profile] : AltProfiles()) delete profile;
  AltProfiles().clear();
  for (const Discarded& d : DiscardedProfiles()) {
    delete d.profile;
    RemoveFolder(d.folder);
  }
  DiscardedProfiles().clear();
  delete MainSlot();
  MainSlot() = nullptr;
}

}  // namespace box
