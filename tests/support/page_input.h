// SPDX-License-Identifier: MIT
// A page of the box driven by a test. Input as a player gives it: mouse
// clicks at an element's centre, typed text and keys, all sent as Qt input
// events to the view's focus proxy and so through the engine's own input
// path; there, script only reads where things are, it never sets a value or
// calls the bridge. Apart from that, ScriptClick clicks from script, and
// PageShows reads the text a page shows. Main thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWebEnginePage;

namespace box {
class BrowserPage;
class FrameWindow;
}  // namespace box

namespace box::test {

// Waits until the first element matching selector is shown inside the
// view, then clicks its centre with the mouse. False when it never showed.
bool ClickOn(BrowserPage* page, const QString& selector);
// Calls click() on the first element matching selector from script: no
// input event, no focus, no user gesture. False when there is none.
bool ScriptClick(QWebEnginePage* page, const QString& selector);
// Waits until the page's text shows `text` (any characters).
bool PageShows(QWebEnginePage* page, const QString& text);
// Clicks at a point of the view (view coordinates).
void ClickAt(BrowserPage* page, QPoint at);
// Resizes the window as a player dragging its edge would, and waits until
// its page has drawn at the new size: input given earlier can be lost.
bool ResizeAndDraw(FrameWindow* window, BrowserPage* page, int width,
                   int height);
// Turns the mouse wheel at a point of the view by `steps` notches, down
// when positive.
void WheelAt(BrowserPage* page, QPoint at, int steps);
// Clicks the field, selects what it holds and types text over it (ASCII).
bool TypeInto(BrowserPage* page, const QString& selector, const QString& text);
// Types at the page's keyboard focus (ASCII).
void TypeText(BrowserPage* page, const QString& text);
void PressKey(BrowserPage* page, Qt::Key key,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A key pressed on the keyboard: it goes to whatever widget holds the
// application's keyboard focus. False when none does.
bool PressKeyAtFocus(Qt::Key key);

// A picture of the page's whole window at its own size, saved for looking
// at as build/player-shots/<name>.png; false when it could not be saved.
bool SaveShot(BrowserPage* page, const QString& name);

}  // namespace box::test
