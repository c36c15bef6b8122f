// The form layer's geometry, the same on every window system: where a form's parts go
// and where a dialog opens beside it. Pixels; a rectangle's right and bottom are one past
// its last column and row.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::detail {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
  Size size() const { return {width, height}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Where a rectangle of `size` at (`left`, `top`) lands when moved the least so that it lies
// inside `area` (its top-left corner kept in `area` when it is larger).
inline Rect keptInside(const Rect& area, int left, int top, Size size) {
  return {std::max(std::min(left, area.right() - size.width), area.left),
          std::max(std::min(top, area.bottom() - size.height), area.top), size.width, size.height};
}

// The area of `a` that `b` covers.
inline std::int64_t overlap(const Rect& a, const Rect& b) {
  const int width = std::min(a.right(), b.right()) - std::max(a.left, b.left);
  const int height = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
  return width <= 0 || height <= 0 ? 0 : std::int64_t(width) * height;
}

// Where a dialog (frame included) goes so that it covers as little of `owner` (the owner
// window, frame included) as the screen's `area` allows: into the free strip right of the
// window, below it, left of it or above it (the first that covers least), `wanted` in
// size but shrunk to fit the strip, never below `least`, level with the window's top or
// left edge, and kept on the screen.
inline Rect placeBeside(const Rect& area, const Rect& owner, Size wanted, Size least) {
  const Rect strips[] = {{owner.right(), area.top, area.right() - owner.right(), area.height},
                         {area.left, owner.bottom(), area.width, area.bottom() - owner.bottom()},
                         {area.left, area.top, owner.left - area.left, area.height},
                         {area.left, area.top, area.width, owner.top - area.top}};
  Rect best;
  std::int64_t bestCover = -1;
  for (const Rect& strip : strips) {
    const Size size{std::clamp(strip.width, least.width, std::max(wanted.width, least.width)),
                    std::clamp(strip.height, least.height, std::max(wanted.height, least.height))};
    const Rect inStrip = keptInside(strip, owner.left, owner.top, size);
    const Rect place = keptInside(area, inStrip.left, inStrip.top, size);
    const std::int64_t cover = overlap(place, owner);
    if (bestCover < 0 || cover < bestCover) {
      best = place;
      bestCover = cover;
    }
  }
  return best;
}

// How a form shows a client area of `content` (the size as set): the view through which it
// is seen (at most the screen allows, at least the title and menu bar need) and whether
// scroll bars are needed, one bar possibly calling for the other.
struct FormLayout {
  Size view;  // the client area's part of the window, scroll bars included
  bool horizontalBar = false;
  bool verticalBar = false;
};

// `frame`: the frame's width and height around the window's inside; `area`: the screen's
// available area; `menuBar`: the menu bar's size (0 x 0 when it is hidden); `barExtent`:
// a scroll bar's thickness.
inline FormLayout layOutForm(Size content, Size frame, Size area, Size menuBar, int barExtent, int minimumOuterWidth) {
  const int leastWidth = std::max(minimumOuterWidth - frame.width, menuBar.width);
  const int mostWidth = std::max(area.width - frame.width, leastWidth);
  const int mostHeight = std::max(area.height - frame.height - menuBar.height, 0);
  FormLayout layout;
  layout.horizontalBar = content.width > mostWidth;
  layout.verticalBar = content.height > mostHeight - (layout.horizontalBar ? barExtent : 0);
  if (layout.verticalBar && !layout.horizontalBar) layout.horizontalBar = content.width + barExtent > mostWidth;
  layout.view.width = std::clamp(content.width + (layout.verticalBar ? barExtent : 0), leastWidth, mostWidth);
  layout.view.height = std::min(content.height + (layout.horizontalBar ? barExtent : 0), mostHeight);
  return layout;
}

}  // namespace platform::detail
