// The form layer's geometry, the same on every window system: where a form's parts go
// and where a dialog opens beside it. Pixels; a rectangle's right and bottom are one past
// its last column and row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace platform::layout {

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

// Where a window and a dialog open beside it stand, both frames included.
struct Arrangement {
  Rect owner;
  Rect dialog;
};

namespace arrangement {
inline int distance(const Rect& a, const Rect& b) { return std::abs(a.left - b.left) + std::abs(a.top - b.top); }

// Where the owner, of `size` and wanted at `wanted`'s corner, can stand beside `dialog`
// without covering it: in the free strip right of, below, left of or above the dialog
// that holds it and moves it least; `none` (width 0) when no strip holds it.
inline Rect ownerBeside(const Rect& area, const Rect& wanted, Size size, const Rect& dialog) {
  const Rect strips[] = {{dialog.right(), area.top, area.right() - dialog.right(), area.height},
                         {area.left, dialog.bottom(), area.width, area.bottom() - dialog.bottom()},
                         {area.left, area.top, dialog.left - area.left, area.height},
                         {area.left, area.top, area.width, dialog.top - area.top}};
  Rect best;
  for (const Rect& strip : strips) {
    if (strip.width < size.width || strip.height < size.height) continue;
    const Rect place = keptInside(strip, wanted.left, wanted.top, size);
    if (best.width == 0 || distance(place, wanted) < distance(best, wanted)) best = place;
  }
  return best;
}
}  // namespace arrangement

// Where a dialog of `wanted` size (at least `least`) opens beside `owner`: placeBeside,
// and when every free strip beside the window is too narrow for it, the window moves to
// make room rather than be covered: the dialog against a side of the screen, as large as
// leaves the window room (never below `least`), the window beside it, moved least.
inline Arrangement openBeside(const Rect& area, const Rect& owner, Size wanted, Size least) {
  const Rect beside = placeBeside(area, owner, wanted, least);
  if (overlap(beside, owner) == 0) return {owner, beside};
  const auto fit = [](int room, int low, int high) { return std::clamp(room, low, std::max(low, high)); };
  const Size across{fit(area.width - owner.width, least.width, wanted.width),
                    std::min(std::max(wanted.height, least.height), area.height)};
  const Size stacked{std::min(std::max(wanted.width, least.width), area.width),
                     fit(area.height - owner.height, least.height, wanted.height)};
  const Rect against[] = {keptInside(area, area.right() - across.width, owner.top, across),
                          keptInside(area, owner.left, area.bottom() - stacked.height, stacked),
                          keptInside(area, area.left, owner.top, across),
                          keptInside(area, owner.left, area.top, stacked)};
  Arrangement best{owner, beside};
  int bestDistance = -1;
  for (const Rect& dialog : against) {
    const Rect moved = arrangement::ownerBeside(area, owner, owner.size(), dialog);
    if (moved.width == 0) continue;
    const int distance = arrangement::distance(moved, owner);
    if (bestDistance < 0 || distance < bestDistance) {
      best = {moved, dialog};
      bestDistance = distance;
    }
  }
  return best;
}

// The owner window changed its size to `size` while `dialog` is open beside it (it was
// `before`): where both go so that they share the screen's `area` without overlapping,
// where the area allows. The window grows away from the dialog (its edge on the dialog's
// side stays), else it moves into a free strip beside the dialog; only when neither
// works does the dialog move (openBeside, not below `least`), the window too if need be:
// the person's eyes and keyboard are on the dialog.
inline Arrangement rearrangeBeside(const Rect& area, const Rect& before, Size size, const Rect& dialog, Size least) {
  int left = before.left;
  int top = before.top;
  if (dialog.left >= before.right()) {
    left = before.right() - size.width;
  } else if (dialog.top >= before.bottom()) {
    top = before.bottom() - size.height;
  }
  const Rect grown = keptInside(area, left, top, size);
  if (overlap(grown, dialog) == 0) return {grown, dialog};
  const Rect moved = arrangement::ownerBeside(area, grown, size, dialog);
  if (moved.width > 0) return {moved, dialog};
  return openBeside(area, grown, dialog.size(), least);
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

// Scrolling a client area larger than the window's view, by key and by wheel, the same
// on every window system: an arrow key moves one line (kScrollLine pixels), Page Up and
// Page Down one view's height less a line, Home to the top-left corner, End to the
// bottom-right one; a wheel notch (120 units) three lines, down or up, or across with
// Shift held (and for a horizontal wheel).
enum class ScrollKey { Up, Down, Left, Right, PageUp, PageDown, Home, End };

struct ScrollPosition {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

inline constexpr int kScrollLine = 16;

// `at` kept between the top-left corner and `most`.
inline ScrollPosition keptWithin(ScrollPosition at, ScrollPosition most) {
  return {std::clamp(at.x, 0, std::max(most.x, 0)), std::clamp(at.y, 0, std::max(most.y, 0))};
}

// Where a view of `seen` size scrolled to `at` goes for `key`; `most`: the furthest it goes.
inline ScrollPosition scrolledByKey(ScrollPosition at, ScrollKey key, Size seen, ScrollPosition most) {
  const int page = std::max(seen.height - kScrollLine, kScrollLine);
  switch (key) {
    case ScrollKey::Up:
      at.y -= kScrollLine;
      break;
    case ScrollKey::Down:
      at.y += kScrollLine;
      break;
    case ScrollKey::Left:
      at.x -= kScrollLine;
      break;
    case ScrollKey::Right:
      at.x += kScrollLine;
      break;
    case ScrollKey::PageUp:
      at.y -= page;
      break;
    case ScrollKey::PageDown:
      at.y += page;
      break;
    case ScrollKey::Home:
      at = {0, 0};
      break;
    case ScrollKey::End:
      at = most;
      break;
  }
  return keptWithin(at, most);
}

// Where a wheel turned by `delta` (120 a notch, positive away from the person: up, or
// left across) takes the view.
inline ScrollPosition scrolledByWheel(ScrollPosition at, int delta, bool across, ScrollPosition most) {
  const int pixels = delta * 3 * kScrollLine / 120;
  if (across) {
    at.x -= pixels;
  } else {
    at.y -= pixels;
  }
  return keptWithin(at, most);
}

}  // namespace platform::layout
