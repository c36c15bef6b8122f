// Screen geometry shared by the form and the dialogs (inside the form layer only).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <algorithm>

namespace platform::detail {

// Where a rectangle of `size` at `at` lands when moved the least so that it lies inside
// `area` (its top-left corner kept in `area` when it is larger).
inline QPoint keptInside(const QRect& area, QPoint at, const QSize& size) {
  return QPoint(std::max(std::min(at.x(), area.right() + 1 - size.width()), area.left()),
                std::max(std::min(at.y(), area.bottom() + 1 - size.height()), area.top()));
}

}  // namespace platform::detail
