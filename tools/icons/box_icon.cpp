// SPDX-License-Identifier: MIT
// box_icon OUT_FOLDER — draws the box's icon (the same picture as
// pages/assets/logo.svg: a rounded square in a blue-violet gradient with a
// white game pad) as PNG files of the hicolor icon theme's usual sizes:
// OUT_FOLDER/hicolor/<n>x<n>/apps/vemobox.png. Run at build time.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

namespace {

// The picture in the logo's 64 × 64 coordinates.
void Draw(QPainter& p) {
  QLinearGradient gradient(0, 0, 64, 64);
  gradient.setColorAt(0, QColor(0x2f, 0x6b, 0xff));
  gradient.setColorAt(1, QColor(0x7b, 0x5c, 0xff));
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 16, 16);

  // The pad: M14 27 c0-5 4-9 9-9 h18 c5 0 9 4 9 9 v9 c0 6-5 10-10 10
  // -3 0-5-2-7-4 h-2 c-2 2-4 4-7 4 -5 0-10-4-10-10 z
  QPainterPath pad(QPointF(14, 27));
  pad.cubicTo(14, 22, 18, 18, 23, 18);
  pad.lineTo(41, 18);
  pad.cubicTo(46, 18, 50, 22, 50, 27);
  pad.lineTo(50, 36);
  pad.cubicTo(50, 42, 45, 46, 40, 46);
  pad.cubicTo(37, 46, 35, 44, 33, 42);
  pad.lineTo(31, 42);
  pad.cubicTo(29, 44, 27, 46, 24, 46);
  pad.cubicTo(19, 46, 14, 42, 14, 36);
  pad.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(pad);

  QPen cross(QColor(0x2f, 0x6b, 0xff), 3, Qt::SolidLine, Qt::RoundCap);
  p.setPen(cross);
  p.drawLine(QPointF(22, 27), QPointF(22, 35));
  p.drawLine(QPointF(18, 31), QPointF(26, 31));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x7b, 0x5c, 0xff));
  p.drawEllipse(QPointF(40, 28.5), 2.6, 2.6);
  p.setBrush(QColor(0x2f, 0x6b, 0xff));
  p.drawEllipse(QPointF(44.5, 33.5), 2.6, 2.6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: box_icon OUT_FOLDER\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(size / 64.0, size / 64.0);
      Draw(p);
    }
    const QString folder =
        out + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
    if (!QDir().mkpath(folder) ||
        !image.save(folder + QStringLiteral("/vemobox.png"), "PNG")) {
      std::fprintf(stderr, "box_icon: cannot write %s\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
