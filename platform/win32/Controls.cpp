/*
 * Makes the form's picture, memo and button controls from Win32 child windows. makeChild creates
 * each window and adds the Esc handling; tied then binds it to a NativeControl whose address the
 * window keeps in its user data, where the picture's window procedure finds it. Positions pass
 * through unitPixels, which relates form units to screen pixels. Changing a memo's wrapping or
 * scroll bars replaces its window, so a handle must be read from the NativeControl again after
 * such a change and not kept.
 */
#include "platform/Controls.h"

#include <windows.h>

#include <commctrl.h>

#include <utility>

#include "platform/win32/native.h"

namespace platform {

namespace {

constexpr wchar_t kImageClass[] = L"TavrelImage";

// Null until tied has stored the pointer, so messages sent while the window is being created find
// no control.
NativeControl* controlOf(HWND window) {
  return reinterpret_cast<NativeControl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Paints the invalidated part of the picture from its own rows: they are a top-down
// 24-bit DIB's rows already (BGR, padded to 4 bytes), so a band of them goes to the
// screen as it is, each picture pixel on a whole square of `unit` x `unit` screen pixels
// (the picture scale; pixels repeated, never blended). What the picture does not cover
// shows the form's colour.
void paintImage(HWND window, const TImage& image, int unit) {
  PAINTSTRUCT paint{};
  const HDC context = ::BeginPaint(window, &paint);
  const codec::Picture& picture = image.Picture();
  const RECT whole{0, 0, LONG(picture.width()) * unit, LONG(picture.height()) * unit};
  RECT part{};
  // An empty picture has no overlap with the part, so its rows are never read and the form's
  // colour fills everything. After drawing, the picture's area is excluded from clipping, so the
  // fill cannot paint over it.
  if (::IntersectRect(&part, &paint.rcPaint, &whole)) {
    // The picture's rows and columns that the part touches.
    const LONG firstRow = part.top / unit;
    // The end is rounded up and the start down, so that partly touched picture pixels are drawn
    // whole. With unit 3 and a part from 4 to 10, firstRow is 1 and endRow is (10 + 2) / 3 = 4:
    // three rows, covering screen pixels 3 to 12.
    const LONG endRow = (part.bottom + unit - 1) / unit;
    const LONG firstColumn = part.left / unit;
    const LONG endColumn = (part.right + unit - 1) / unit;
    const int rows = int(endRow - firstRow);
    BITMAPINFO band{};
    band.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    band.bmiHeader.biWidth = LONG(picture.width());
    // The height is the band's and not the picture's, because the bits start at firstRow; the
    // source row in both calls below is therefore 0.
    band.bmiHeader.biHeight = -rows;  // top-down
    band.bmiHeader.biPlanes = 1;
    band.bmiHeader.biBitCount = 24;
    band.bmiHeader.biCompression = BI_RGB;
    const void* bits = picture.row(std::uint32_t(firstRow));
    if (unit == 1) {
      ::SetDIBitsToDevice(context, firstColumn, firstRow, DWORD(endColumn - firstColumn), DWORD(rows), firstColumn, 0,
                          0, UINT(rows), bits, &band, DIB_RGB_COLORS);
    } else {
      ::SetStretchBltMode(context, COLORONCOLOR);
      // A top-down DIB's source rectangle counts rows from its top.
      ::StretchDIBits(context, firstColumn * unit, firstRow * unit, (endColumn - firstColumn) * unit, rows * unit,
                      firstColumn, 0, endColumn - firstColumn, rows, bits, &band, DIB_RGB_COLORS, SRCCOPY);
    }
    ::ExcludeClipRect(context, whole.left, whole.top, whole.right, whole.bottom);
  }
  ::FillRect(context, &paint.rcPaint, ::GetSysColorBrush(COLOR_BTNFACE));
  ::EndPaint(window, &paint);
}

LRESULT CALLBACK imageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeControl* native = controlOf(window);
  // Before the window is tied there is no picture to paint, and the default handling takes every
  // message.
  if (native != nullptr) {
    switch (message) {
      case WM_PAINT:
        paintImage(window, static_cast<const TImage&>(native->control),
                   detail::displayScale(native->control.Owner()).pictureScale);
        return 0;
      case WM_ERASEBKGND:
        return 1;  // painted whole in WM_PAINT, without flicker
      default:
        break;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void registerImageClass() {
  // The static's initializer runs once, however many images are made; a second registration of the
  // same class name would fail.
  static const bool registered = [] {
    WNDCLASSEXW image{};
    image.cbSize = sizeof image;
    image.lpfnWndProc = imageProcedure;
    image.hInstance = moduleInstance();
    image.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    image.lpszClassName = kImageClass;
    return ::RegisterClassExW(&image) != 0;
  }();
  (void)registered;
}

// Enter presses a button that has the focus, as Space does.
LRESULT CALLBACK buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    ::SendMessageW(window, BM_CLICK, 0, 0);
    return 0;
  }
  // Tells a dialog manager to leave all keys to the button; otherwise it could keep Enter for
  // itself.
  if (message == WM_GETDLGCODE) return DLGC_BUTTON | DLGC_WANTALLKEYS;
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// Esc in any control of a form presses the form's cancel button.
LRESULT CALLBACK escapeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  // When pressCancelButton returns false, Esc goes on to the control as an ordinary key.
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE && reinterpret_cast<NativeForm*>(data)->pressCancelButton())
    return 0;
  // A subclass must be taken off before its window is gone, and this is the last message a window
  // gets. Procedure and id together name a subclass, so the pair must match the one makeChild set.
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(window, escapeProcedure, 2);
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// A child window of the form's client panel, in the form's font, tied to its control.
HWND makeChild(TForm& owner, const wchar_t* windowClass, DWORD style, DWORD extendedStyle, const std::wstring& text) {
  // The child starts visible but with no size; it shows once its bounds are set.
  const HWND window = ::CreateWindowExW(extendedStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                                        0, 0, owner.Native()->panel, nullptr, moduleInstance(), nullptr);
  if (owner.Native()->font != nullptr) ::SendMessageW(window, WM_SETFONT, WPARAM(owner.Native()->font), FALSE);
  ::SetWindowSubclass(window, escapeProcedure, 2, DWORD_PTR(owner.Native()));
  return window;
}

// The window holds only a plain address, while the returned pointer owns the object. The object
// must therefore stay at that address for as long as the window may look it up.
NativeControlPointer tied(TControl& control, HWND window) {
  NativeControlPointer native(new NativeControl(control, window));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(native.get()));
  return native;
}

}  // namespace

void NativeControlDeleter::operator()(NativeControl* native) const { delete native; }

void TControl::SetName(const std::string&) {}

namespace {
// GetWindowRect answers in screen coordinates; mapping both corners to the parent gives the
// position that SetWindowPos expects for a child. The result is in pixels, not form units.
RECT boundsOf(HWND window) {
  RECT bounds{};
  ::GetWindowRect(window, &bounds);
  ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}
}  // namespace

namespace {
// Controls are placed in form units: whole multiples of the window's pixels.
int unitPixels(const TControl& control) { return detail::displayScale(control.Owner()).pictureScale; }
}  // namespace

int TControl::Left() const { return boundsOf(native_->window).left / unitPixels(*this); }
int TControl::Top() const { return boundsOf(native_->window).top / unitPixels(*this); }
int TControl::Width() const {
  const RECT bounds = boundsOf(native_->window);
  return (bounds.right - bounds.left) / unitPixels(*this);
}
int TControl::Height() const {
  const RECT bounds = boundsOf(native_->window);
  return (bounds.bottom - bounds.top) / unitPixels(*this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Form units become pixels here and the getters divide by the same unit: at unit 2 a left of 10
  // is placed at pixel 20, and Left gives 10 again.
  const int unit = unitPixels(*this);
  ::SetWindowPos(native_->window, nullptr, left * unit, top * unit, width * unit, height * unit,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::Show() {
  ::ShowWindow(native_->window, SW_SHOW);
  // Set for buttons, so that Enter or Space works on one as soon as it appears.
  if (native_->takesFocusWhenShown) ::SetFocus(native_->window);
}

void TControl::Hide() {
  // The keyboard goes back to the form, so that its keys (scrolling, Esc) keep working.
  const HWND focus = ::GetFocus();
  // Asked before hiding, while the focus is still where the user left it. A focused window inside
  // the control counts too.
  const bool hadFocus = focus != nullptr && (focus == native_->window || ::IsChild(native_->window, focus));
  ::ShowWindow(native_->window, SW_HIDE);
  if (hadFocus) ::SetFocus(owner_.Native()->window);
}
// False also when a parent window is hidden, even if the control itself was shown.
bool TControl::Visible() const { return ::IsWindowVisible(native_->window) != FALSE; }
// Paints before returning, whereas PictureChanged only marks the image to be painted when its next
// WM_PAINT comes.
void TControl::Repaint() { ::RedrawWindow(native_->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

TImage::TImage(TForm& owner) : TControl(owner) {
  registerImageClass();
  Attach(tied(*this, makeChild(owner, kImageClass, 0, 0, L"")));
}
TImage::~TImage() = default;

void TImage::PictureChanged() { ::InvalidateRect(Native()->window, nullptr, FALSE); }

namespace {

// A multi-line edit's style for the memo's settings. Windows fixes wrapping and scroll
// bars when it makes the edit, so changing them makes the edit again.
DWORD memoStyle(bool wordWrap, ScrollBars bars, bool readOnly) {
  DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
  // A multi-line edit wraps its lines unless it may scroll sideways, so this flag is what turns
  // wrapping off.
  if (!wordWrap) style |= ES_AUTOHSCROLL;
  if (readOnly) style |= ES_READONLY;
  if (bars == ScrollBars::Vertical || bars == ScrollBars::Both) style |= WS_VSCROLL;
  if (bars == ScrollBars::Horizontal || bars == ScrollBars::Both) style |= WS_HSCROLL;
  return style;
}

// The reverse of memoStyle for the bars, so that SetWordWrap can carry them over from the old
// window.
ScrollBars barsOf(DWORD style) {
  const bool vertical = (style & WS_VSCROLL) != 0;
  const bool horizontal = (style & WS_HSCROLL) != 0;
  return vertical && horizontal ? ScrollBars::Both
         : vertical             ? ScrollBars::Vertical
         : horizontal           ? ScrollBars::Horizontal
                                : ScrollBars::None;
}

std::wstring textOf(HWND window) {
  // One place more for the final zero, which GetWindowTextW writes but does not count; the resize
  // then drops it.
  std::wstring text(std::size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(std::size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

// Makes the memo's edit again with `style`, keeping its text, place, visibility and colour.
void remakeEdit(TMemo& memo, DWORD style) {
  NativeControl& native = *memo.Native();
  const HWND old = native.window;
  const RECT bounds = boundsOf(old);
  // Reads the edit's own flag and not IsWindowVisible, which would be false for every memo on a
  // form not yet shown and would leave the new edit hidden.
  const bool visible = (::GetWindowLongW(old, GWL_STYLE) & WS_VISIBLE) != 0;
  const std::wstring text = textOf(old);
  const HWND made = makeChild(memo.Owner(), L"EDIT", style, WS_EX_CLIENTEDGE, text);
  ::SetWindowPos(made, old, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOACTIVATE);
  ::SetWindowLongPtrW(made, GWLP_USERDATA, LONG_PTR(&native));
  if (!visible) ::ShowWindow(made, SW_HIDE);
  // The control changes to the new window before the old one is destroyed, so it never holds a
  // dead handle. The colour survives because its brush is kept in the NativeControl, not in the
  // window.
  native.window = made;
  ::DestroyWindow(old);
}

DWORD styleOf(const TMemo& memo) { return DWORD(::GetWindowLongW(memo.Native()->window, GWL_STYLE)); }

}  // namespace

TMemo::TMemo(TForm& owner) : TControl(owner) {
  Attach(tied(*this, makeChild(owner, L"EDIT", memoStyle(true, ScrollBars::None, false), WS_EX_CLIENTEDGE, L"")));
}

TMemo::~TMemo() {
  if (Native()->background != nullptr) ::DeleteObject(Native()->background);
}

// Unlike wrapping and bars, this can change on a living edit. The edit records it in its style,
// where the setters that remake the window read it back.
void TMemo::SetReadOnly(bool readOnly) { ::SendMessageW(Native()->window, EM_SETREADONLY, readOnly, 0); }

void TMemo::SetScrollBars(ScrollBars bars) {
  const DWORD style = styleOf(*this);
  // The memo's other settings are passed along, since the new edit gets nothing from the old style
  // by itself.
  remakeEdit(*this, memoStyle(wordWrap_, bars, (style & ES_READONLY) != 0));
}

void TMemo::SetColor(codec::Color background) {
  // Each brush is a GDI object that lasts until deleted, so the earlier one goes before its handle
  // is overwritten.
  if (Native()->background != nullptr) ::DeleteObject(Native()->background);
  Native()->background =
      ::CreateSolidBrush(RGB(codec::redOf(background), codec::greenOf(background), codec::blueOf(background)));
  Native()->backgroundColour = background;
  ::InvalidateRect(Native()->window, nullptr, TRUE);
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
  std::wstring text;
  // The break stands between lines and not after the last: "a", "" and "b" become a, two breaks
  // and b, which Lines splits into the same three. An empty list gives an empty text, which Lines
  // returns as one empty line.
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? L"" : L"\r\n") + wide(lines[i]);
  ::SetWindowTextW(Native()->window, text.c_str());
}

std::vector<std::string> TMemo::Lines() const {
  const std::wstring text = textOf(Native()->window);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(L"\r\n", start);
    lines.push_back(utf8(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start)));
    if (end == std::wstring::npos) return lines;
    // Skips both characters of the break: for a, break, b the break is found at 1 and the next
    // line starts at 3. A text ending in a break yields a last empty line.
    start = end + 2;
  }
}

void TMemo::SetWordWrap(bool wrap) {
  wordWrap_ = wrap;
  const DWORD style = styleOf(*this);
  remakeEdit(*this, memoStyle(wrap, barsOf(style), (style & ES_READONLY) != 0));
}

TButton::TButton(TForm& owner, const std::string& caption) : TControl(owner) {
  const HWND button = makeChild(owner, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, wide(caption));
  ::SetWindowSubclass(button, buttonProcedure, 1, 0);
  Attach(tied(*this, button));
  Native()->takesFocusWhenShown = true;
}

// Must name the same procedure and id as the constructor; the Esc subclass with id 2 stays until
// WM_NCDESTROY.
TButton::~TButton() { ::RemoveWindowSubclass(Native()->window, buttonProcedure, 1); }

// Only records the choice; the key itself arrives through escapeProcedure, which asks the form.
void TButton::SetCancel(bool cancel) { cancel_ = cancel; }

}  // namespace platform
