/*
 * Drives a form through two windows: a top-level frame, and inside it a child panel that holds the
 * controls. Windows calls the two procedures, which find their object through GWLP_USERDATA and
 * pass on menu commands, button presses, keys, scrolling and closing. Construction and menu
 * changes end in relayout, which derives scroll bars, outer size and panel position from the
 * form's set size. Scrolling then works within the ranges relayout stored in the bars, so the
 * offsets, the bars and the panel must change together.
 */
#include "platform/Forms.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/Controls.h"
#include "platform/Menus.h"
#include "platform/win32/native.h"

namespace platform {

namespace {

// A fixed frame with the system menu and the minimise box, no maximise box.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr wchar_t kFormClass[] = L"TavrelForm";
constexpr wchar_t kPanelClass[] = L"TavrelPanel";

void registerClasses() {
  // The initialiser of a local static runs once, so every form can call this and only the first
  // call registers the classes.
  static const bool registered = [] {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = NativeForm::windowProcedure;
    form.hInstance = moduleInstance();
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Windows reads a small value here as a system colour index plus one, so no brush has to be
    // made or freed.
    form.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    ::RegisterClassExW(&form);
    // The panel class shares the cursor, background and instance; only its procedure and name
    // differ.
    WNDCLASSEXW panel = form;
    panel.lpfnWndProc = NativeForm::panelProcedure;
    panel.lpszClassName = kPanelClass;
    ::RegisterClassExW(&panel);
    return true;
  }();
  (void)registered;
}

// Null until the constructor has stored the pointer, so callers must check it.
NativeForm* formOf(HWND window) { return reinterpret_cast<NativeForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The width the menu bar's visible items need in one row: their captions in the menu font,
// with the room Windows puts around each.
int menuBarWidth(const TMainMenu& menu) {
  NONCLIENTMETRICSW metrics{};
  // Windows checks cbSize to know which layout of the structure it was given, so it must be set
  // before the call.
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const HFONT font = ::CreateFontIndirectW(&metrics.lfMenuFont);
  const HDC context = ::GetDC(nullptr);
  // The previous font goes back into the context before the new one is deleted: GDI does not
  // delete a font that is still selected.
  const HGDIOBJ previous = ::SelectObject(context, font);
  int width = 0;
  for (int i = 0; i < menu.TopItemCount(); ++i) {
    const TMenuItem* item = menu.Items(i);
    if (!item->Visible()) continue;
    std::wstring caption = wide(item->Caption());
    // An ampersand marks the access key and is not drawn as a letter: "&File" is measured as
    // "File".
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    SIZE text{};
    ::GetTextExtentPoint32W(context, caption.c_str(), int(caption.size()), &text);
    width += text.cx + ::GetSystemMetrics(SM_CXMENUCHECK) + 8;
  }
  ::SelectObject(context, previous);
  ::ReleaseDC(nullptr, context);
  ::DeleteObject(font);
  return width;
}

}  // namespace

NativeForm::NativeForm(TForm& owner) : form(owner) {
  registerClasses();
  // Messages sent during this call find no pointer in GWLP_USERDATA yet and go to DefWindowProcW.
  // The 100 by 100 size is provisional: TForm's constructor calls relayout, which sets the real
  // one.
  window = ::CreateWindowExW(0, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                             moduleInstance(), nullptr);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
  // Made with no size; relayout gives it one.
  panel = ::CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, window, nullptr,
                            moduleInstance(), nullptr);
  ::SetWindowLongPtrW(panel, GWLP_USERDATA, LONG_PTR(this));
  // Only the first form takes this place, and only if Application already exists; Close compares
  // against it to decide whether the program ends.
  if (Application != nullptr && Application->Native()->mainForm == nullptr) Application->Native()->mainForm = &form;
}

NativeForm::~NativeForm() {
  // Cleared so that no pointer to a dead form remains; a form made afterwards can then become the
  // main one.
  if (Application != nullptr && Application->Native()->mainForm == &form) Application->Native()->mainForm = nullptr;
  // The menu bar belongs to its TMainMenu, not to the window.
  ::SetMenu(window, nullptr);
  ::DestroyWindow(window);
  // Font and icon are released only after the window that used them is gone.
  if (font != nullptr) ::DeleteObject(font);
  if (icon != nullptr) ::DestroyIcon(icon);
}

// The height of a one-row menu bar, or 0 when there is no menu or none of its items is visible.
int NativeForm::menuBarHeight() const {
  const TMainMenu* menu = form.Menu();
  if (menu == nullptr || !menu->HasVisibleItems()) return 0;
  RECT withMenu{0, 0, 0, 0};
  RECT without{0, 0, 0, 0};
  ::AdjustWindowRectEx(&withMenu, kFormStyle, TRUE, 0);
  ::AdjustWindowRectEx(&without, kFormStyle, FALSE, 0);
  // Both rectangles start empty, so their heights are pure frame: 59 with a menu and 39 without
  // would give a bar of 20.
  return (withMenu.bottom - withMenu.top) - (without.bottom - without.top);
}

layout::Size NativeForm::frameExtent() const {
  // Around an empty rectangle the adjusted result is the frame alone, on all four sides.
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The monitor's area without the taskbar, in screen coordinates; left and top need not be 0, so
// callers add them. A window that is on no monitor gets the primary one.
layout::Rect NativeForm::workArea() const {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// Rebuilds the window from the form's set size and can be called again at any time. The scroll
// bars are set before the window is sized, because they take room from the client area that is
// measured afterwards.
void NativeForm::relayout() {
  RECT before{};
  ::GetWindowRect(window, &before);
  const int barHeight = menuBarHeight();
  // The set height includes the menu bar: 480 with a bar of 20 leaves 460 for the content, and
  // never less than 0.
  const layout::Size content{form.windowWidth_, std::max(form.windowHeight_ - barHeight, 0)};
  const layout::Size frame = frameExtent();
  const layout::Rect area = workArea();
  const layout::Size menu{barHeight > 0 ? menuBarWidth(*form.Menu()) : 0, barHeight};
  const int extent = ::GetSystemMetrics(SM_CXVSCROLL);
  layout_ = layout::layOutForm(content, frame, area.size(), menu, extent,
                               form.ScaleValue(kMinimumOuterWidth) * detail::displayScale(form).pictureScale);
  // Each bar takes room from the other direction: a view 400 wide with a vertical bar of 17 shows
  // 383 pixels of the panel.
  const int seenWidth = layout_.view.width - (layout_.verticalBar ? extent : 0);
  const int seenHeight = layout_.view.height - (layout_.horizontalBar ? extent : 0);

  // The scroll bars, and the panel moved under them.
  scrollX = layout_.horizontalBar ? std::clamp(scrollX, 0, std::max(content.width - seenWidth, 0)) : 0;
  // An earlier offset survives as far as the new range allows: with content 600 high and 400 seen,
  // 250 becomes 200. Without a bar the offset returns to 0, or part of the panel would stay out of
  // reach.
  scrollY = layout_.verticalBar ? std::clamp(scrollY, 0, std::max(content.height - seenHeight, 0)) : 0;
  const auto setBar = [this](int bar, bool shown, int total, int page, int position) {
    // The range's end is inclusive, hence total - 1: a total of 600 is stored as 0 to 599, and
    // with a page of 400 the last position is 200.
    SCROLLINFO info{
        sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(total - 1, 0), UINT(page), position, 0};
    ::SetScrollInfo(window, bar, &info, FALSE);
    ::ShowScrollBar(window, bar, shown);
  };
  setBar(SB_HORZ, layout_.horizontalBar, content.width, seenWidth, scrollX);
  setBar(SB_VERT, layout_.verticalBar, content.height, seenHeight, scrollY);

  const int outerWidth = frame.width + layout_.view.width;
  int outerHeight = frame.height + barHeight + layout_.view.height;
  ::SetWindowPos(window, nullptr, 0, 0, outerWidth, outerHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Windows may draw the menu bar taller than its metrics say (a bar in two rows): the
  // client area then gets what the window actually leaves for it.
  RECT client{};
  ::GetClientRect(window, &client);
  // The client area leaves out the horizontal bar, so it is compared with seenHeight. If a second
  // menu row takes 20 pixels, the client is 20 short and outerHeight grows by 20.
  if (client.bottom - client.top != seenHeight) {
    outerHeight += seenHeight - (client.bottom - client.top);
    ::SetWindowPos(window, nullptr, 0, 0, outerWidth, outerHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // At least as wide as what is seen of it, so that the controls may use the window's width.
  ::SetWindowPos(panel, nullptr, -scrollX, -scrollY, std::max(content.width, seenWidth), content.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  keepOnScreen();
  // A load sets the width and then the height: the two are arranged once both are set,
  // from where the window stood before the first.
  if (companion != nullptr && !arrangementPending) {
    arrangementPending = true;
    arrangeFrom = before;
    ::PostMessageW(window, kArrangeMessage, 0, 0);
  }
}

// Runs when the posted kArrangeMessage arrives. The flag is cleared before the early returns, so
// that a later relayout can post again even when nothing is arranged now.
void NativeForm::arrangeWithCompanion() {
  arrangementPending = false;
  if (companion == nullptr || !::IsWindowVisible(companion) || !::IsWindowVisible(window)) return;
  RECT now{};
  RECT dialog{};
  ::GetWindowRect(window, &now);
  ::GetWindowRect(companion, &dialog);
  const auto rect = [](const RECT& r) { return layout::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
  // With the size unchanged, both windows stay where they are.
  if (rect(now).size() == rect(arrangeFrom).size()) return;
  // The explorer dialog cannot be made smaller than its first size.
  const layout::Arrangement placed =
      layout::rearrangeBeside(workArea(), rect(arrangeFrom), rect(now).size(), rect(dialog), rect(dialog).size());
  if (placed.owner.left != now.left || placed.owner.top != now.top) {
    ::SetWindowPos(window, nullptr, placed.owner.left, placed.owner.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (placed.dialog != rect(dialog)) {
    ::SetWindowPos(companion, nullptr, placed.dialog.left, placed.dialog.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Windows gives the left and right requests the same values as up and down, so one switch serves
// both bars. The position may leave the range here; scrollTo brings it back. Other requests, such
// as the end of a scroll, move nothing.
void NativeForm::scroll(int bar, WORD request) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ::GetScrollInfo(window, bar, &info);
  // The inverse of what relayout stored: 599 - 400 + 1 = 200, the content's 600 less the 400 seen.
  const int most = std::max(info.nMax - int(info.nPage) + 1, 0);
  int position = info.nPos;
  switch (request) {
    case SB_LINELEFT:
      position -= layout::kScrollLine;
      break;
    case SB_LINERIGHT:
      position += layout::kScrollLine;
      break;
    case SB_PAGELEFT:
      position -= int(info.nPage);
      break;
    case SB_PAGERIGHT:
      position += int(info.nPage);
      break;
    case SB_LEFT:
      position = 0;
      break;
    case SB_RIGHT:
      position = most;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // Taken from the bar because the message itself carries only 16 bits of the position.
      position = info.nTrackPos;
      break;
    default:
      return;
  }
  scrollTo(bar == SB_HORZ ? layout::ScrollPosition{position, scrollY} : layout::ScrollPosition{scrollX, position});
}

// Reads the furthest offsets back from the bars, so it is right only after relayout has set them;
// a direction without a bar cannot scroll.
layout::ScrollPosition NativeForm::scrollLimit() const {
  const auto most = [this](int bar) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    ::GetScrollInfo(window, bar, &info);
    return std::max(info.nMax - int(info.nPage) + 1, 0);
  };
  return {layout_.horizontalBar ? most(SB_HORZ) : 0, layout_.verticalBar ? most(SB_VERT) : 0};
}

// The bar, key and wheel handlers all end here. The target is first brought within the limits,
// then the offsets, both bars and the panel follow it.
void NativeForm::scrollTo(layout::ScrollPosition to) {
  const layout::ScrollPosition kept = layout::keptWithin(to, scrollLimit());
  scrollX = kept.x;
  scrollY = kept.y;
  for (const auto& [bar, position] : {std::pair{SB_HORZ, scrollX}, std::pair{SB_VERT, scrollY}}) {
    // SIF_POS alone leaves the range and page from relayout as they are.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    ::SetScrollInfo(window, bar, &info, TRUE);
  }
  ::SetWindowPos(panel, nullptr, -scrollX, -scrollY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns true for a scrolling key even when the panel is already at its limit, so the key counts
// as handled.
bool NativeForm::scrollByKey(WPARAM key) {
  static const std::pair<WPARAM, layout::ScrollKey> keys[] = {
      {VK_UP, layout::ScrollKey::Up},        {VK_DOWN, layout::ScrollKey::Down},
      {VK_LEFT, layout::ScrollKey::Left},    {VK_RIGHT, layout::ScrollKey::Right},
      {VK_PRIOR, layout::ScrollKey::PageUp}, {VK_NEXT, layout::ScrollKey::PageDown},
      {VK_HOME, layout::ScrollKey::Home},    {VK_END, layout::ScrollKey::End}};
  const auto found = std::find_if(std::begin(keys), std::end(keys), [key](const auto& k) { return k.first == key; });
  if (found == std::end(keys)) return false;
  RECT seen{};
  ::GetClientRect(window, &seen);
  // A client rectangle starts at 0, 0, so right and bottom are the seen width and height, without
  // the scroll bars.
  scrollTo(layout::scrolledByKey({scrollX, scrollY}, found->second, {seen.right, seen.bottom}, scrollLimit()));
  return true;
}

void NativeForm::scrollByWheel(int delta, bool across) {
  scrollTo(layout::scrolledByWheel({scrollX, scrollY}, delta, across, scrollLimit()));
}

// Takes the first visible cancel button in the order of controls_. BM_CLICK makes the button
// notify its parent, so the press runs through panelProcedure like a mouse click. The loop is left
// at once, since the click's handler may change the controls.
bool NativeForm::pressCancelButton() {
  for (const auto& control : form.controls_) {
    const auto* button = dynamic_cast<const TButton*>(control.get());
    if (button != nullptr && button->Cancel() && button->Visible()) {
      ::SendMessageW(button->Native()->window, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

void NativeForm::keepOnScreen() {
  // A hidden window is not moved; Show places it when it first appears.
  if (!::IsWindowVisible(window)) return;
  RECT outer{};
  ::GetWindowRect(window, &outer);
  const layout::Rect inside =
      layout::keptInside(workArea(), outer.left, outer.top, {outer.right - outer.left, outer.bottom - outer.top});
  if (inside.left != outer.left || inside.top != outer.top) {
    ::SetWindowPos(window, nullptr, inside.left, inside.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT CALLBACK NativeForm::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeForm* native = formOf(window);
  if (native != nullptr) {
    switch (message) {
      case WM_COMMAND:
        // A menu command.
        if (HIWORD(wParam) == 0 && lParam == 0 && native->form.Menu() != nullptr) {
          const auto& commands = native->form.Menu()->Native()->commands;
          // Zero in both the high word and lParam means a menu choice. The number is the one
          // TMenuItem's constructor took from nextCommand; an unknown number or an item without
          // OnClick does nothing.
          const auto found = commands.find(LOWORD(wParam));
          if (found != commands.end() && found->second->OnClick && Application != nullptr) {
            Application->Dispatch(found->second->OnClick);
          }
          return 0;
        }
        break;
      case WM_HSCROLL:
      case WM_VSCROLL:
        native->scroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
        return 0;
      case WM_CLOSE:
        // Returning 0 keeps DefWindowProcW from destroying the window, which belongs to the
        // NativeForm until its destructor.
        native->form.Close();
        return 0;
      case kArrangeMessage:
        native->arrangeWithCompanion();
        return 0;
      case WM_KEYDOWN:
        // Esc goes to the cancel button, any other key to scrolling; a key that neither takes
        // reaches DefWindowProcW.
        if (wParam == VK_ESCAPE ? native->pressCancelButton() : native->scrollByKey(wParam)) return 0;
        break;
      case WM_MOUSEWHEEL:
      case WM_MOUSEHWHEEL: {
        // A horizontal wheel turned right is positive, the opposite of a vertical one's
        // sense for the same direction of travel through the picture.
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // Shift turns the vertical wheel sideways.
        const bool across = message == WM_MOUSEHWHEEL || (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0;
        // A horizontal turn of 120 to the right is passed on as -120, so one sign rule serves both
        // wheels.
        native->scrollByWheel(message == WM_MOUSEHWHEEL ? -delta : delta, across);
        return 0;
      }
      default:
        break;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The controls are the panel's children, so their notifications and colour requests arrive here
// and not at the form's window.
LRESULT CALLBACK NativeForm::panelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      // A button's press.
      const HWND from = HWND(lParam);
      if (from != nullptr && HIWORD(wParam) == BN_CLICKED) {
        auto* control = reinterpret_cast<NativeControl*>(::GetWindowLongPtrW(from, GWLP_USERDATA));
        // Other controls can send the same notification code, so the type is checked before
        // OnClick is used.
        auto* button = control != nullptr ? dynamic_cast<TButton*>(&control->control) : nullptr;
        if (button != nullptr && button->OnClick && Application != nullptr) Application->Dispatch(button->OnClick);
        return 0;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      // A memo's own colour (a read-only edit asks as a static control does).
      auto* control = reinterpret_cast<NativeControl*>(::GetWindowLongPtrW(HWND(lParam), GWLP_USERDATA));
      if (control != nullptr && control->background != nullptr) {
        const HDC context = HDC(wParam);
        const codec::Color colour = control->backgroundColour;
        ::SetBkColor(context, RGB(codec::redOf(colour), codec::greenOf(colour), codec::blueOf(colour)));
        ::SetTextColor(context, ::GetSysColor(COLOR_WINDOWTEXT));
        // The returned brush fills the control's background, while SetBkColor covers the area
        // behind the letters; both need the same colour or the text would stand in boxes.
        return LRESULT(control->background);
      }
      break;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int detail::menuBarHeight(const TForm& form) { return form.Native()->menuBarHeight(); }

detail::DisplayScale detail::displayScale(const TForm&) {
  // The system's DPI (the program is DPI-aware: Windows scales nothing for it), read once.
  static const DisplayScale scale = [] {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // 96 dpi counts as 1.0, so 144 dpi gives 1.5. The scale is split into a whole factor for
    // pictures and the rest, whose product is the display scale again.
    const double display = dpi > 0 ? dpi / 96.0 : 1.0;
    const int picture = pictureScaleFor(display);
    return DisplayScale{picture, display / picture};
  }();
  return scale;
}
layout::Size detail::frameExtent(const TForm& form) { return form.Native()->frameExtent(); }
void detail::relayout(TForm& form) { form.Native()->relayout(); }

TForm::TForm() : native_(std::make_unique<NativeForm>(*this)) { native_->relayout(); }

// Destroying the form's window would destroy its child windows too, and each control's destructor
// would then be left with a dead handle.
TForm::~TForm() {
  // The controls' windows go before the form's.
  controls_.clear();
}

void TForm::SetName(const std::string&) {}

void TForm::SetCaption(const std::string& caption) { ::SetWindowTextW(native_->window, wide(caption).c_str()); }

// The same 32-pixel icon serves as the large and the small one. The window does not take
// ownership, so the handle is kept to be destroyed later; a name that is not found gives null,
// which leaves the window without an icon of its own.
void TForm::SetIcon(const std::string& resource) {
  std::wstring name = wide(resource);
  ::CharUpperBuffW(name.data(), DWORD(name.size()));
  const auto load = [&name](int size) {
    return HICON(::LoadImageW(moduleInstance(), name.c_str(), IMAGE_ICON, size, size, 0));
  };
  if (native_->icon != nullptr) ::DestroyIcon(native_->icon);
  native_->icon = load(32);
  ::SendMessageW(native_->window, WM_SETICON, ICON_BIG, LPARAM(native_->icon));
  ::SendMessageW(native_->window, WM_SETICON, ICON_SMALL, LPARAM(native_->icon));
}

void TForm::SetFont(const std::string& family, int pixelHeight) {
  const HFONT font =
      ::CreateFontW(-ScaleValue(pixelHeight) * detail::displayScale(*this).pictureScale, 0, 0, 0, FW_NORMAL, FALSE,
                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, wide(family).c_str());
  for (const auto& control : controls_) ::SendMessageW(control->Native()->window, WM_SETFONT, WPARAM(font), TRUE);
  // A control keeps using the handle it was given, so the old font is deleted only after every
  // control has the new one.
  if (native_->font != nullptr) ::DeleteObject(native_->font);
  native_->font = font;
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  MenuChanged();
}

void TForm::Show() {
  if (!native_->positioned) {
    // Centred on the screen the first time it is shown.
    native_->positioned = true;
    RECT outer{};
    ::GetWindowRect(native_->window, &outer);
    // Centred in the work area: 1920 wide with a window of 800 puts it 560 from the left edge.
    // Later calls keep the place the window has.
    const layout::Rect area = native_->workArea();
    ::SetWindowPos(native_->window, nullptr, area.left + (area.width - (outer.right - outer.left)) / 2,
                   area.top + (area.height - (outer.bottom - outer.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::ShowWindow(native_->window, SW_SHOW);
  ::UpdateWindow(native_->window);
}

bool TForm::Visible() const { return ::IsWindowVisible(native_->window) != FALSE; }

// Repaints the window and its children before returning, without waiting for the message loop.
void TForm::Repaint() {
  ::RedrawWindow(native_->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// The windows and the object live on, so Show can bring the form back where it was.
void TForm::Close() {
  // Hidden, as the classic library closes a form; the main form's closing ends the loop.
  ::ShowWindow(native_->window, SW_HIDE);
  if (Application != nullptr && Application->Native()->mainForm == this) ::PostQuitMessage(0);
}

// Must be called when the menu or the visibility of its items changes. The bar is swapped first
// because relayout measures the window with the menu it then has: a set height of 480 with a bar
// of 20 gives 460 of content, and 480 once the bar is gone.
void TForm::MenuChanged() {
  const bool shown = menu_ != nullptr && menu_->HasVisibleItems();
  // With no visible item the bar goes: the window keeps its size, the client area grows.
  ::SetMenu(native_->window, shown ? menu_->Native()->bar : nullptr);
  if (shown) ::DrawMenuBar(native_->window);
  native_->relayout();
}

}  // namespace platform
