// SPDX-License-Identifier: MIT
#include "browser/screenshot.h"

#include <QBuffer>
#include <QByteArray>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include "base/run_log.h"
#include "browser/browser_page.h"
#include "browser/frame_window.h"
#include "browser/game_controls.h"
#include "platform/files.h"
#include "platform/open_url.h"
#include "state/alt_store.h"
#include "state/site_config.h"

namespace box {
namespace {

// How long the toast stays, unless the pointer rests on it.
constexpr int kToastMs = 15000;
// Bounds of the name pieces, in characters.
constexpr size_t kSiteChars = 40;
constexpr size_t kGameChars = 40;
constexpr size_t kAccountChars = 32;

// C0 controls, DEL, C1 controls, the replacement character, line and paragraph separators, and the
// characters Windows refuses in file names all become underscores.
bool RefusedInNames(char32_t c) {
  return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0xfffd ||
         c == 0x2028 || c == 0x2029 ||
         std::u32string_view(U"/\\:*?\"<>|").find(c) !=
             std::u32string_view::npos;
}

// The toast over a game window's game: where the picture went, and a button
// that shows the folder. A window of its own above the game window (so the
// page under it keeps its input), gone with the game window or after a
// while.
class ShotToast : public QFrame {
 public:
  // With the game window as parent and the ToolTip flag, the toast is a separate window above the
  // game window that goes when it goes. Refusing focus and showing without activation keep the
  // keyboard with the game.
  ShotToast(QWidget* game_window, const QString& text,
            const std::filesystem::path& folder)
      : QFrame(game_window, Qt::ToolTip | Qt::FramelessWindowHint |
                                Qt::WindowDoesNotAcceptFocus) {
    // The toast deletes itself on close, which turns the QPointer in OpenToast null.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(text);  // what a screen reader (and the X server) tells
    setObjectName(QStringLiteral("shot-toast"));
    setStyleSheet(QStringLiteral(
        "#shot-toast{background:#2b2f3a;border:1px solid #555;}"
        "QLabel{color:white;} QToolButton{color:white;padding:2px 8px;}"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 8, 6);
    auto* label = new QLabel(text, this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    // An empty folder, as the failure toast passes, means no button is added.
    if (!folder.empty()) {
      auto* open = new QToolButton(this);
      open->setText(QStringLiteral("打开文件夹"));
      row->addWidget(open);
      // A click logs, asks the platform to open the folder and closes the toast without waiting;
      // the later answer only logs when no file manager opened the folder.
      connect(open, &QToolButton::clicked, this, [this, folder] {
        LogLine("[shot] open folder " + folder.string());
        platform::OpenFolderExternally(folder, [folder](bool opened) {
          if (!opened) LogLine("[shot] no file manager for " + folder.string());
        });
        close();
      });
    }
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QWidget::close);
    // The toast is sized to its content, narrowed to the game's width less 16 but kept at least
    // 120 wide, then centred and set 12 px above the game's bottom edge.
    adjustSize();
    const QRect game = game_window->geometry();
    const int width = std::min(sizeHint().width(), game.width() - 16);
    resize(std::max(width, 120), sizeHint().height());
    // For example, a game at x 0 and 1000 wide with a 400-wide toast puts the toast at x 300.
    move(game.x() + (game.width() - this->width()) / 2,
         game.bottom() - height() - 12);
    show();
    raise();
    // While the pointer rests on the toast the timer is stopped; on leaving it starts over with
    // the full time.
    timer_.start(kToastMs);
  }

 protected:
  void enterEvent(QEnterEvent*) override { timer_.stop(); }
  void leaveEvent(QEvent*) override { timer_.start(kToastMs); }

 private:
  QTimer timer_;
};

QPointer<ShotToast>& OpenToast() {
  static QPointer<ShotToast> toast;
  return toast;
}

void ShowToast(QWidget* game_window, const QString& text,
               const std::filesystem::path& folder) {
  // Only one toast is shown at a time: the previous one closes, and so deletes itself, before the
  // new one is made.
  if (OpenToast()) OpenToast()->close();
  OpenToast() = new ShotToast(game_window, text, folder);
}

std::string AccountName(int32_t alt) {
  // Alt 0 takes its name from the main session. An alt that is not found gives an empty name,
  // which SafeNamePart replaces with its fallback.
  if (alt == 0) return g_main_session.username;
  const AltAccount* account = FindAlt(alt);
  return account ? account->user : std::string();
}

}  // namespace

std::string SafeNamePart(std::string_view text, size_t max_chars,
                         std::string_view fallback) {
  // The text is decoded to code points, so the bound counts characters, not UTF-8 bytes.
  const std::u32string in =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
          .toStdU32String();
  std::u32string out;
  for (char32_t c : in) {
    // The bound counts characters kept before trimming, so the result may be shorter than
    // max_chars.
    if (out.size() >= max_chars) break;
    if (RefusedInNames(c)) c = U'_';
    // A run of dots collapses to one, so "a...b" gives "a.b".
    if (c == U'.' && !out.empty() && out.back() == U'.') continue;
    out.push_back(c);
  }
  const auto trimmed = [](char32_t c) {
    return c == U'.' || c == U' ' || c == U'\u3000';
  };
  while (!out.empty() && trimmed(out.back())) out.pop_back();
  // Dots, spaces and ideographic spaces are cut from both ends, so "  .x. " gives "x". A name made
  // only of those characters falls back.
  size_t start = 0;
  while (start < out.size() && trimmed(out[start])) ++start;
  out.erase(0, start);
  if (out.empty()) return std::string(fallback);
  return QString::fromStdU32String(out).toStdString();
}

std::filesystem::path PicturesFolder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // Qt's pictures location is used when it is known, otherwise $HOME/Pictures.
  if (!folder.isEmpty()) return folder.toStdString();
  return std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) /
         "Pictures";
}

std::filesystem::path ScreenshotPath(const std::filesystem::path& pictures,
                                     std::string_view site,
                                     std::string_view game,
                                     std::string_view account,
                                     const QDateTime& when) {
  // The stamp is precise to the second, so two shots in the same second get the same name;
  // TakeGameScreenshot then numbers the later one.
  const std::string stamp =
      when.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  // There is one folder per site, and the file is named game_account_stamp.png. Each piece goes
  // through SafeNamePart with its own bound and fallback.
  return pictures / SafeNamePart(site, kSiteChars, "游戏截图") /
         (SafeNamePart(game, kGameChars, "游戏") + "_" +
          SafeNamePart(account, kAccountChars, "账号") + "_" + stamp + ".png");
}

void TakeGameScreenshot(FrameWindow* window) {
  // Only game windows, those with a positive game id, that have a widget are captured.
  if (GameIdOf(window) <= 0 || !window->widget()) return;
  BrowserPage* page = window->browser();
  QWidget* view = page ? page->view() : nullptr;
  if (!view) return;
  // grab renders the view's current contents into a pixmap.
  const QImage image = view->grab().toImage();
  const std::filesystem::path wanted = ScreenshotPath(
      PicturesFolder(), g_site.site.empty() ? g_site.code : g_site.site,
      window->title(), AccountName(window->alt_id()),
      QDateTime::currentDateTime());
  const std::filesystem::path folder = wanted.parent_path();
  std::filesystem::path path = wanted;
  // When the name exists, suffixes -2 through -99 are tried in turn, and the loop stops at the
  // first free name or at -99.
  for (int n = 2; FileExists(path) && n < 100; ++n) {
    path = folder / (wanted.stem().string() + "-" + std::to_string(n) + ".png");
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The picture is encoded in memory first, so a failed encoding creates neither the folder nor
  // the file.
  const bool encoded = !image.isNull() && image.save(&buffer, "PNG");
  // The steps run in order: encoding, then the folder, then the write. Any failure logs the path
  // and shows a toast without a folder button.
  if (!encoded || !CreateFolderChain(folder) ||
      !WriteFileBytes(
          path,
          std::string_view(png.constData(), static_cast<size_t>(png.size())))) {
    LogLine("[shot] failed " + path.string());
    ShowToast(window->widget(), QStringLiteral("截图保存失败"), {});
    return;
  }
  LogLine("[shot] saved " + path.string() + " " +
          std::to_string(image.width()) + "x" + std::to_string(image.height()));
  // The success toast carries the folder, so its button opens the place where the picture was
  // saved.
  ShowToast(window->widget(),
            QStringLiteral("截图已保存到 ") + QString::fromStdString(path),
            folder);
}

}  // namespace box
