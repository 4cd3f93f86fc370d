// SPDX-License-Identifier: MIT
#include "browser/address_band.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWebEngineLoadingInfo>

#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "browser/window_registry.h"
#include "profile/url_origin.h"
#include "state/site_config.h"

namespace box {
namespace {

// The box's own pages and the stopped notice: no site of anyone's.
bool IsLocal(const QUrl& url) {
  return url.isEmpty() || url.isLocalFile() ||
         url.scheme() == QStringLiteral("data");
}

}  // namespace

// Hidden characters (controls, format marks, line and paragraph separators) are dropped, not
// replaced, and a surrogate pair counts as one character. Trimming happens after the cut, so a
// title that is blank, or hidden only, gives just `where`.
QString OriginTitle(const QString& where, const QString& page_title) {
  // One line, no direction marks or other invisible characters, and short
  // enough that `where` stays in sight.
  QString part;
  int chars = 0;
  bool cut = false;
  for (int i = 0; i < page_title.size(); ++i) {
    const bool pair = page_title[i].isHighSurrogate() &&
                      i + 1 < page_title.size() &&
                      page_title[i + 1].isLowSurrogate();
    const char32_t c =
        pair ? QChar::surrogateToUcs4(page_title[i], page_title[i + 1])
             : page_title[i].unicode();
    const QChar::Category category = QChar::category(c);
    const bool hidden = category == QChar::Other_Control ||
                        category == QChar::Other_Format ||
                        category == QChar::Separator_Line ||
                        category == QChar::Separator_Paragraph;
    if (!hidden) {
      // The test comes before appending, so the mark is added only when a 41st visible character
      // exists. Hidden characters after the 40th do not cause a cut.
      if (chars == kPageTitleChars) {
        cut = true;
        break;
      }
      part += page_title.mid(i, pair ? 2 : 1);
      ++chars;
    }
    if (pair) ++i;
  }
  part = part.trimmed();
  if (cut) part += QStringLiteral("\u2026");
  if (part.isEmpty()) return where;
  return where + QStringLiteral(" \u2014 ") + part;
}

bool IsPlatformOrigin(const QUrl& url) {
  // An empty base is skipped, so a site setting that has not been made matches nothing.
  for (const std::string& base : {g_site.api_base, g_site.site_url}) {
    if (!base.empty() && SameOrigin(url, QUrl(QString::fromStdString(base))))
      return true;
  }
  return false;
}

AddressBand::AddressBand(FrameWindow* window, BrowserPage* page)
    : frame_(window->widget()), page_(page), docked_(!GameControlsOf(window)) {
  setObjectName(QStringLiteral("address-band"));
  setTextInteractionFlags(Qt::NoTextInteraction);
  setFocusPolicy(Qt::NoFocus);
  if (docked_) {
    setParent(window->widget());
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "background:#fff3cd;color:#5c4400;padding:0 8px;font-weight:bold"));
    window->widget()->installEventFilter(this);
  } else {
    // The game band's row: the origin on its left, the buttons on its right.
    GameControls* controls = GameControlsOf(window);
    setParent(controls);
    setStyleSheet(QStringLiteral("color:#ffd166;font-weight:bold"));
    if (auto* row = qobject_cast<QBoxLayout*>(controls->layout()))
      row->insertWidget(0, this);
  }
  hide();
  connect(page, &QWebEnginePage::urlChanged, this, &AddressBand::Update);
  connect(page, &QWebEnginePage::titleChanged, this, &AddressBand::ShowTitle);
  connect(
      page, &QWebEnginePage::loadingChanged, this,
      [this](const QWebEngineLoadingInfo& info) {
        // An HTTP error page also counts as loaded, because a server answered. Network failures
        // and aborted loads do not count.
        const bool loaded =
            info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
            (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
             info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
        if (docked_ || served_ || !loaded) return;
        // Where the platform's game address led (its redirects
        // followed) is the game's own server.
        served_ = true;
        if (!IsPlatformOrigin(info.url()) && !IsLocal(info.url()))
          game_origin_ = UrlOrigin(info.url());
        Update();
      });
  Update();
}

QString AddressBand::Caption() const {
  FrameWindow* window = frame_ ? frame_->record() : nullptr;
  const QString own =
      window ? QString::fromStdString(window->title()) : QString();
  if (origin_.isEmpty() || !page_) return own;
  return OriginTitle(origin_, page_->title());
}

void AddressBand::Update() {
  if (!page_) return;
  const QUrl url = page_->url();
  QString shown;
  // A game window's first page is still on its way from the platform.
  const bool waiting = !docked_ && !served_;
  // An origin is shown only when it is outside the platform and is not the origin the game was
  // first served from. A game window that later goes somewhere else therefore shows that new
  // origin.
  if (!waiting && !IsLocal(url) && !IsPlatformOrigin(url) &&
      (game_origin_.isEmpty() || UrlOrigin(url) != game_origin_))
    shown = UrlOrigin(url);
  if (shown != origin_) {
    origin_ = shown;
    setText(origin_);
    setToolTip(origin_);
    setVisible(!origin_.isEmpty());
    FrameWindow* window = frame_ ? frame_->record() : nullptr;
    // A docked band reserves its height at the top of the window, or gives it back when hidden.
    // The browsers are then laid out again so the page does not sit beneath the band.
    if (docked_ && window) {
      window->SetTopBand(origin_.isEmpty() ? 0 : kAddressBandHeight);
      setGeometry(0, 0, frame_->width(), kAddressBandHeight);
      raise();
      WindowRegistry::Get().LayoutBrowsers(window);
    }
  }
  // Always called, since the caption depends on the origin as well as on the page title.
  ShowTitle();
}

void AddressBand::ShowTitle() {
  FrameWindow* window = frame_ ? frame_->record() : nullptr;
  if (!window) return;
  if (GameControls* controls = GameControlsOf(window)) {
    controls->ShowState();  // it adds the muted mark
  } else {
    frame_->setWindowTitle(Caption());
  }
}

bool AddressBand::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frame_ && event->type() == QEvent::Resize)
    setGeometry(0, 0, frame_->width(), kAddressBandHeight);
  return QLabel::eventFilter(watched, event);
}

void AttachAddressBand(FrameWindow* window, BrowserPage* page) {
  if (!window || !window->widget() || !page) return;
  if (!window->traits().address_band ||
      window->widget()->findChild<AddressBand*>())
    return;
  // In a window with a game band the address shows inside it, once that
  // band exists (only where the game is known).
  if (window->traits().game_band && !GameControlsOf(window)) return;
  new AddressBand(window, page);
}

QString WindowCaption(const FrameWindow* window) {
  if (!window || !window->widget()) return {};
  // With no band, for example in a window type without one, the window's own title is used.
  if (const auto* band = window->widget()->findChild<AddressBand*>())
    return band->Caption();
  return QString::fromStdString(window->title());
}

}  // namespace box
