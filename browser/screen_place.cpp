// SPDX-License-Identifier: MIT
#include "browser/screen_place.h"

#include <algorithm>

namespace box {
namespace {

// The start of a span of `length` at `start`, moved into [low, low + room).
int KeepInside(int start, int length, int low, int room) {
  // This needs length to be no more than room, or the upper bound would fall below low; FitInto
  // cuts the length first. For example, start 1900, length 400, low 0 and room 1920 give 1520.
  return std::clamp(start, low, low + room - length);
}

}  // namespace

QRect FitInto(const QRect& wanted, const QRect& area) {
  // An empty area sets no limit, so the wanted frame comes back unchanged.
  if (area.isEmpty()) return wanted;
  // Each side is at least 1 and at most the area's side; a 3000-wide frame in a 1920-wide area
  // becomes 1920 wide.
  const int width = std::clamp(wanted.width(), 1, area.width());
  const int height = std::clamp(wanted.height(), 1, area.height());
  return QRect(KeepInside(wanted.x(), width, area.x(), area.width()),
               KeepInside(wanted.y(), height, area.y(), area.height()), width,
               height);
}

QRect FitOntoScreens(const QRect& wanted, const std::vector<QRect>& areas,
                     const QRect& fallback) {
  const QRect* best = nullptr;
  long long best_overlap = 0;
  for (const QRect& area : areas) {
    const QRect common = wanted.intersected(area);
    // The product is taken in long long so that two large sides cannot overflow int.
    const long long overlap =
        common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    // The comparison is strictly greater, so on a tie the earlier area wins, and a frame that
    // overlaps no area leaves best null.
    if (overlap > best_overlap) {
      best = &area;
      best_overlap = overlap;
    }
  }
  return FitInto(wanted, best ? *best : fallback);
}

QRect CentredIn(const QSize& size, const QRect& area) {
  // The halves use integer division. A size larger than the area gives a negative offset, which
  // FitInto cuts back to the area.
  return FitInto(QRect(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2,
                       size.width(), size.height()),
                 area);
}

QRect CascadeAfter(const QRect& last, const QSize& size, const QRect& area,
                   const QSize& minimum) {
  const QRect next(last.topLeft() + QPoint(kCascadeStep, kCascadeStep), size);
  // The step is taken only when fitting leaves it unchanged, that is, when it lies wholly inside
  // the area.
  if (FitInto(next, area) == next) return next;
  const QRect corner(area.topLeft(), size);
  // The corner is skipped when the last window already sat there, so the new window does not land
  // exactly on top of it.
  if (last.topLeft() != area.topLeft() && FitInto(corner, area) == corner)
    return corner;
  // The window fills the screen: one step on all the same, smaller.
  const QRect smaller = next.intersected(area);
  // For example, a last window at the corner with the area's own size gives a frame 32 px narrower
  // and shorter, one step in. It is kept only if it is not below the minimum.
  if (smaller.width() >= minimum.width() &&
      smaller.height() >= minimum.height())
    return smaller;
  return FitInto(corner, area);
}

QRect BesideOf(const QRect& anchor, const QSize& size, const QRect& area,
               int gap, int min_width) {
  // QRect::right() is the last column inside; the room ends past it.
  const int room_right =
      area.x() + area.width() - (anchor.x() + anchor.width()) - gap;
  const int room_left = anchor.x() - area.x() - gap;
  // The right side wins when the frame fits there, or when it fits on neither side and the right
  // has at least as much room as the left.
  const bool right = room_right >= size.width() ||
                     (room_left < size.width() && room_right >= room_left);
  const int room = right ? room_right : room_left;
  // The width never goes below min_width even when the room is smaller; FitInto then moves the
  // frame back inside the area.
  const int width = std::max(min_width, std::min(size.width(), room));
  const int x =
      right ? anchor.x() + anchor.width() + gap : anchor.x() - gap - width;
  return FitInto(QRect(x, anchor.y(), width, size.height()), area);
}

}  // namespace box
