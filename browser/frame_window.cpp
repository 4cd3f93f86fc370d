// SPDX-License-Identifier: MIT
#include "browser/frame_window.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

#include "browser/browser_page.h"
#include "browser/desktop_windows.h"
#include "browser/window_registry.h"

namespace box {
namespace {

constexpr int kEdgeBand = 6;      // the resize band along each edge, inside
constexpr int kCornerReach = 16;  // how far from a corner a band resizes both

Qt::CursorShape CursorFor(Qt::Edges edges) {
  if (edges == (Qt::LeftEdge | Qt::TopEdge) ||
      edges == (Qt::RightEdge | Qt::BottomEdge))
    return Qt::SizeFDiagCursor;
  if (edges == (Qt::RightEdge | Qt::TopEdge) ||
      edges == (Qt::LeftEdge | Qt::BottomEdge))
    return Qt::SizeBDiagCursor;
  if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}

// The band along one edge of a frameless window: it shows the resize
// cursor and a press on it starts the window manager's resize. Near a corner
// it resizes both edges that meet there.
class EdgeGrip : public QWidget {
 public:
  EdgeGrip(QWidget* frame, Qt::Edge edge) : QWidget(frame), edge_(edge) {
    setMouseTracking(true);
    setCursor(CursorFor(edge_));
  }

  void Place() {
    const QWidget* frame = parentWidget();
    const int w = frame->width(), h = frame->height();
    switch (edge_) {
      case Qt::LeftEdge:
        setGeometry(0, 0, kEdgeBand, h);
        break;
      case Qt::RightEdge:
        setGeometry(w - kEdgeBand, 0, kEdgeBand, h);
        break;
      case Qt::TopEdge:
        setGeometry(0, 0, w, kEdgeBand);
        break;
      case Qt::BottomEdge:
        setGeometry(0, h - kEdgeBand, w, kEdgeBand);
        break;
    }
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    setCursor(CursorFor(EdgesAt(event->position().toPoint())));
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    QWindow* handle = window()->windowHandle();
    if (handle) handle->startSystemResize(EdgesAt(event->position().toPoint()));
  }

 private:
  // The edges a press at p (grip pixels) resizes.
  Qt::Edges EdgesAt(const QPoint& p) const {
    Qt::Edges edges = edge_;
    const bool across = edge_ == Qt::TopEdge || edge_ == Qt::BottomEdge;
    const int along = across ? p.x() : p.y();
    const int length = across ? width() : height();
    if (along < kCornerReach)
      edges |= across ? Qt::LeftEdge : Qt::TopEdge;
    else if (along >= length - kCornerReach)
      edges |= across ? Qt::RightEdge : Qt::BottomEdge;
    return edges;
  }

  const Qt::Edge edge_;
};

}  // namespace

const RoleTraits& TraitsOf(WindowRole role) {
  static const RoleTraits kLogin{.reloads_itself = true, .keeps_place = true};
  static const RoleTraits kLobby{
      .reloads_itself = true, .lobby_pages = true, .keeps_place = true};
  static const RoleTraits kSettings{.keeps_place = true};
  static const RoleTraits kGame{.plays_flash = true,
                                .game_band = true,
                                .address_band = true,
                                .keeps_place = true};
  static const RoleTraits kWeb{.web_only = true, .address_band = true};
  static const RoleTraits kNone{};
  switch (role) {
    case WindowRole::kLogin:
      return kLogin;
    case WindowRole::kLobby:
      return kLobby;
    case WindowRole::kSettings:
      return kSettings;
    case WindowRole::kGame:
      return kGame;
    case WindowRole::kWeb:
      return kWeb;
    case WindowRole::kAltAdd:
    case WindowRole::kGameSite:
      break;
  }
  return kNone;
}

BrowserPage* FrameWindow::BrowserOf(int32_t alt) const {
  auto it = browsers_.find(alt);
  return it == browsers_.end() ? nullptr : it->second;
}

bool InDragArea(const FrameWindow* window, int x, int y) {
  if (!window || !window->frameless()) return false;
  for (const DragRect& r : window->drag_rects_) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
      return true;
  }
  if (!window->drag_rects_.empty() || window->caption_height_ <= 0)
    return false;
  int client_width = window->widget_ ? window->widget_->width() : 0;
  return y < window->caption_height_ && x < client_width - 150;
}

FrameWidget::FrameWidget(FrameWindow* record) : record_(record) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  if (record_ && record_->frameless()) {
    for (Qt::Edge edge :
         {Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::BottomEdge})
      grips_.push_back(new EdgeGrip(this, edge));
  }
}

void FrameWidget::PlaceGrips() {
  const bool shown = !isMaximized() && !isFullScreen();
  for (QWidget* grip : grips_) {
    static_cast<EdgeGrip*>(grip)->Place();
    grip->setVisible(shown);
    if (shown) grip->raise();
  }
}

void FrameWidget::WatchForDrag(QWidget* view) {
  view->installEventFilter(this);
  for (QObject* child : view->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) WatchForDrag(w);
  }
}

void FrameWidget::closeEvent(QCloseEvent* event) {
  // The user's close (title-bar button, Alt+F4, the task bar): the whole
  // window closes through its browsers, so the widget itself stays for now.
  if (record_) {
    event->ignore();
    WindowRegistry::Get().CloseByPlayer(record_);
    return;
  }
  event->accept();
}

void FrameWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (record_) WindowRegistry::Get().LayoutBrowsers(record_);
}

std::optional<QMargins> FrameWidget::KnownFrame() const {
  if (!isVisible() || !windowHandle()) return std::nullopt;
  const QMargins m = windowHandle()->frameMargins();
  if (m.isNull() || m.left() < 0 || m.top() < 0 || m.right() < 0 ||
      m.bottom() < 0)
    return std::nullopt;
  return m;
}

void FrameWidget::CheckFrameOnce() {
  if (frame_checked_ || !record_ || record_->frameless() || !KnownFrame())
    return;
  frame_checked_ = true;
  // Not from inside the event that told: it may be a paint.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (record_) WindowRegistry::Get().KeepOnScreen(record_);
      },
      Qt::QueuedConnection);
}

void FrameWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (record_ && event->type() == QEvent::WindowStateChange) {
    record_->maximized_ = isMaximized();
    WindowRegistry::Get().LayoutBrowsers(record_);
  }
}

bool FrameWidget::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The window manager's frame becomes known at some point after the window
  // is shown; whichever of these comes first after that checks it.
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ActivationChange:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
      CheckFrameOnce();
      break;
    default:
      break;
  }
  return handled;
}

void FrameWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (record_ && record_->browser() && record_->browser()->view())
    record_->browser()->view()->setFocus();
}

bool FrameWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle()) {
    if (event->type() == QEvent::Expose) CheckFrameOnce();
    return false;
  }
  switch (event->type()) {
    case QEvent::ChildAdded: {
      // The view builds its render widget lazily; watch that one too.
      auto* child = static_cast<QChildEvent*>(event)->child();
      if (auto* w = qobject_cast<QWidget*>(child)) WatchForDrag(w);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto* source = qobject_cast<QWidget*>(watched);
      // A popup the view opens (a menu) is a window of its own: its presses
      // are not on this window's drag band.
      if (!record_ || mouse->button() != Qt::LeftButton || !source ||
          source->isWindow() || !isAncestorOf(source))
        break;
      // From the widget's own coordinates, which stay right even where the
      // window's idea of its place on the screen is out of date.
      const QPoint p = source->mapTo(this, mouse->position().toPoint());
      if (!rect().contains(p) || !InDragArea(record_, p.x(), p.y())) break;
      if (event->type() == QEvent::MouseButtonDblClick) {
        drag_from_.reset();
        WindowRegistry::Get().ToggleMaximize(record_);
      } else {
        // The move starts once the pointer travels: a system move begun on
        // the press would hand the pointer to the window manager, which then
        // swallows the second click of a double click.
        drag_from_ = mouse->globalPosition().toPoint();
      }
      return true;  // a press on the drag band is the window's, not the page's
    }
    case QEvent::MouseMove: {
      if (!drag_from_) break;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!(mouse->buttons() & Qt::LeftButton)) {
        drag_from_.reset();
        break;
      }
      const QPoint moved = mouse->globalPosition().toPoint() - *drag_from_;
      if (moved.manhattanLength() < QApplication::startDragDistance())
        return true;
      drag_from_.reset();
      if (QWindow* handle = windowHandle()) {
        // The toolkit builds the window manager's move from where it
        // believes the window is; a window just placed may not have told it
        // yet, and the window would jump by its own place on the screen.
        const std::optional<QPoint> real = DesktopClientOrigin(handle);
        if (real && *real != handle->position()) handle->setPosition(*real);
        handle->startSystemMove();
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!drag_from_) break;
      drag_from_.reset();
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace box
