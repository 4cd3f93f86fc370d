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
#include "browser/desktop_windows.h"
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

// The window manager's borders around the window's client: its own once it
// has been shown, before that those of another framed window of the box.
QMargins FrameMarginsOf(const FrameWindow* window,
                        const std::vector<FrameWindow*>& all) {
  if (!window->widget() || window->frameless()) return {};
  if (auto known = window->widget()->KnownFrame()) return *known;
  for (const FrameWindow* other : all) {
    if (other->frameless() || !other->widget()) continue;
    if (auto known = other->widget()->KnownFrame()) return *known;
  }
  return kTypicalFrame;
}

// The window's frame on the screen: as the window manager has it once
// known, before that the client grown by the borders expected.
QRect FrameRectOf(const FrameWindow* window,
                  const std::vector<FrameWindow*>& all) {
  const FrameWidget* widget = window->widget();
  return widget->geometry().marginsAdded(FrameMarginsOf(window, all));
}

// The screen a new window belongs to: its opener's, else the pointer's.
QScreen* ScreenFor(const FrameWindow* opener) {
  if (opener && opener->widget() && opener->widget()->isVisible()) {
    if (QScreen* screen = QGuiApplication::screenAt(
            opener->widget()->frameGeometry().center()))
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
// for windows that do not keep one. A game's windows share one place.
std::string PlaceKindOf(const FrameWindow* window) {
  if (!window->traits().keeps_place) return {};
  if (!window->traits().game_band) return window->key();
  const int32_t game = GameIdOf(window);
  return game > 0 ? "game:" + IntToString(game) : std::string();
}

}  // namespace

WindowRegistry& WindowRegistry::Get() {
  static WindowRegistry* registry = new WindowRegistry();  // never destroyed
  return *registry;
}

FrameWindow* WindowRegistry::Create(const WindowPlan& plan,
                                    const FrameWindow* opener,
                                    bool beside_opener) {
  auto* record = new FrameWindow(plan);
  const std::string& key = plan.key;
  const bool frameless = plan.frameless;
  const int32_t width = plan.width;
  const int32_t height = plan.height;

  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    delete record;
    LogLine("[wnd] CreateWindowEx failed for " + key);
    return nullptr;
  }
  auto* widget = new FrameWidget(record);
  widget->setWindowFlags(frameless ? Qt::Window | Qt::FramelessWindowHint
                                   : Qt::Window);
  widget->setWindowTitle(QString::fromStdString(plan.title));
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
  record->widget_ = widget;
  windows_.push_back(record);
  // Placed before it is shown: a change while the window manager maps it
  // may be lost.
  PlaceNew(record, opener, beside_opener);
  widget->show();
  LogLine("[wnd] create " + key + " " + IntToString(width) + "x" +
          IntToString(height));
  ending_ = false;
  Changed();
  return record;
}

FrameWindow* WindowRegistry::FindByKey(const std::string& key) const {
  for (FrameWindow* w : windows_) {
    if (w->key() == key) return w;
  }
  return nullptr;
}

FrameWindow* WindowRegistry::FindByRole(WindowRole role) const {
  for (FrameWindow* w : windows_) {
    if (w->role() == role) return w;
  }
  return nullptr;
}

int WindowRegistry::CountWithPrefix(const std::string& prefix) const {
  return static_cast<int>(std::count_if(
      windows_.begin(), windows_.end(),
      [&](const FrameWindow* w) { return w->key().starts_with(prefix); }));
}

void WindowRegistry::Close(FrameWindow* window) {
  if (!window || window->closing_) return;
  window->closing_ = true;
  LogLine("[wnd] close " + window->key());
  std::vector<BrowserPage*> pages;
  for (auto& [alt, page] : window->browsers_) {
    if (page) pages.push_back(page);
  }
  for (BrowserPage* page : pages) page->RequestClose();
  if (pages.empty()) Destroy(window);
}

void WindowRegistry::CloseByPlayer(FrameWindow* window) {
  if (!window || window->closing_) return;
  BrowserPage* page = window->tabbed() ? window->browser_ : nullptr;
  if (!page) {
    Close(window);
    return;
  }
  // The question must be seen.
  if (window->widget_ && window->widget_->isMinimized()) BringToFront(window);
  QPointer<FrameWidget> widget = window->widget_;
  LobbyAskClose(page, [widget](bool asked) {
    if (!asked && widget && widget->record())
      WindowRegistry::Get().Close(widget->record());
  });
}

void WindowRegistry::CloseByKey(const std::string& key) {
  Close(FindByKey(key));
}

void WindowRegistry::CloseAll() {
  ending_ = true;
  Changed();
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
  if (FrameWidget* widget = window->widget_) {
    // Browsers still being created in this window must not find it later.
    for (BrowserPage* page : widget->findChildren<BrowserPage*>())
      page->ClearWindow();
    widget->Detach();
    widget->hide();
    widget->deleteLater();  // the views and their pages go with it
  }
  window->widget_ = nullptr;
  delete window;
  Changed();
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
  auto old = window->browsers_.find(alt);
  if (old != window->browsers_.end() && old->second && old->second != browser) {
    BrowserPage* replaced = old->second;
    by_browser_.erase(replaced->id());
    if (window->browser_ == replaced) window->browser_ = nullptr;
    replaced->Release();
  }
  window->browsers_[alt] = browser;
  if (window->tabbed() && alt != 0) WatchForHibernation();
  LayoutBrowsers(window);
  if (window->pending_alt_ == alt) {
    window->pending_alt_ = -1;
    ActivateAlt(window, alt);
  } else if (!window->tabbed() || alt == window->active_alt_) {
    window->browser_ = browser;
    if (browser->view()) browser->view()->setFocus();
  }
  // A browser that arrives while its window is closing closes with it.
  if (window->closing_) browser->RequestClose();
  Changed();
}

void WindowRegistry::OnBrowserClosed(int32_t browser_id) {
  auto it = by_browser_.find(browser_id);
  if (it == by_browser_.end()) return;
  FrameWindow* window = it->second;
  by_browser_.erase(it);
  for (auto b = window->browsers_.begin(); b != window->browsers_.end(); ++b) {
    if (b->second && b->second->id() == browser_id) {
      BrowserPage* page = b->second;
      window->browsers_.erase(b);
      if (window->browser_ == page) window->browser_ = nullptr;
      page->Release();
      break;
    }
  }
  if (window->browsers_.empty()) {
    Destroy(window);
  } else {
    Changed();
  }
}

void WindowRegistry::OnBrowserCloseRequested(BrowserPage* browser) {
  FrameWindow* window = browser ? browser->window() : nullptr;
  if (!window) return;
  // A page that asks while its window is not closing closes the window
  // (a tabbed window's pages do not); once it is closing, each page that
  // agrees takes the native window down.
  if (!window->closing_) {
    if (!window->tabbed()) Close(window);
    return;
  }
  DestroyNativeWindow(window);
}

void WindowRegistry::DestroyNativeWindow(FrameWindow* window) {
  if (window->widget_) window->widget_->hide();
  std::vector<int32_t> ids;
  for (auto& [alt, page] : window->browsers_) {
    if (page) ids.push_back(page->id());
  }
  // The last of these destroys the record.
  for (int32_t id : ids) OnBrowserClosed(id);
}

void WindowRegistry::LayoutBrowsers(FrameWindow* window) {
  if (!window || !window->widget_) return;
  const QRect client = window->widget_->rect().adjusted(
      0, std::clamp(window->top_band_, 0, window->widget_->height()), 0, 0);
  for (auto& [alt, page] : window->browsers_) {
    QWebEngineView* view = page ? page->view() : nullptr;
    if (!view) continue;
    bool shown = !window->tabbed() || alt == window->active_alt_;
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
  window->widget_->PlaceGrips();
}

void WindowRegistry::ActivateAlt(FrameWindow* window, int32_t alt) {
  if (!window || !window->tabbed()) return;
  if (!HasBrowserForAlt(window, alt)) {
    window->pending_alt_ = alt;
    return;
  }
  window->pending_alt_ = -1;
  window->active_alt_ = alt;
  window->browser_ = window->browsers_[alt];
  LayoutBrowsers(window);
  if (window->widget_ && window->browser_->view()) {
    window->widget_->activateWindow();
    window->browser_->view()->setFocus();
  }
  for (auto& [id, page] : window->browsers_) LobbyActive(page, alt);
}

void WindowRegistry::CloseAltBrowser(FrameWindow* window, int32_t alt) {
  if (!window || !window->tabbed() || alt == 0) return;
  if (window->pending_alt_ == alt) window->pending_alt_ = -1;
  auto it = window->browsers_.find(alt);
  if (it == window->browsers_.end() || !it->second) return;
  const int32_t browser_id = it->second->id();
  if (window->active_alt_ == alt) ActivateAlt(window, 0);
  OnBrowserClosed(browser_id);
}

bool WindowRegistry::HasBrowserForAlt(const FrameWindow* window,
                                      int32_t alt) const {
  if (!window) return false;
  auto it = window->browsers_.find(alt);
  return it != window->browsers_.end() && it->second;
}

bool WindowRegistry::HasBrowserComingForAlt(const FrameWindow* window,
                                            int32_t alt) const {
  if (!window || !window->widget_) return false;
  for (BrowserPage* page : window->widget_->findChildren<BrowserPage*>()) {
    if (page->window() == window && page->alt_id() == alt &&
        !by_browser_.contains(page->id()))
      return true;
  }
  return false;
}

void WindowRegistry::SetCaptionHeight(FrameWindow* window, int32_t height) {
  if (window) window->caption_height_ = height;
}

void WindowRegistry::SetDragRegions(FrameWindow* window,
                                    std::vector<DragRect> regions) {
  if (window) window->drag_rects_ = std::move(regions);
}

void WindowRegistry::Center(FrameWindow* window) {
  if (!window || !window->widget_) return;
  QScreen* screen = window->widget_->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QMargins margins = FrameMarginsOf(window, windows_);
  SetFrame(window, CentredIn(window->widget_->size().grownBy(margins),
                             screen->availableGeometry()));
}

void WindowRegistry::PlaceBeside(FrameWindow* window,
                                 const FrameWindow* anchor) {
  if (!window || !window->widget_ || !anchor || !anchor->widget_) return;
  QScreen* screen = ScreenFor(anchor);
  if (!screen) return;
  const QMargins margins = FrameMarginsOf(window, windows_);
  const QRect fixed = FrameRectOf(anchor, windows_);
  SetFrame(window, BesideOf(fixed, window->widget_->size().grownBy(margins),
                            screen->availableGeometry(), kBesideGap,
                            window->widget_->minimumWidth() + margins.left() +
                                margins.right()));
}

void WindowRegistry::KeepOnScreen(FrameWindow* window) {
  if (!window || !window->widget_) return;
  FrameWidget* widget = window->widget_;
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
  QSize client = window->widget_->size();
  std::optional<QPoint> kept;
  const auto place = g_prefs.window_places.find(PlaceKindOf(window));
  if (place != g_prefs.window_places.end()) {
    client = QSize(place->second.width, place->second.height);
    kept = QPoint(place->second.x, place->second.y);
  }
  window->asked_ = client;
  // A game window has its band above the game, made once its page exists;
  // the room for it is there from the start, so that the window is not
  // resized once shown (a window manager may still be framing it then).
  const int band = GameIdOf(window) > 0 ? kGameBandHeight : 0;
  window->top_band_ = band;
  const QSize size = client.grownBy(margins) + QSize(0, band);
  // A game window opens one step past the last game window, so that
  // neither hides the other.
  const FrameWindow* last_game = nullptr;
  if (GameIdOf(window) > 0) {
    for (const FrameWindow* other : windows_) {
      if (other != window && other->widget_ && GameIdOf(other) > 0)
        last_game = other;
    }
  }
  if (beside_opener && opener && opener->widget_) {
    PlaceBeside(window, opener);
    return;
  }
  if (const auto next = next_places_.find(window->key());
      next != next_places_.end()) {
    const QRect recorded = next->second;
    next_places_.erase(next);
    window->asked_ = QSize(recorded.width(), recorded.height() - band);
    SetFrame(window, FitOntoScreens(recorded.marginsAdded(margins),
                                    AvailableAreas(), area));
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
  SetFrame(window, frame);
}

void WindowRegistry::SetFrame(FrameWindow* window, const QRect& frame) {
  FrameWidget* widget = window->widget_;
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

QMargins WindowRegistry::MarginsOf(const FrameWindow* window) const {
  return FrameMarginsOf(window, windows_);
}

void WindowRegistry::PlaceAt(FrameWindow* window, const QRect& frame) {
  if (!window || !window->widget_) return;
  FrameWidget* widget = window->widget_;
  if (widget->isMinimized() || widget->isMaximized()) widget->showNormal();
  window->maximized_ = false;
  SetFrame(window, frame);
}

void WindowRegistry::NoteBoxPlace(FrameWindow* window) {
  if (!window || !window->widget_) return;
  window->placed_ = window->widget_->geometry();
}

void WindowRegistry::RememberPlace(const FrameWindow* window) {
  const FrameWidget* widget = window->widget_;
  const std::string kind = PlaceKindOf(window);
  if (kind.empty() || !widget || window->placed_.isNull() ||
      widget->isMaximized() || widget->isFullScreen() || widget->isMinimized())
    return;
  // Where the window really is: after a move by the window manager the
  // position the toolkit holds may lag behind the window system's.
  const QRect client(DesktopClientOrigin(widget->windowHandle())
                         .value_or(widget->geometry().topLeft()),
                     widget->size());
  if (client == window->placed_) return;  // where the box put it
  const QPoint corner =
      client.marginsAdded(FrameMarginsOf(window, windows_)).topLeft();
  const WindowPlace place{corner.x(), corner.y(), widget->width(),
                          widget->height() - window->top_band_};
  if (place.height <= 0) return;
  auto& places = g_prefs.window_places;
  if (!places.contains(kind) && places.size() >= kMaxWindowPlaces) return;
  if (places[kind] == place) return;
  places[kind] = place;
  SavePrefs();  // a failed save leaves its run-log line
}

void WindowRegistry::Resize(FrameWindow* window, int32_t width,
                            int32_t height) {
  if (!window || !window->widget_) return;
  window->widget_->resize(width, height);
  NoteBoxPlace(window);
  KeepOnScreen(window);
  LogLine("[wnd] resize " + window->key() + " -> " + IntToString(width) + "x" +
          IntToString(height));
}

void WindowRegistry::Maximize(FrameWindow* window) {
  if (!window || !window->widget_ || window->maximized_) return;
  window->widget_->showMaximized();
  window->maximized_ = true;
}

void WindowRegistry::ToggleMaximize(FrameWindow* window) {
  if (!window || !window->widget_) return;
  if (!window->maximized_) {
    Maximize(window);
    return;
  }
  window->widget_->showNormal();
  window->maximized_ = false;
}

void WindowRegistry::Minimize(FrameWindow* window) {
  if (window && window->widget_) window->widget_->showMinimized();
}

void WindowRegistry::BringToFront(FrameWindow* window) {
  if (!window || !window->widget_) return;
  FrameWidget* widget = window->widget_;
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

void WindowRegistry::SetChangeHandler(std::function<void()> changed) {
  changed_ = std::move(changed);
}

void WindowRegistry::PlaceNextAt(const std::string& key, const QRect& client) {
  next_places_[key] = client;
}

}  // namespace box
