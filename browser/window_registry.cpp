// SPDX-License-Identifier: MIT
#include "browser/window_registry.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

#include "base/run_log.h"
#include "base/text.h"
#include "browser/browser_page.h"
#include "browser/game_controls.h"
#include "browser/hibernation.h"
#include "browser/lobby_page.h"
#include "browser/screen_place.h"
#include "state/prefs.h"

namespace box {
namespace {

// The room between a window and the one it opens beside.
constexpr int kBesideGap = 16;

// What a window manager's borders around a client typically take before
// the real ones are known.
constexpr QMargins kTypicalFrame(4, 30, 4, 4);

// Asked of the native window, which learns them from the window manager.
QMargins MarginsOf(const QWidget* widget) {
  const QWindow* handle = widget->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

bool FrameKnown(const QWidget* widget) {
  return widget && widget->isVisible() && !MarginsOf(widget).isNull();
}

// The window manager's borders around the window's client: its own once it
// has been shown, before that those of another framed window of the box.
QMargins FrameMarginsOf(const FrameWindow* window,
                        const std::vector<FrameWindow*>& all) {
  if (!window->widget || window->frameless) return {};
  if (FrameKnown(window->widget)) return MarginsOf(window->widget);
  for (const FrameWindow* other : all) {
    if (!other->frameless && FrameKnown(other->widget))
      return MarginsOf(other->widget);
  }
  return kTypicalFrame;
}

// The window's frame on the screen: as the window manager has it once
// known, before that the client grown by the borders expected.
QRect FrameRectOf(const FrameWindow* window,
                  const std::vector<FrameWindow*>& all) {
  const FrameWidget* widget = window->widget;
  return widget->geometry().marginsAdded(FrameMarginsOf(window, all));
}

// The screen a new window belongs to: its opener's, else the pointer's.
QScreen* ScreenFor(const FrameWindow* opener) {
  if (opener && opener->widget && opener->widget->isVisible()) {
    if (QScreen* screen =
            QGuiApplication::screenAt(opener->widget->frameGeometry().center()))
      return screen;
  }
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
    return screen;
  return QGuiApplication::primaryScreen();
}

std::vector<QRect> AvailableAreas() {
  std::vector<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.push_back(screen->availableGeometry());
  return areas;
}

// The kind under which a window keeps the place the player gave it; empty
// for windows that do not keep one.
std::string PlaceKindOf(const std::string& key) {
  if (key == "lobby" || key == "login" || key == "settings") return key;
  const int32_t game = GameIdOfKey(key);
  return game > 0 ? "game:" + IntToString(game) : std::string();
}

}  // namespace

WindowRegistry& WindowRegistry::Get() {
  static WindowRegistry* registry = new WindowRegistry();  // never destroyed
  return *registry;
}

FrameWindow* WindowRegistry::Create(
    const std::string& key, const std::string& title, int32_t width,
    int32_t height, QWebEngineProfile* request_context, int32_t alt,
    bool frameless, const FrameWindow* opener, bool beside_opener) {
  auto* record = new FrameWindow();
  record->key = key;
  record->title = title;
  record->request_context = request_context;
  record->alt_id = alt;
  record->frameless = frameless;

  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    delete record;
    LogLine("[wnd] CreateWindowEx failed for " + key);
    return nullptr;
  }
  auto* widget = new FrameWidget(record);
  widget->setWindowFlags(frameless ? Qt::Window | Qt::FramelessWindowHint
                                   : Qt::Window);
  widget->setWindowTitle(QString::fromStdString(title));
  widget->setMinimumSize(320, 240);
  widget->resize(width, height);
  widget->winId();  // makes the native window now
  if (widget->windowHandle()) {
    // Shown, it learns its frame: see FrameWidget::CheckFrameOnce.
    widget->windowHandle()->installEventFilter(widget);
  } else {
    widget->Detach();
    delete widget;
    delete record;
    LogLine("[wnd] CreateWindowEx failed for " + key);
    return nullptr;
  }
  record->widget = widget;
  windows_.push_back(record);
  // Placed before it is shown: a change while the window manager maps it
  // may be lost.
  PlaceNew(record, opener, beside_opener);
  widget->show();
  LogLine("[wnd] create " + key + " " + IntToString(width) + "x" +
          IntToString(height));
  return record;
}

FrameWindow* WindowRegistry::FindByKey(const std::string& key) const {
  for (FrameWindow* w : windows_) {
    if (w->key == key) return w;
  }
  return nullptr;
}

int WindowRegistry::CountWithPrefix(const std::string& prefix) const {
  return static_cast<int>(std::count_if(
      windows_.begin(), windows_.end(),
      [&](const FrameWindow* w) { return w->key.starts_with(prefix); }));
}

void WindowRegistry::Close(FrameWindow* window) {
  if (!window || window->closing) return;
  window->closing = true;
  LogLine("[wnd] close " + window->key);
  std::vector<BrowserPage*> pages;
  for (auto& [alt, page] : window->browsers) {
    if (page) pages.push_back(page);
  }
  for (BrowserPage* page : pages) page->RequestClose();
  if (pages.empty()) Destroy(window);
}

void WindowRegistry::CloseByPlayer(FrameWindow* window) {
  if (!window || window->closing) return;
  BrowserPage* page = window->tabbed ? window->browser : nullptr;
  if (!page) {
    Close(window);
    return;
  }
  // The question must be seen.
  if (window->widget && window->widget->isMinimized()) BringToFront(window);
  QPointer<FrameWidget> widget = window->widget;
  LobbyAskClose(page, [widget](bool asked) {
    if (!asked && widget && widget->record())
      WindowRegistry::Get().Close(widget->record());
  });
}

void WindowRegistry::CloseByKey(const std::string& key) {
  Close(FindByKey(key));
}

void WindowRegistry::CloseAll() {
  std::vector<FrameWindow*> copy = windows_;
  for (FrameWindow* w : copy) {
    // An earlier Close may already have destroyed a later window.
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end())
      Close(w);
  }
}

void WindowRegistry::Destroy(FrameWindow* window) {
  if (!window) return;
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it != windows_.end()) windows_.erase(it);
  for (auto b = by_browser_.begin(); b != by_browser_.end();) {
    b = b->second == window ? by_browser_.erase(b) : std::next(b);
  }
  RememberPlace(window);
  if (FrameWidget* widget = window->widget) {
    // Browsers still being created in this window must not find it later.
    for (BrowserPage* page : widget->findChildren<BrowserPage*>())
      page->ClearWindow();
    widget->Detach();
    widget->hide();
    widget->deleteLater();  // the views and their pages go with it
  }
  window->widget = nullptr;
  delete window;
  if (windows_.empty()) {
    LogLine("[wnd] last window closed -> quit");
    if (quit_) {
      quit_();
    } else {
      QCoreApplication::quit();
    }
  }
}

void WindowRegistry::AttachBrowser(FrameWindow* window, int32_t alt,
                                   BrowserPage* browser) {
  if (!window || !browser) return;
  by_browser_[browser->id()] = window;
  auto old = window->browsers.find(alt);
  if (old != window->browsers.end() && old->second && old->second != browser) {
    BrowserPage* replaced = old->second;
    by_browser_.erase(replaced->id());
    if (window->browser == replaced) window->browser = nullptr;
    replaced->Release();
  }
  window->browsers[alt] = browser;
  if (window->tabbed && alt != 0) WatchForHibernation();
  LayoutBrowsers(window);
  if (window->pending_alt == alt) {
    window->pending_alt = -1;
    ActivateAlt(window, alt);
  } else if (!window->tabbed || alt == window->active_alt) {
    window->browser = browser;
    if (browser->view()) browser->view()->setFocus();
  }
  // A browser that arrives while its window is closing closes with it.
  if (window->closing) browser->RequestClose();
}

void WindowRegistry::OnBrowserClosed(int32_t browser_id) {
  auto it = by_browser_.find(browser_id);
  if (it == by_browser_.end()) return;
  FrameWindow* window = it->second;
  by_browser_.erase(it);
  for (auto b = window->browsers.begin(); b != window->browsers.end(); ++b) {
    if (b->second && b->second->id() == browser_id) {
      BrowserPage* page = b->second;
      window->browsers.erase(b);
      if (window->browser == page) window->browser = nullptr;
      page->Release();
      break;
    }
  }
  if (window->browsers.empty()) Destroy(window);
}

void WindowRegistry::OnBrowserCloseRequested(BrowserPage* browser) {
  FrameWindow* window = browser ? browser->window() : nullptr;
  if (!window) return;
  if (window->closing) window->close_allowed = true;
  // What the frame does with the close message that follows.
  if (window->tabbed && !window->closing) return;
  if (!window->close_allowed) {
    Close(window);
    return;
  }
  DestroyNativeWindow(window);
}

void WindowRegistry::DestroyNativeWindow(FrameWindow* window) {
  if (window->widget) window->widget->hide();
  std::vector<int32_t> ids;
  for (auto& [alt, page] : window->browsers) {
    if (page) ids.push_back(page->id());
  }
  // The last of these destroys the record.
  for (int32_t id : ids) OnBrowserClosed(id);
}

void WindowRegistry::LayoutBrowsers(FrameWindow* window) {
  if (!window || !window->widget) return;
  const QRect client = window->widget->rect().adjusted(
      0, std::clamp(window->top_band, 0, window->widget->height()), 0, 0);
  for (auto& [alt, page] : window->browsers) {
    QWebEngineView* view = page ? page->view() : nullptr;
    if (!view) continue;
    bool shown = !window->tabbed || alt == window->active_alt;
    page->SetShownInTab(shown);
    if (shown && page->hibernated()) WakeTab(window, alt, page);
    // Only the page shown takes the keyboard: Tab past a page's last
    // element must not move on into a hidden one.
    const Qt::FocusPolicy policy = shown ? Qt::StrongFocus : Qt::NoFocus;
    view->setFocusPolicy(policy);
    if (QWidget* proxy = view->focusProxy()) proxy->setFocusPolicy(policy);
    if (shown) {
      view->setGeometry(client);
      view->raise();
    } else {
      // Hidden browsers stay alive and sized, parked off-screen.
      view->setGeometry(-32000, client.top(), client.width(), client.height());
      view->lower();
    }
    if (!page->hibernated()) view->show();
  }
  window->widget->PlaceGrips();
}

void WindowRegistry::ActivateAlt(FrameWindow* window, int32_t alt) {
  if (!window || !window->tabbed) return;
  if (!HasBrowserForAlt(window, alt)) {
    window->pending_alt = alt;
    return;
  }
  window->pending_alt = -1;
  window->active_alt = alt;
  window->browser = window->browsers[alt];
  LayoutBrowsers(window);
  if (window->widget && window->browser->view()) {
    window->widget->activateWindow();
    window->browser->view()->setFocus();
  }
  for (auto& [id, page] : window->browsers) LobbyActive(page, alt);
}

void WindowRegistry::CloseAltBrowser(FrameWindow* window, int32_t alt) {
  if (!window || !window->tabbed || alt == 0) return;
  if (window->pending_alt == alt) window->pending_alt = -1;
  auto it = window->browsers.find(alt);
  if (it == window->browsers.end() || !it->second) return;
  const int32_t browser_id = it->second->id();
  if (window->active_alt == alt) ActivateAlt(window, 0);
  OnBrowserClosed(browser_id);
}

bool WindowRegistry::HasBrowserForAlt(const FrameWindow* window,
                                      int32_t alt) const {
  if (!window) return false;
  auto it = window->browsers.find(alt);
  return it != window->browsers.end() && it->second;
}

bool WindowRegistry::HasBrowserComingForAlt(const FrameWindow* window,
                                            int32_t alt) const {
  if (!window || !window->widget) return false;
  for (BrowserPage* page : window->widget->findChildren<BrowserPage*>()) {
    if (page->window() == window && page->alt_id() == alt &&
        !by_browser_.contains(page->id()))
      return true;
  }
  return false;
}

void WindowRegistry::SetCaptionHeight(FrameWindow* window, int32_t height) {
  if (window) window->caption_height = height;
}

void WindowRegistry::SetDragRegions(int32_t browser_id,
                                    std::vector<DragRect> regions) {
  FrameWindow* window = WindowOfBrowser(browser_id);
  if (window) window->drag_rects = std::move(regions);
}

void WindowRegistry::Center(FrameWindow* window) {
  if (!window || !window->widget) return;
  QScreen* screen = window->widget->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QMargins margins = FrameMarginsOf(window, windows_);
  SetFrame(window, CentredIn(window->widget->size().grownBy(margins),
                             screen->availableGeometry()));
}

void WindowRegistry::PlaceBeside(FrameWindow* window,
                                 const FrameWindow* anchor) {
  if (!window || !window->widget || !anchor || !anchor->widget) return;
  QScreen* screen = ScreenFor(anchor);
  if (!screen) return;
  const QMargins margins = FrameMarginsOf(window, windows_);
  const QRect fixed = FrameRectOf(anchor, windows_);
  SetFrame(window, BesideOf(fixed, window->widget->size().grownBy(margins),
                            screen->availableGeometry(), kBesideGap,
                            window->widget->minimumWidth() + margins.left() +
                                margins.right()));
}

void WindowRegistry::KeepOnScreen(FrameWindow* window) {
  if (!window || !window->widget) return;
  FrameWidget* widget = window->widget;
  if (widget->isMaximized() || widget->isFullScreen() || widget->isMinimized())
    return;
  const QRect frame = FrameRectOf(window, windows_);
  QScreen* screen = widget->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect fitted =
      FitOntoScreens(frame, AvailableAreas(), screen->availableGeometry());
  if (fitted != frame) SetFrame(window, fitted);
}

void WindowRegistry::PlaceNew(FrameWindow* window, const FrameWindow* opener,
                              bool beside_opener) {
  QScreen* screen = ScreenFor(opener);
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QMargins margins = FrameMarginsOf(window, windows_);
  QSize client = window->widget->size();
  std::optional<QPoint> kept;
  const auto place = g_prefs.window_places.find(PlaceKindOf(window->key));
  if (place != g_prefs.window_places.end()) {
    client = QSize(place->second.width, place->second.height);
    kept = QPoint(place->second.x, place->second.y);
  }
  window->asked = client;
  // A game window gets its band above the game once its page exists; its
  // place is chosen with the band's room.
  const int band = GameIdOfKey(window->key) > 0 ? kGameBandHeight : 0;
  const QSize size = client.grownBy(margins) + QSize(0, band);
  // A game window opens one step past the last game window, so that
  // neither hides the other.
  const FrameWindow* last_game = nullptr;
  if (GameIdOfKey(window->key) > 0) {
    for (const FrameWindow* other : windows_) {
      if (other != window && other->widget && GameIdOfKey(other->key) > 0)
        last_game = other;
    }
  }
  if (beside_opener && opener && opener->widget) {
    PlaceBeside(window, opener);
    return;
  }
  QRect frame;
  if (last_game) {
    frame = CascadeAfter(FrameRectOf(last_game, windows_), size, area);
  } else if (kept) {
    frame = FitOntoScreens(QRect(*kept, size), AvailableAreas(), area);
  } else {
    frame = CentredIn(size, area);
  }
  SetFrame(window, frame.adjusted(0, 0, 0, -band));
}

void WindowRegistry::SetFrame(FrameWindow* window, const QRect& frame) {
  FrameWidget* widget = window->widget;
  if (!widget) return;
  // Placed by its client area, which means the same to every window
  // manager, also before it has framed the window.
  const QMargins m = FrameMarginsOf(window, windows_);
  const QSize client = frame.size().shrunkBy(m).expandedTo(QSize(1, 1));
  widget->setGeometry(
      QRect(frame.topLeft() + QPoint(m.left(), m.top()), client));
  NoteBoxPlace(window);
  FitGameView(window);
}

void WindowRegistry::NoteBoxPlace(FrameWindow* window) {
  if (!window || !window->widget) return;
  window->placed = window->widget->geometry();
}

void WindowRegistry::RememberPlace(const FrameWindow* window) {
  const FrameWidget* widget = window->widget;
  const std::string kind = PlaceKindOf(window->key);
  if (kind.empty() || !widget || window->placed.isNull() ||
      widget->isMaximized() || widget->isFullScreen() || widget->isMinimized())
    return;
  if (widget->geometry() == window->placed) return;  // where the box put it
  const QPoint corner = FrameRectOf(window, windows_).topLeft();
  const WindowPlace place{corner.x(), corner.y(), widget->width(),
                          widget->height() - window->top_band};
  if (place.height <= 0) return;
  auto& places = g_prefs.window_places;
  if (!places.contains(kind) && places.size() >= kMaxWindowPlaces) return;
  if (places[kind] == place) return;
  places[kind] = place;
  SavePrefs();  // a failed save leaves its run-log line
}

void WindowRegistry::Resize(FrameWindow* window, int32_t width,
                            int32_t height) {
  if (!window || !window->widget) return;
  window->widget->resize(width, height);
  NoteBoxPlace(window);
  KeepOnScreen(window);
  LogLine("[wnd] resize " + window->key + " -> " + IntToString(width) + "x" +
          IntToString(height));
}

void WindowRegistry::Maximize(FrameWindow* window) {
  if (!window || !window->widget || window->maximized) return;
  window->widget->showMaximized();
  window->maximized = true;
}

void WindowRegistry::ToggleMaximize(FrameWindow* window) {
  if (!window || !window->widget) return;
  if (!window->maximized) {
    Maximize(window);
    return;
  }
  window->widget->showNormal();
  window->maximized = false;
}

void WindowRegistry::Minimize(FrameWindow* window) {
  if (window && window->widget) window->widget->showMinimized();
}

void WindowRegistry::BringToFront(FrameWindow* window) {
  if (!window || !window->widget) return;
  FrameWidget* widget = window->widget;
  if (widget->isHidden()) widget->show();  // the lobby closed to the tray
  if (widget->isMinimized())
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  KeepOnScreen(window);  // its screen may have gone since
  widget->raise();
  widget->activateWindow();
}

FrameWindow* WindowRegistry::WindowOfBrowser(int32_t browser_id) const {
  auto it = by_browser_.find(browser_id);
  return it == by_browser_.end() ? nullptr : it->second;
}

void WindowRegistry::SetQuitHandler(std::function<void()> quit) {
  quit_ = std::move(quit);
}

}  // namespace box
