// SPDX-License-Identifier: MIT
#include "browser/frame_window.h"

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
      QPoint p = mapFromGlobal(mouse->globalPosition().toPoint());
      if (!InDragArea(record_, p.x(), p.y())) break;
      if (event->type() == QEvent::MouseButtonDblClick) {
        WindowRegistry::Get().ToggleMaximize(record_);
      } else if (QWindow* handle = windowHandle()) {
        handle->startSystemMove();
      }
      return true;  // a press on the drag band is the window's, not the page's
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace box
