// SPDX-License-Identifier: MIT
#include "browser/frame_window.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

#include "browser/browser_host.h"
#include "browser/window_registry.h"

namespace box {

bool InDragArea(const FrameWindow* window, int x, int y) {
  if (!window || !window->frameless) return false;
  for (const DragRect& r : window->drag_rects) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
      return true;
  }
  if (!window->drag_rects.empty() || window->caption_height <= 0) return false;
  int client_width = window->widget ? window->widget->width() : 0;
  return y < window->caption_height && x < client_width - 150;
}

FrameWidget::FrameWidget(FrameWindow* record) : record_(record) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void FrameWidget::WatchForDrag(QWidget* view) {
  view->installEventFilter(this);
  for (QObject* child : view->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) WatchForDrag(w);
  }
}

void FrameWidget::closeEvent(QCloseEvent* event) {
  // The user's close (title-bar button, window manager): the whole window
  // closes through its browsers, so the widget itself stays for now.
  if (record_) {
    event->ignore();
    WindowRegistry::Get().Close(record_);
    return;
  }
  event->accept();
}

void FrameWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (record_) WindowRegistry::Get().LayoutBrowsers(record_);
}

void FrameWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (record_ && event->type() == QEvent::WindowStateChange) {
    record_->maximized = isMaximized();
    WindowRegistry::Get().LayoutBrowsers(record_);
  }
}

void FrameWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (record_ && record_->browser && record_->browser->view())
    record_->browser->view()->setFocus();
}

Qt::Edges FrameWidget::ResizeEdgesAt(const QPoint& p) const {
  Qt::Edges edges;
  if (!record_ || !record_->frameless || isMaximized() || isFullScreen())
    return edges;
  constexpr int kBorder = 6;  // the edge hit area, inside the window
  if (p.x() < kBorder) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kBorder) edges |= Qt::RightEdge;
  if (p.y() < kBorder) edges |= Qt::TopEdge;
  if (p.y() >= height() - kBorder) edges |= Qt::BottomEdge;
  return edges;
}

bool FrameWidget::eventFilter(QObject* watched, QEvent* event) {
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
      if (!record_ || mouse->button() != Qt::LeftButton) break;
      const QPoint p = mapFromGlobal(mouse->globalPosition().toPoint());
      if (event->type() == QEvent::MouseButtonPress) {
        const Qt::Edges edges = ResizeEdgesAt(p);
        QWindow* handle = windowHandle();
        if (edges && handle && handle->startSystemResize(edges)) return true;
      }
      if (!InDragArea(record_, p.x(), p.y())) break;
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
      if (QWindow* handle = windowHandle()) handle->startSystemMove();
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
