// SPDX-License-Identifier: MIT
#include "tests/support/page_input.h"

#include <cstdlib>

#include <QApplication>
#include <QPoint>
#include <QPointer>
#include <QTest>
#include <QVariantList>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWidget>

#include "base/json_text.h"
#include "browser/browser_page.h"
#include "browser/window_registry.h"
#include "tests/support/engine_support.h"

namespace box::test {
namespace {

// How long a script in the page may take to answer, and the longest wait
// for what a page shows.
constexpr int kScriptAnswerMs = 60000;
// This is the default overall limit for WaitForJs.
constexpr int kShowsMs = 90000;

QVariant Eval(QWebEnginePage* page, const QString& script) {
  return EvalInPage(page, script, kScriptAnswerMs);
}

bool WaitForJs(QWebEnginePage* page, const QString& expression,
               int timeout_ms = kShowsMs) {
  // Each evaluation may take up to kScriptAnswerMs, inside the overall timeout_ms.
  return WaitForScript(page, expression, timeout_ms, kScriptAnswerMs);
}

// Text as a script string literal.
QString Quoted(const QString& text) {
  return QString::fromStdString(JsonQuoteForScript(text.toStdString()));
}

// The widget that takes the view's input events.
QWidget* InputTarget(BrowserPage* page) {
  QWebEngineView* view = page ? page->view() : nullptr;
  if (!view) return nullptr;
  // Keyboard and mouse events are sent to the focus proxy when the view has one, otherwise to the
  // view itself.
  return view->focusProxy() ? view->focusProxy() : view;
}

// The centre of the first visible element matching selector, in view
// coordinates, when it lies inside the view.
bool CentreOf(BrowserPage* page, const QString& selector, QPoint* at) {
  // The script returns null unless the element is at least 1x1, its centre lies in the viewport,
  // and elementFromPoint there hits the element or one of its descendants, so it is not covered; a
  // 100x40 box at left 10, top 20 gives [60,40].
  const QVariant found = Eval(
      page, "(function(){var e=document.querySelector(" + Quoted(selector) +
                ");if(!e)return null;var r=e.getBoundingClientRect();"
                "if(r.width<1||r.height<1)return null;"
                "var x=r.left+r.width/2,y=r.top+r.height/2;"
                "if(x<0||y<0||x>=innerWidth||y>=innerHeight)return null;"
                "var t=document.elementFromPoint(x,y);"
                "if(!t||(t!==e&&!e.contains(t)))return null;"
                "return [Math.floor(x),Math.floor(y)];})()");
  const QVariantList xy = found.toList();
  // Null, or anything else that is not a two-item list, leaves `*at` untouched.
  if (xy.size() != 2) return false;
  *at = QPoint(xy[0].toInt(), xy[1].toInt());
  return true;
}

}  // namespace

bool ClickOn(BrowserPage* page, const QString& selector) {
  // The page may close while the test waits (a click can end its window).
  QPointer<BrowserPage> alive(page);
  QPoint at;
  // The script runs again on each poll, so an element that is still loading or moving is found
  // once it settles, for up to 30 s.
  if (!WaitUntil([&] { return alive && CentreOf(alive, selector, &at); },
                 std::chrono::seconds(30)))
    return false;
  QPointer<QWidget> target(InputTarget(alive));
  if (!target) return false;
  // Moving the pointer first gives the page hover and the pointer position before the press; the
  // event processing this causes can close the window, hence the second check.
  QTest::mouseMove(target, at);
  if (!target) return false;
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
  return true;
}

bool ScriptClick(QWebEnginePage* page, const QString& selector) {
  return Eval(page, "(function(){var e=document.querySelector(" +
                        Quoted(selector) +
                        ");if(!e)return false;e.click();return true;})()")
      .toBool();
}

bool PageShows(QWebEnginePage* page, const QString& text) {
  return WaitForJs(
      page, "document.body.innerText.indexOf(" + Quoted(text) + ") >= 0");
}

void ClickAt(BrowserPage* page, QPoint at) {
  QPointer<QWidget> target(InputTarget(page));
  if (!target) return;
  QTest::mouseMove(target, at);
  if (!target) return;
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
}

bool ResizeAndDraw(FrameWindow* window, BrowserPage* page, int width,
                   int height) {
  WindowRegistry::Get().Resize(window, width, height);
  // The window is resized through the registry, then the page must report exactly the new viewport
  // size and draw two frames.
  return WaitForJs(page, QString("innerWidth === %1 && innerHeight === %2")
                             .arg(width)
                             .arg(height)) &&
         WaitForTwoFrames(page);
}

void WheelAt(BrowserPage* page, QPoint at, int steps) {
  QPointer<QWidget> target(InputTarget(page));
  if (!target) return;
  QTest::mouseMove(target, at);  // the wheel turns where the pointer is
  // `target` is checked on every step because an event can end the window. With steps = -2, for
  // example, two events of +120 (up) are sent.
  for (int i = 0; target && i < std::abs(steps); ++i) {
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(),
                      QPoint(0, steps > 0 ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event at once, without going through the event queue.
    QApplication::sendEvent(target, &event);
  }
}

bool TypeInto(BrowserPage* page, const QString& selector, const QString& text) {
  if (!ClickOn(page, selector)) return false;
  // The click has landed once the field holds the focus.
  const QString focused = "document.activeElement===document.querySelector(" +
                          Quoted(selector) + ")";
  if (!WaitForJs(page, focused, 30000)) return false;
  // Ctrl+A selects the field's contents, so the typed text replaces them.
  PressKey(page, Qt::Key_A, Qt::ControlModifier);  // replaces what it held
  TypeText(page, text);
  return true;
}

void TypeText(BrowserPage* page, const QString& text) {
  if (QWidget* target = InputTarget(page)) QTest::keyClicks(target, text);
}

void PressKey(BrowserPage* page, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if (QWidget* target = InputTarget(page))
    QTest::keyClick(target, key, modifiers);
}

bool PressKeyAtFocus(Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  QTest::keyClick(focus, key);
  return true;
}

bool SaveShot(BrowserPage* page, const QString& name) {
  QWebEngineView* view = page ? page->view() : nullptr;
  // The window grabbed is the view's top-level window.
  return view && SaveShot(page, view->window(), name);
}

}  // namespace box::test
