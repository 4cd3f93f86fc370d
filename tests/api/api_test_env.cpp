// SPDX-License-Identifier: MIT
#include "tests/api/api_test_env.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "api/api_request.h"
#include "base/run_log.h"
#include "browser/window_registry.h"
#include "profile/account_network.h"
#include "profile/account_profile.h"
#include "state/alt_store.h"
#include "state/data_folder.h"
#include "state/prefs.h"
#include "state/site_config.h"
#include "tests/support/engine_support.h"
#include "tests/support/temp_dir.h"

namespace box::test {

namespace {

// Alt ids the tests use; their profiles are emptied before each test.
constexpr int32_t kMaxTestAlt = 6;

struct World {
  TempDir dir;
  UserFolders folders{dir.path()};
  dev::PlatformServer server;
};

World* g_world = nullptr;

std::filesystem::path LogPath() { return g_world->dir / "box.log"; }

}  // namespace

dev::PlatformServer& Server() { return g_world->server; }

void ResetRunLog() { OpenRunLog(LogPath()); }

std::string RunLog() { return ReadAll(LogPath()); }

int CountLogLines(const std::string& line) {
  return CountRunLogLines(LogPath(), line);
}

struct StoreView::Impl {
  QWebEngineCookieStore* store = nullptr;
  QObject receiver;
  QList<QNetworkCookie> cookies;
};

StoreView::StoreView(QWebEngineProfile* profile) : impl_(new Impl) {
  impl_->store = profile->cookieStore();
  QObject::connect(impl_->store, &QWebEngineCookieStore::cookieAdded,
                   &impl_->receiver, [this](const QNetworkCookie& cookie) {
                     for (QNetworkCookie& held : impl_->cookies) {
                       if (held.hasSameIdentifier(cookie)) {
                         held = cookie;
                         return;
                       }
                     }
                     impl_->cookies.append(cookie);
                   });
  QObject::connect(impl_->store, &QWebEngineCookieStore::cookieRemoved,
                   &impl_->receiver, [this](const QNetworkCookie& cookie) {
                     impl_->cookies.removeIf([&](const QNetworkCookie& held) {
                       return held.hasSameIdentifier(cookie);
                     });
                   });
  impl_->store->loadAllCookies();
  Sync();
}

StoreView::~StoreView() { delete impl_; }

const QNetworkCookie* StoreView::Find(const std::string& name) const {
  for (const QNetworkCookie& held : impl_->cookies) {
    if (held.name().toStdString() == name) return &held;
  }
  return nullptr;
}

std::string StoreView::Value(const std::string& name) const {
  const QNetworkCookie* cookie = Find(name);
  return cookie != nullptr ? cookie->value().toStdString() : std::string();
}

bool StoreView::Sync() {
  // The store carries out its operations in order: once a marker set now is
  // reported, everything handed over before it has been reported too.
  static int counter = 0;
  const QByteArray name = "zz_sync" + QByteArray::number(++counter);
  const QUrl origin(QString::fromStdString(ApiUrl("/")));
  QNetworkCookie marker(name, "1");
  impl_->store->setCookie(marker, origin);
  if (!WaitUntil([&] { return Has(name.toStdString()); })) return false;
  impl_->store->deleteCookie(marker, origin);
  return WaitUntil([&] { return !Has(name.toStdString()); });
}

std::string JarValue(QWebEngineProfile* profile, const std::string& name) {
  const QUrl url(QString::fromStdString(ApiUrl("/")));
  for (const QNetworkCookie& cookie :
       NetworkFor(profile).jar->cookiesForUrl(url)) {
    if (cookie.name().toStdString() == name)
      return cookie.value().toStdString();
  }
  return {};
}

namespace {

// Empties the stores and API jars of all `profiles` together: each store
// deletes everything, then takes a marker and gives it up again. A store
// carries out its operations in order, so once every marker has come and
// gone, every deletion has been carried out and reported.
void ResetCookiesOf(const std::vector<QWebEngineProfile*>& profiles) {
  // A profile's cookie store starts carrying out operations once a page of
  // the profile has loaded something; until then they wait.
  static std::map<QWebEngineProfile*, QWebEnginePage*> pages;
  static int round = 0;
  const QByteArray name = "zz_reset" + QByteArray::number(++round);
  const QUrl origin(QString::fromStdString(ApiUrl("/")));
  const QNetworkCookie marker(name, "1");
  QObject watcher;
  size_t added = 0, removed = 0;
  for (QWebEngineProfile* profile : profiles) {
    if (pages.find(profile) == pages.end()) {
      auto* page = new QWebEnginePage(profile, profile);
      page->setHtml(QStringLiteral("<p>cookies</p>"));
      pages[profile] = page;
      // A profile that a failed alt sign-in dropped takes its page along.
      QObject::connect(profile, &QObject::destroyed,
                       [profile] { pages.erase(profile); });
    }
    NetworkFor(profile);  // the jar follows the store from now on
    QWebEngineCookieStore* store = profile->cookieStore();
    QObject::connect(
        store, &QWebEngineCookieStore::cookieAdded, &watcher,
        [&](const QNetworkCookie& c) { added += c.name() == name; });
    QObject::connect(
        store, &QWebEngineCookieStore::cookieRemoved, &watcher,
        [&](const QNetworkCookie& c) { removed += c.name() == name; });
    store->deleteAllCookies();
    store->setCookie(marker, origin);
  }
  ASSERT_TRUE(WaitUntil([&] { return added == profiles.size(); }));
  for (QWebEngineProfile* profile : profiles)
    profile->cookieStore()->deleteCookie(marker, origin);
  ASSERT_TRUE(WaitUntil([&] { return removed == profiles.size(); }));
  for (QWebEngineProfile* profile : profiles)
    ASSERT_TRUE(NetworkFor(profile).jar->cookiesForUrl(origin).isEmpty());
}

}  // namespace

void ApiTest::ResetCookies(QWebEngineProfile* profile) {
  ResetCookiesOf({profile});
}

void ApiTest::SetUp() {
  // No windows or state from an earlier test.
  ASSERT_TRUE(ResetBox());
  g_site = DefaultSiteConfig();
  g_site.code = "apitest";
  g_site.api_base = Server().BaseUrl();
  std::error_code ec;
  std::filesystem::remove(DataFolder() / "prefs.dat", ec);
  std::filesystem::remove(DataFolder() / "alts.dat", ec);
  if (!Server().running()) {
    ASSERT_TRUE(Server().Start(0));
  }
  g_site.api_base = Server().BaseUrl();
  Server().ClearOverrides();
  std::vector<QWebEngineProfile*> profiles;
  for (int32_t id = 0; id <= kMaxTestAlt; ++id)
    profiles.push_back(AccountProfile(id));
  ResetCookiesOf(profiles);
  if (HasFatalFailure()) return;
  Server().ClearRequests();
  OpenRunLog(LogPath());
}

void ApiTest::TearDown() {
  // Let late completions of this test finish here, not in the next one.
  QCoreApplication::processEvents();
}

}  // namespace box::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto world = std::make_unique<box::test::World>();
  box::test::g_world = world.get();
  const int rc =
      box::test::RunInOffscreenEngine(argc, argv, world->dir / "program", [&] {
        box::OpenRunLog(box::test::LogPath());
        // Closing the last window ends a test's windows, not the run.
        box::WindowRegistry::Get().SetQuitHandler([] {});
        const int failed = RUN_ALL_TESTS();
        world->server.Stop();
        return failed;
      });
  box::test::g_world = nullptr;
  world.reset();
  return rc;
}
