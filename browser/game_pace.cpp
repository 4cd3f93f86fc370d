// SPDX-License-Identifier: MIT
#include "browser/game_pace.h"

#include <array>

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include "base/run_log.h"
#include "base/text.h"
#include "browser/browser_page.h"
#include "browser/browser_resources.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/window_registry.h"
#include "state/prefs.h"

namespace box {
namespace {

// The script's name lets PutPaceScript find and replace an earlier copy; the two property names
// hold on the page what it was last told.
constexpr const char* kScriptName = "vemo-pace";
constexpr const char* kPacedMark = "vemo_paced";
constexpr const char* kFocusMutedProperty = "vemo_box_muted";

struct QualityChoice {
  const char* value;  // the player's name for it; "" automatic
  const char* label;
};
// This order is the order of the menu.
constexpr std::array<QualityChoice, 4> kQualities = {
    {{"high", "高"}, {"medium", "中"}, {"low", "低"}, {"", "自动"}}};

QString QualityLabel(const std::string& quality) {
  for (const QualityChoice& q : kQualities) {
    // A stored value that matches no choice shows as automatic.
    if (quality == q.value) return QString::fromUtf8(q.label);
  }
  return QStringLiteral("自动");
}

// The script for a game: its quality (one of the fixed names) and its id
// in front of the pace script.
QString PaceSource(int32_t game_id) {
  // Read once, on the first call, and kept.
  static const QString body = BrowserResource(":/browser/game_pace.js");
  // Id 42 with quality low gives "var QUALITY = 'low', GAME = 42;" on a line before the body.
  return "var QUALITY = '" + QString::fromStdString(GameQuality(game_id)) +
         "', GAME = " + QString::number(game_id) + ";\n" + body;
}

void PutPaceScript(QWebEnginePage* page, int32_t game_id) {
  // An earlier pace script is removed first, so a change of quality leaves only one copy.
  for (const QWebEngineScript& old : page->scripts().find(kScriptName))
    page->scripts().remove(old);
  QWebEngineScript script;
  script.setName(kScriptName);
  script.setSourceCode(PaceSource(game_id));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  // Injected at document creation in the main world, and in every subframe as well.
  script.setRunsOnSubFrames(true);
  page->scripts().insert(script);
}

bool IsActiveWindow(const FrameWindow* window) {
  const QWidget* widget = window->widget();
  // A window counts as active only when it is visible, not minimized and the application's active
  // window.
  return widget && widget->isVisible() && !widget->isMinimized() &&
         widget->isActiveWindow();
}

void ApplyNow() {
  for (FrameWindow* window : WindowRegistry::Get().Snapshot()) {
    if (GameIdOf(window) == 0 || window->closing()) continue;
    BrowserPage* page = window->browser();
    if (!page) continue;
    const bool background = !IsActiveWindow(window);
    // Muting for focus applies only to background windows, and only when sound_focus is nonzero.
    const bool muted = background && g_prefs.sound_focus != 0;
    // Told on changes; a new document is told when it has loaded.
    if (page->property(kPacedMark).isValid() && GamePaced(page) == background &&
        GameMutedByBox(page) == muted)
      continue;
    SetGamePace(page, background, muted);
  }
}

void Watch() {
  static bool watching = false;
  // Connects once; without qApp nothing connects, and watching stays false, so a later call can
  // try again.
  if (watching || !qApp) return;
  watching = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp,
                   [](QWidget*, QWidget*) { UpdateGamePace(); });
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp,
                   [](QWindow*) { UpdateGamePace(); });
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [](Qt::ApplicationState) { UpdateGamePace(); });
}

// Sees a game window minimized, hidden or shown again without a change of
// focus.
class PaceWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowStateChange:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ActivationChange:
        // Only schedules an update; the event always goes on.
        UpdateGamePace();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

std::string GameQuality(int32_t game_id) {
  const auto it = g_prefs.game_quality.find(game_id);
  // Empty means automatic, the same as no entry.
  return it == g_prefs.game_quality.end() ? std::string() : it->second;
}

bool SetGameQuality(int32_t game_id, const std::string& quality) {
  // Ids of 0 or below are refused with false.
  if (game_id <= 0) return false;
  const auto old = g_prefs.game_quality;
  if (quality.empty()) {
    g_prefs.game_quality.erase(game_id);
  } else if (g_prefs.game_quality.contains(game_id) ||
             g_prefs.game_quality.size() < kMaxQualityGames) {
    g_prefs.game_quality[game_id] = quality;
  }
  if (g_prefs.game_quality == old) return true;
  return SavePrefs();
}

void InstallGamePace(QWebEnginePage* page, int32_t game_id) {
  if (page && game_id > 0) PutPaceScript(page, game_id);
}

void WatchGamePace(FrameWindow* window, BrowserPage* page) {
  if (!window || !page || GameIdOf(window) == 0) return;
  Watch();
  if (QWidget* widget = window->widget()) {
    // One watcher per widget; it is the widget's child and goes with it.
    if (!widget->findChild<PaceWatcher*>(QString(), Qt::FindDirectChildrenOnly))
      widget->installEventFilter(new PaceWatcher(widget));
  }
  // A new document starts at the full rate and unmuted: it is told again.
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [page](bool) {
    // Repeats the state last told, read from the page's properties, rather than looking at focus
    // again.
    SetGamePace(page, GamePaced(page), GameMutedByBox(page));
  });
  UpdateGamePace();
}

void UpdateGamePace() {
  // The first call queues a zero-delay timer and later calls do nothing until it runs, so a burst
  // of focus signals applies once on the next turn of the event loop.
  static bool queued = false;
  if (queued) return;
  queued = true;
  QTimer::singleShot(0, qApp, [] {
    queued = false;
    ApplyNow();
  });
}

bool GamePaced(const QWebEnginePage* page) {
  return page && page->property(kPacedMark).toBool();
}

bool GameMutedByBox(const QWebEnginePage* page) {
  return page && page->property(kFocusMutedProperty).toBool();
}

void SetGamePace(QWebEnginePage* page, bool background, bool muted) {
  if (!page) return;
  // Both properties are always written, but only a change is logged.
  const bool changed =
      GamePaced(page) != background || GameMutedByBox(page) != muted;
  page->setProperty(kPacedMark, background);
  page->setProperty(kFocusMutedProperty, muted);
  if (changed) {
    auto* browser = qobject_cast<BrowserPage*>(page);
    const FrameWindow* window = browser ? browser->window() : nullptr;
    LogLine(std::string("[game] ") + (window ? window->key() : "?") +
            (background ? " background" : " foreground") +
            (muted ? " muted by focus" : ""));
  }
  // Constant text: the page learns two booleans and answers nothing.
  page->runJavaScript(
      QStringLiteral("window.postMessage({vemoPace:[%1,%2]},'*');")
          .arg(background ? "true" : "false", muted ? "true" : "false"),
      QWebEngineScript::MainWorld);
}

QToolButton* AddQualityButton(QWidget* band, QHBoxLayout* row,
                              BrowserPage* page, int32_t game_id) {
  // Each action carries its value as data, and the group makes the choices exclusive; InstantPopup
  // opens the menu on any click.
  auto* button = new QToolButton(band);
  button->setObjectName(QStringLiteral("quality"));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolTip(QStringLiteral("画质（切换后重新载入游戏）"));
  auto* menu = new QMenu(button);
  auto* group = new QActionGroup(menu);
  const std::string current = GameQuality(game_id);
  for (const QualityChoice& q : kQualities) {
    QAction* action = menu->addAction(QString::fromUtf8(q.label));
    action->setCheckable(true);
    action->setChecked(current == q.value);
    action->setData(QString::fromUtf8(q.value));
    group->addAction(action);
  }
  button->setMenu(menu);
  button->setText("画质：" + QualityLabel(current));
  // Guarded, so a page deleted before a choice is made is not used.
  QPointer<BrowserPage> target(page);
  QObject::connect(
      group, &QActionGroup::triggered, button,
      [button, target, game_id](QAction* action) {
        const std::string quality = action->data().toString().toStdString();
        // Choosing the current quality does nothing.
        if (quality == GameQuality(game_id)) return;
        SetGameQuality(game_id, quality);  // a failed save is in the run log
        button->setText("画质：" + QualityLabel(quality));
        LogLine("[game] game " + IntToString(game_id) + " quality " +
                (quality.empty() ? std::string("auto") : quality));
        // The player takes its quality when the movie loads.
        if (target) {
          // The script is replaced before the reload so that the new document starts with the new
          // QUALITY.
          PutPaceScript(target, game_id);
          target->triggerAction(QWebEnginePage::Reload);
        }
      });
  row->addWidget(button);
  return button;
}

}  // namespace box
