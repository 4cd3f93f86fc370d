// SPDX-License-Identifier: MIT
#include "browser/game_controls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <QChildEvent>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QWebEngineView>
#include <QWheelEvent>

#include "base/run_log.h"
#include "browser/address_band.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/game_pace.h"
#include "browser/screenshot.h"
#include "browser/window_registry.h"
#include "state/prefs.h"

namespace box {
namespace {

// The zoom steps of a game window, as the engine's own browser offers them.
constexpr std::array<double, 13> kZoomSteps = {
    0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// A wheel notch, in eighths of a degree.
constexpr int kWheelStep = 120;

// What marks a muted game window's title.
const QString kMutedMark = QStringLiteral("【静音】");

// Each band button is a child of the band, so it goes with the band, and auto-raise draws it flat
// until the pointer is over it.
QToolButton* BandButton(QWidget* band, const QString& text,
                        const QString& tip) {
  auto* button = new QToolButton(band);
  button->setText(text);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  // The game keeps the keyboard: a click on the band does not take it.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// Reads the decimal number after "game:" and requires it to end the key or to be followed by ':'.
// For example, "game:42:7" gives 42 and "game:42x" gives 0 because 'x' follows. "game:-3:1" parses
// -3 and gives 0, "game:" with no digits gives 0 since stop equals begin, and a number beyond
// int32 range makes from_chars fail and gives 0.
int32_t GameIdOfKey(const std::string& key) {
  constexpr std::string_view kPrefix = "game:";
  if (!key.starts_with(kPrefix)) return 0;
  const char* begin = key.data() + kPrefix.size();
  const char* end = key.data() + key.size();
  int32_t id = 0;
  const auto [stop, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc() || stop == begin || (stop != end && *stop != ':'))
    return 0;
  return id > 0 ? id : 0;
}

// A null window, or one whose traits ask for no game band, gives 0 without looking at its key.
int32_t GameIdOf(const FrameWindow* window) {
  return window && window->traits().game_band ? GameIdOfKey(window->key()) : 0;
}

// Moves along kZoomSteps rather than by a fixed amount, with a 1e-6 tolerance so that a factor
// already on a step counts as that step. From 1.0, in gives 1.1 and out gives 0.9; from 1.2, which
// lies between steps, in gives 1.25 and out gives 1.1. Past either end the end step comes back:
// 3.0 in stays 3.0, and 0.3 in gives 0.5.
double NextZoomStep(double factor, int direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > factor + 1e-6) return step;
    }
    return kZoomSteps.back();
  }
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
    if (*it < factor - 1e-6) return *it;
  }
  return kZoomSteps.front();
}

// The band is a child of the window's widget and takes the top kGameBandHeight pixels through
// SetTopBand. The constructor wires the buttons and the page's signals, then filters the frame
// widget and the whole view tree. ApplyZoom and ShowState run last, so the band opens with the
// remembered or fitted zoom and with correct labels.
GameControls::GameControls(FrameWindow* window, BrowserPage* page)
    : QWidget(window->widget()),
      frame_(window->widget()),
      key_(window->key()),
      page_(page),
      game_id_(GameIdOf(window)) {
  setObjectName(QStringLiteral("game-band"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x2b, 0x2f, 0x3a));
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 6, 0);
  row->setSpacing(2);
  mute_ =
      BandButton(this, QStringLiteral("静音"), QStringLiteral("静音 (Ctrl+M)"));
  full_ = BandButton(this, QStringLiteral("全屏"),
                     QStringLiteral("全屏 (F11，Esc 退出)"));
  zoom_out_ =
      BandButton(this, QStringLiteral("－"), QStringLiteral("缩小 (Ctrl+-)"));
  zoom_reset_ = BandButton(this, QStringLiteral("100%"),
                           QStringLiteral("原始大小 (Ctrl+0)"));
  zoom_in_ =
      BandButton(this, QStringLiteral("＋"), QStringLiteral("放大 (Ctrl++)"));
  reload_ =
      BandButton(this, QStringLiteral("刷新"), QStringLiteral("刷新 (F5)"));
  shot_ =
      BandButton(this, QStringLiteral("截图"), QStringLiteral("截图 (F12)"));
  row->addStretch(1);
  // The stretch comes first, so every button sits at the right end of the band.
  for (QToolButton* b : {mute_, full_, zoom_out_, zoom_reset_, zoom_in_})
    row->addWidget(b);
  quality_ = AddQualityButton(this, row, page, game_id_);  // 画质
  row->addWidget(reload_);
  row->addWidget(shot_);
  connect(mute_, &QToolButton::clicked, this, &GameControls::ToggleMute);
  connect(full_, &QToolButton::clicked, this, &GameControls::ToggleFullScreen);
  connect(zoom_out_, &QToolButton::clicked, this, [this] { Zoom(-1); });
  connect(zoom_reset_, &QToolButton::clicked, this, [this] { Zoom(0); });
  connect(zoom_in_, &QToolButton::clicked, this, [this] { Zoom(1); });
  connect(reload_, &QToolButton::clicked, this, &GameControls::Reload);
  connect(shot_, &QToolButton::clicked, this,
          [this] { TakeGameScreenshot(Record()); });

  // Without a page the band still shows, but mute, zoom and reload do nothing.
  if (page_) {
    connect(page_, &QWebEnginePage::audioMutedChanged, this,
            &GameControls::ShowState);
    // The engine may set the zoom anew for a new document.
    connect(page_, &QWebEnginePage::loadFinished, this,
            &GameControls::ApplyZoom);
    if (page_->view()) Watch(page_->view());
  }
  // Filtering the frame widget lets eventFilter follow its resizes and full-screen changes.
  window->widget()->installEventFilter(this);
  window->SetTopBand(kGameBandHeight);
  // The band spans the full width at the top; eventFilter repeats this on each resize.
  setGeometry(0, 0, window->widget()->width(), kGameBandHeight);
  ApplyZoom();
  ShowState();
  show();
  // raise keeps the band above the widget's other children.
  raise();
}

// Installs this filter on the widget and on every widget below it, recursively; widgets added
// later are caught through ChildAdded in eventFilter.
void GameControls::Watch(QWidget* widget) {
  widget->installEventFilter(this);
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) Watch(w);
  }
}

bool GameControls::muted() const { return page_ && page_->isAudioMuted(); }

double GameControls::zoom() const { return page_ ? page_->zoomFactor() : 1.0; }

bool GameControls::full_screen() const {
  return frame_ && frame_->isFullScreen();
}

void GameControls::ToggleMute() {
  if (!page_) return;
  page_->setAudioMuted(!page_->isAudioMuted());
  // Logs the state read back from the page after the toggle; the button text follows through
  // audioMutedChanged and ShowState.
  LogLine("[game] " + key_ + (muted() ? " muted" : " unmuted"));
}

void GameControls::ToggleFullScreen() {
  if (full_screen()) {
    LeaveFullScreen();
  } else if (FrameWidget* widget = frame_) {
    // The maximized state is kept on the widget as a dynamic property so that LeaveFullScreen can
    // return to it.
    widget->setProperty("was_maximized", widget->isMaximized());
    widget->showFullScreen();
  }
}

void GameControls::LeaveFullScreen() {
  FrameWidget* widget = frame_;
  // A widget that never got the property reads false, so it goes back to its normal state.
  if (!widget || !widget->isFullScreen()) return;
  if (widget->property("was_maximized").toBool()) {
    widget->showMaximized();
  } else {
    widget->showNormal();
  }
}

void GameControls::Zoom(int direction) {
  if (!page_) return;
  // Steps from the page's current factor, which may be the fit zoom rather than the stored one.
  const double factor = NextZoomStep(page_->zoomFactor(), direction);
  // Only games with an id above 0 are remembered. 100% erases the entry, so only changed zooms are
  // kept. A new game gets an entry only while fewer than kMaxZoomedGames are stored; beyond that
  // the zoom applies now but is not kept.
  if (game_id_ > 0) {
    const auto old = g_prefs.game_zoom;
    if (std::abs(factor - 1.0) < 1e-6) {
      g_prefs.game_zoom.erase(game_id_);
    } else if (g_prefs.game_zoom.contains(game_id_) ||
               g_prefs.game_zoom.size() < kMaxZoomedGames) {
      g_prefs.game_zoom[game_id_] = factor;
    }
    // A failed save leaves the run-log line; the zoom still applies now.
    if (g_prefs.game_zoom != old) SavePrefs();
  }
  page_->setZoomFactor(factor);
  ShowState();
}

void GameControls::Reload() {
  if (page_) page_->triggerAction(QWebEnginePage::Reload);
}

void GameControls::SetFitZoom(double factor) {
  // The result lies in [kMinGameZoom, 1]; 1 means the window has the size it asked for, and no fit
  // applies.
  fit_zoom_ = std::clamp(factor, kMinGameZoom, 1.0);
  ApplyZoom();
}

void GameControls::ApplyZoom() {
  if (!page_) return;
  const auto it = g_prefs.game_zoom.find(game_id_);
  const double stored = it == g_prefs.game_zoom.end() ? 1.0 : it->second;
  // Shrunk to its screen, the game shows whole unless already smaller.
  const double factor = fit_zoom_ < 1.0 ? std::min(stored, fit_zoom_) : stored;
  // The page is touched only when the factor differs, so a call after each load leaves an
  // unchanged zoom alone.
  if (std::abs(page_->zoomFactor() - factor) > 1e-6)
    page_->setZoomFactor(factor);
  ShowState();
}

void GameControls::ShowState() {
  const bool is_muted = muted();
  mute_->setText(is_muted ? QStringLiteral("已静音") : QStringLiteral("静音"));
  // Through the palette and font, never a style sheet: clearing a style
  // sheet would drop the band's white text as well.
  QPalette colours = mute_->palette();
  colours.setColor(QPalette::ButtonText,
                   is_muted ? QColor(0xff, 0x6b, 0x6b) : QColor(Qt::white));
  mute_->setPalette(colours);
  QFont font = mute_->font();
  font.setBold(is_muted);
  mute_->setFont(font);
  // Shown as a rounded percentage: 0.67 shows 67%.
  zoom_reset_->setText(QString::number(std::lround(zoom() * 100)) + "%");
  full_->setText(full_screen() ? QStringLiteral("退出全屏")
                               : QStringLiteral("全屏"));
  // Only while the window still has its record; the mark goes in front of the caption that
  // WindowCaption gives.
  if (FrameWindow* window = Record()) {
    const QString title = WindowCaption(window);
    frame_->setWindowTitle(is_muted ? kMutedMark + title : title);
  }
}

bool GameControls::TakeKey(int key, Qt::KeyboardModifiers modifiers,
                           bool press) {
  // Keypad and group-switch bits are masked off so that the keypad's plus, minus and 0 act like
  // the main keys. The rest must match exactly, so Ctrl+Alt+M is not taken.
  const Qt::KeyboardModifiers mods =
      modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const bool ctrl = mods == Qt::ControlModifier;
  const bool none = mods == Qt::NoModifier;
  if (ctrl && key == Qt::Key_M) {
    if (press) ToggleMute();
  } else if (none && key == Qt::Key_F11) {
    if (press) ToggleFullScreen();
  } else if (none && key == Qt::Key_Escape && full_screen()) {
    if (press) LeaveFullScreen();
  } else if (none && key == Qt::Key_F5) {
    if (press) Reload();
  } else if (none && key == Qt::Key_F12) {
    if (press) TakeGameScreenshot(Record());
  } else if ((ctrl || mods == (Qt::ControlModifier | Qt::ShiftModifier)) &&
             (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
    if (press) Zoom(1);
  } else if (ctrl && key == Qt::Key_Minus) {
    if (press) Zoom(-1);
  } else if (ctrl && key == Qt::Key_0) {
    if (press) Zoom(0);
  } else {
    // A matched key returns true even when press is false, so its releases and shortcut overrides
    // are swallowed as well.
    return false;
  }
  return true;
}

bool GameControls::eventFilter(QObject* watched, QEvent* event) {
  FrameWindow* window = Record();
  if (!window) return false;  // the window is going away
  // Events of the frame widget only update the band and are always passed on.
  if (watched == frame_) {
    if (event->type() == QEvent::Resize) {
      setGeometry(0, 0, frame_->width(), kGameBandHeight);
    } else if (event->type() == QEvent::WindowStateChange) {
      // Full screen is the game alone; the window lays its browser out
      // after this, with the band's room or without it.
      const bool full = frame_->isFullScreen();
      window->SetTopBand(full ? 0 : kGameBandHeight);
      setVisible(!full);
      if (!full) raise();
      ShowState();
    }
    return false;
  }
  switch (event->type()) {
    case QEvent::ChildAdded: {
      // The view builds its render widget lazily; take its keys too.
      auto* child = static_cast<QChildEvent*>(event)->child();
      if (auto* w = qobject_cast<QWidget*>(child)) Watch(w);
      break;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key repeats only the zoom; the switches act once a press.
      const bool repeats = key->key() == Qt::Key_Plus ||
                           key->key() == Qt::Key_Equal ||
                           key->key() == Qt::Key_Minus;
      // Only a real KeyPress acts. For a held F11 the first press toggles, and the repeats, the
      // override and the release are taken but do nothing.
      const bool act = event->type() == QEvent::KeyPress &&
                       (!key->isAutoRepeat() || repeats);
      // The override is accepted so that no shortcut takes the press away.
      if (TakeKey(key->key(), key->modifiers(), act)) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // Only Ctrl, with the keypad bit ignored, turns the wheel into zoom; any other wheel event
      // goes to the game.
      if ((wheel->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        break;
      // Small deltas add up until they make a step: three turns of 50 make 150, one step in, with
      // 30 left over. Every Ctrl+wheel event is taken, even one that makes no step yet.
      wheel_delta_ += wheel->angleDelta().y();
      while (std::abs(wheel_delta_) >= kWheelStep) {
        Zoom(wheel_delta_ > 0 ? 1 : -1);
        // Subtracting toward zero keeps the leftover's sign: -250 gives two steps out and leaves
        // -10.
        wheel_delta_ -= wheel_delta_ > 0 ? kWheelStep : -kWheelStep;
      }
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void AttachGameControls(FrameWindow* window, BrowserPage* page) {
  // A second call for the same window finds the existing controls and adds no second band.
  if (!window || !window->widget() || !page || GameIdOf(window) == 0 ||
      GameControlsOf(window))
    return;
  // The window was given the band's room when it was placed.
  new GameControls(window, page);
  // Lays the browsers out again so that the view sits under the band, then fits the zoom.
  WindowRegistry::Get().LayoutBrowsers(window);
  FitGameView(window);
}

void FitGameView(FrameWindow* window) {
  GameControls* controls = GameControlsOf(window);
  // Asked 1000x600 on a widget 800x628 gives across 0.8 and down (628-28)/600 = 1.0, so the fit is
  // 0.8. An empty asked size leaves the fit as it is.
  if (!controls || window->asked().isEmpty()) return;
  const QWidget* widget = window->widget();
  const double across =
      static_cast<double>(widget->width()) / window->asked().width();
  const double down = static_cast<double>(widget->height() - kGameBandHeight) /
                      window->asked().height();
  controls->SetFitZoom(std::min({1.0, across, down}));
}

GameControls* GameControlsOf(const FrameWindow* window) {
  if (!window || !window->widget()) return nullptr;
  // Only direct children are searched, which is where the constructor puts the band.
  return window->widget()->findChild<GameControls*>(QString(),
                                                    Qt::FindDirectChildrenOnly);
}

}  // namespace box
