// SPDX-License-Identifier: MIT
// Where a window's content comes from, shown where the page cannot draw:
// in the window's title and in a band above the page. Popups always show
// it; the box's web and game windows once their page has left the
// platform's origins. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace box {

class BrowserPage;
class FrameWidget;
class FrameWindow;

// The characters of a page's own title that a window title shows.
inline constexpr int kPageTitleChars = 40;
// The height of the address band of a web window, in pixels.
inline constexpr int kAddressBandHeight = 24;

// A window title that says where its content comes from: `where` first,
// then the page's own title on one line, cut to kPageTitleChars.
QString OriginTitle(const QString& where, const QString& page_title);

// Whether url is of the platform's own origins: the API base's or the
// site's (scheme, host and port).
bool IsPlatformOrigin(const QUrl& url);

// The band of a web or game window: hidden while its page is the
// platform's (for a game window also the origin its game page was first
// served from), otherwise showing the page's origin. A web window's band
// lies above its page; a game window's sits in the game band.
class AddressBand : public QLabel {
  Q_OBJECT

 public:
  AddressBand(FrameWindow* window, BrowserPage* page);

  // The origin shown: the page's when it is outside the platform, else
  // empty.
  const QString& origin() const { return origin_; }
  // The title the window shows: its own, or the page's origin and title.
  QString Caption() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Update();
  void ShowTitle();

  QPointer<FrameWidget> frame_;
  QPointer<BrowserPage> page_;
  const bool docked_;    // a band of its own above the page (web windows)
  bool served_ = false;  // a game window's first page has loaded
  QString game_origin_;  // the origin it was served from
  QString origin_;
};

// Gives a web ("web:") or game ("game:") window its address band, once its
// browser exists (for a game window after its controls); nothing for other
// windows.
void AttachAddressBand(FrameWindow* window, BrowserPage* page);
// The title a window shows, its muted mark aside: the band's caption, or
// the window's own title.
QString WindowCaption(const FrameWindow* window);

}  // namespace box
