// The window on the screen as it is, under Wine in a real X display: the open dialog's
// live preview kept beside the window as previews resize it. tools/test-windows.sh runs
// this suite at 96 DPI (100%) and again at 120, 144 and 192 (125%, 150%, 200%).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg/pxg_format.h"
#include "os/win32/windows_text.h"
#include "platform/Application.h"
#include "platform/win32/native.h"
#include "support/temp_folder.h"
#include "win32gui/driver.h"

namespace win32_objects = platform::win32_objects;
using testing_support::makePXG;
using testing_support::writeBytes;
using win32_testing::onDialog;
using win32_testing::pump;
using win32_testing::WorkingFolder;

namespace {

HWND windowOf(const TForm1& form) { return win32_objects::window(form); }

RECT rectOf(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

RECT workArea() {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

bool overlapping(const RECT& a, const RECT& b) {
  RECT both{};
  return ::IntersectRect(&both, &a, &b) != FALSE;
}

bool inside(const RECT& area, const RECT& r) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// Whether the screen could hold both side by side or one above the other.
bool roomForBoth(const RECT& area, const RECT& window, const RECT& dialog) {
  return (width(window) + width(dialog) <= width(area) && std::max(height(window), height(dialog)) <= height(area)) ||
         (height(window) + height(dialog) <= height(area) && std::max(width(window), width(dialog)) <= width(area));
}

std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(width(r)) + "x" +
         std::to_string(height(r));
}

struct Start {
  const char* name;
  double across;  // where the window starts: 0 left, 1 right
  double down;    // 0 top, 1 bottom
};

class PreviewPlacement : public testing::TestWithParam<Start> {
 protected:
  void TearDown() override { win32_testing::failForStrayDialogs(); }
};

TEST_P(PreviewPlacement, PreviewsOfAnySizeKeepTheWindowAndTheDialogApart) {
  WorkingFolder folder;
  const struct {
    const wchar_t* name;
    std::uint32_t width, height;
  } pictures[] = {{L"wide.pxg", 640, 120}, {L"tall.pxg", 237, 350}, {L"large.pxg", 420, 400}, {L"tiny.pxg", 3, 2}};
  for (const auto& picture : pictures) {
    writeBytes(folder.file(os::utf8FromWide(picture.name)),
               makePXG(picture.width, picture.height, [](auto x, auto y) { return (x ^ y) % 16; }));
  }
  writeBytes(folder.file("small.pxg"), makePXG(8, 8, [](auto, auto) { return 1; }));
  TForm1 form;
  form.Show();
  LoadPXGFile(folder.file("small.pxg"));
  const RECT area = workArea();
  const RECT start = rectOf(windowOf(form));
  ::SetWindowPos(windowOf(form), nullptr, area.left + int(GetParam().across * (width(area) - width(start))),
                 area.top + int(GetParam().down * (height(area) - height(start))), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  int checked = 0;
  onDialog([](HWND dialog) { return win32_testing::fileDialogListing(dialog, L"wide.pxg"); },
           [&](HWND dialog) {
             const auto check = [&](const std::string& step) {
               pump(50);  // the arrangement, posted once a load has set both sizes
               const RECT owner = rectOf(windowOf(form));
               const RECT shown = rectOf(dialog);
               const std::string where =
                   step + ": window " + describe(owner) + ", dialog " + describe(shown) + " on " + describe(area);
               EXPECT_TRUE(inside(area, owner)) << where;
               EXPECT_TRUE(inside(area, shown)) << where;
               if (roomForBoth(area, owner, shown)) {
                 EXPECT_FALSE(overlapping(owner, shown)) << where;
               }
               ++checked;
             };
             check("opened");
             for (const auto& picture : pictures) {
               EXPECT_TRUE(win32_testing::selectInList(dialog, picture.name));
               check(os::utf8FromWide(picture.name));
             }
             win32_testing::press(dialog, IDCANCEL);
           });
  ::SendMessageW(windowOf(form), WM_COMMAND, win32_objects::command(*form.OpenPXGfile1), 0);
  EXPECT_TRUE(win32_testing::allDialogActionsRan());
  EXPECT_EQ(checked, 5);
  EXPECT_EQ(form.ClientWidth(), 3);  // the last preview stays
}

INSTANTIATE_TEST_SUITE_P(WhereTheWindowStarts, PreviewPlacement,
                         testing::Values(Start{"TopLeft", 0, 0}, Start{"TopRight", 1, 0}, Start{"BottomRight", 1, 1},
                                         Start{"BottomLeft", 0, 1}, Start{"Centred", 0.5, 0.5}),
                         [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// The display's scale: the system's DPI over 96.
double displayScale() {
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi / 96.0;
}

bool closeTo(int shown, double wanted) { return std::abs(shown - wanted) <= 1.0; }

class Win32Display : public testing::Test {
 protected:
  void TearDown() override { win32_testing::failForStrayDialogs(); }
};

// The help view, its text and its Back button grow with the display; Back gives the
// start-up picture's size back in picture pixels.
TEST_F(Win32Display, TheHelpViewGrowsWithTheDisplay) {
  const double scale = displayScale();
  TForm1 form;
  form.Show();
  ::SendMessageW(windowOf(form), WM_COMMAND, win32_objects::command(*form.About1), 0);
  const RECT outer = rectOf(windowOf(form));
  EXPECT_TRUE(closeTo(width(outer), 328 * scale) && closeTo(height(outer), 286 * scale))
      << describe(outer) << " at " << scale;
  const HWND memo = win32_objects::window(*form.Memo1);
  const HWND back = win32_objects::window(*form.Button1);
  LOGFONTW font{};
  ASSERT_NE(::GetObjectW(HFONT(::SendMessageW(memo, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
  EXPECT_TRUE(closeTo(-font.lfHeight, 11 * scale)) << font.lfHeight;
  EXPECT_TRUE(closeTo(height(rectOf(back)), 23 * scale)) << describe(rectOf(back));
  EXPECT_TRUE(closeTo(width(rectOf(back)), 65 * scale)) << describe(rectOf(back));
  // The text fills the window below the button.
  RECT client{};
  ::GetClientRect(windowOf(form), &client);
  EXPECT_EQ(rectOf(memo).top, rectOf(back).bottom);
  EXPECT_TRUE(closeTo(width(rectOf(memo)), client.right)) << describe(rectOf(memo));
  ::SendMessageW(back, WM_KEYDOWN, VK_RETURN, 0);
  pump();
  EXPECT_EQ(form.ClientWidth(), 322);
  EXPECT_EQ(form.ClientHeight(), 242);
}

// Every picture pixel is a whole square of screen pixels: one from 100% to 175%, two from
// 200%; the program's sizes stay in picture pixels.
TEST_F(Win32Display, EveryPicturePixelIsAWholeSquareOfScreenPixels) {
  const double scale = displayScale();
  const int square = scale < 2 ? 1 : int(scale);
  WorkingFolder folder;
  const auto index = [](std::uint32_t x, std::uint32_t y) { return (3 * x + 5 * y) % 16; };
  writeBytes(folder.file("p.pxg"), makePXG(37, 23, index));
  TForm1 form;
  form.Show();
  EXPECT_EQ(form.Image1->Width(), 322);  // the start-up picture, in picture pixels
  LoadPXGFile(folder.file("p.pxg"));
  EXPECT_EQ(form.ClientWidth(), 37);
  EXPECT_EQ(form.ClientHeight(), 23);
  const HWND picture = win32_objects::window(*form.Image1);
  RECT shown{};
  ::GetClientRect(picture, &shown);
  EXPECT_EQ(shown.right, 37 * square);
  EXPECT_EQ(shown.bottom, 23 * square);
  ::UpdateWindow(windowOf(form));
  pump(50);
  const HDC context = ::GetDC(picture);
  int wrong = 0;
  for (int y = 0; y < 23 * square; ++y) {
    for (int x = 0; x < 37 * square; ++x) {
      const codec::Color wanted = codec::paletteColor(index(std::uint32_t(x / square), std::uint32_t(y / square)));
      const COLORREF expected = RGB(codec::redOf(wanted), codec::greenOf(wanted), codec::blueOf(wanted));
      if (::GetPixel(context, x, y) != expected && wrong++ == 0) {
        ADD_FAILURE() << "screen pixel " << x << "," << y << " at " << scale;
      }
    }
  }
  ::ReleaseDC(picture, context);
  EXPECT_EQ(wrong, 0);
}

// Esc leaves the help view as Back does, wherever the keyboard is in the window.
TEST_F(Win32Display, EscLeavesTheHelpView) {
  enum class Where { Button, Text, Window };
  for (const Where where : {Where::Button, Where::Text, Where::Window}) {
    SCOPED_TRACE(int(where));
    TForm1 form;
    form.Show();
    ::SendMessageW(windowOf(form), WM_COMMAND, win32_objects::command(*form.About1), 0);
    ASSERT_TRUE(form.Memo1->Visible());
    const HWND target = where == Where::Button ? win32_objects::window(*form.Button1)
                        : where == Where::Text ? win32_objects::window(*form.Memo1)
                                               : windowOf(form);
    ::SetFocus(target);
    ::SendMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0);
    pump();
    EXPECT_TRUE(form.Image1->Visible());
    EXPECT_FALSE(form.Memo1->Visible());
    EXPECT_FALSE(form.Button1->Visible());
    EXPECT_EQ(form.ClientWidth(), 322);
    // Back in the picture view the keyboard is the window's, and Esc does nothing more.
    EXPECT_EQ(::GetFocus(), windowOf(form));
    ::SendMessageW(windowOf(form), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(form.Image1->Visible());
  }
}

// A picture larger than the screen scrolls by its scroll bars, the arrow keys, Page Up and
// Down, Home and End, and the wheel (Shift+wheel and a horizontal wheel across), the wheel
// also over the picture.
TEST_F(Win32Display, KeysAndTheWheelScrollAPictureLargerThanTheScreen) {
  WorkingFolder folder;
  writeBytes(folder.file("huge.pxg"), makePXG(4000, 3000, [](auto x, auto y) {
               return x == 3999 && y == 2999 ? 12u : x == 3999 || y == 2999 ? 9u : 7u;
             }));
  TForm1 form;
  form.Show();
  LoadPXGFile(folder.file("huge.pxg"));
  const HWND window = windowOf(form);
  const HWND picture = win32_objects::window(*form.Image1);
  const auto at = [window] { return std::pair{::GetScrollPos(window, SB_HORZ), ::GetScrollPos(window, SB_VERT)}; };
  const auto key = [window](WPARAM pressed) { ::SendMessageW(window, WM_KEYDOWN, pressed, 0); };
  const auto wheel = [](HWND over, UINT message, int delta, WORD keys) {
    ::SendMessageW(over, message, MAKEWPARAM(keys, WORD(short(delta))), 0);
  };
  RECT seen{};
  ::GetClientRect(window, &seen);
  const int page = seen.bottom - 16;
  key(VK_DOWN);
  EXPECT_EQ(at(), std::pair(0, 16));
  key(VK_RIGHT);
  EXPECT_EQ(at(), std::pair(16, 16));
  key(VK_NEXT);
  EXPECT_EQ(at(), std::pair(16, 16 + page));
  key(VK_PRIOR);
  key(VK_UP);
  key(VK_LEFT);
  EXPECT_EQ(at(), std::pair(0, 0));
  key(VK_UP);  // no further than the edge
  EXPECT_EQ(at(), std::pair(0, 0));
  wheel(window, WM_MOUSEWHEEL, -120, 0);  // a notch towards the person: three lines down
  EXPECT_EQ(at(), std::pair(0, 48));
  wheel(picture, WM_MOUSEWHEEL, -120, 0);  // over the picture, which passes it on
  EXPECT_EQ(at(), std::pair(0, 96));
  wheel(window, WM_MOUSEWHEEL, -120, MK_SHIFT);  // with Shift, across
  EXPECT_EQ(at(), std::pair(48, 96));
  wheel(window, WM_MOUSEHWHEEL, 120, 0);  // a horizontal wheel tilted right
  EXPECT_EQ(at(), std::pair(96, 96));
  key(VK_END);
  SCROLLINFO across{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  SCROLLINFO down = across;
  ::GetScrollInfo(window, SB_HORZ, &across);
  ::GetScrollInfo(window, SB_VERT, &down);
  EXPECT_EQ(at(), std::pair(across.nMax - int(across.nPage) + 1, down.nMax - int(down.nPage) + 1));
  pump(50);
  // The picture's last row and column are on the screen, painted (a picture pixel is a
  // square of `square` screen pixels).
  const int square = displayScale() < 2 ? 1 : int(displayScale());
  EXPECT_EQ(win32_testing::shownAt(window, seen.right - 1, seen.bottom - 1), RGB(255, 85, 85));           // index 12
  EXPECT_EQ(win32_testing::shownAt(window, seen.right - 1 - square, seen.bottom - 1), RGB(85, 85, 255));  // index 9
  key(VK_HOME);
  EXPECT_EQ(at(), std::pair(0, 0));
}

}  // namespace

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
