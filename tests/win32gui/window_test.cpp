// The window on the Win32 layer, under Wine in a real X display: its start-up, the live
// preview of the open dialog, the file commands with their dialogs and questions, the
// error report, the help view and the About box, driven as a person drives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "os/win32/windows_text.h"
#include "platform/Application.h"
#include "platform/win32/native.h"
#include "samples/pictures.h"
#include "support/fault_hook.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "win32gui/driver.h"

namespace win32_objects = platform::win32_objects;
using testing_support::makePXG;
using testing_support::readBytes;
using testing_support::writeBytes;
using win32_testing::command;
using win32_testing::onDialog;
using win32_testing::pump;
using win32_testing::WorkingFolder;

namespace {

HWND windowOf(const TForm1& form) { return win32_objects::window(form); }

SIZE clientSize(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

SIZE outerSize(HWND window) {
  RECT outer{};
  ::GetWindowRect(window, &outer);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

std::wstring textOf(HWND window) {
  std::wstring text(std::size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(std::size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

std::wstring menuText(HMENU menu, int position) {
  wchar_t text[64] = {};
  ::GetMenuStringW(menu, UINT(position), text, 64, MF_BYPOSITION);
  return text;
}

// Runs a menu item's command as choosing it does.
void choose(const TForm1& form, const platform::TMenuItem* item) {
  command(windowOf(form), win32_objects::command(*item));
}

bool isListing(HWND dialog, const wchar_t* name) { return win32_testing::fileDialogListing(dialog, name); }

std::string pxgconvPath() { return PXGCONV_PATH; }

// Every test: no dialog may be left open for the safety net to close.
class Win32Window : public testing::Test {
 protected:
  void TearDown() override { win32_testing::failForStrayDialogs(); }
};

TEST_F(Win32Window, StartsAsDesigned) {
  TForm1 form;
  form.Show();
  const HWND window = windowOf(form);
  EXPECT_EQ(textOf(window), L"Tavrel");
  EXPECT_EQ(clientSize(window).cx, 322);
  EXPECT_EQ(clientSize(window).cy, 242);
  EXPECT_EQ(form.ClientWidth(), 322);
  EXPECT_EQ(form.ClientHeight(), 242);
  // A fixed frame with the system menu and the minimise box, no maximise box.
  const LONG style = ::GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // Centred on the screen's work area.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT outer{};
  ::GetWindowRect(window, &outer);
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 2);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 2);
  // White, corner to corner, as painted on the screen.
  for (const POINT at : {POINT{0, 0}, POINT{160, 120}, POINT{321, 241}}) {
    EXPECT_EQ(win32_testing::shownAt(window, at.x, at.y), RGB(255, 255, 255)) << at.x << "," << at.y;
  }
  EXPECT_TRUE(form.Image1->Visible());
  EXPECT_FALSE(form.Memo1->Visible());
  EXPECT_FALSE(form.Button1->Visible());
}

TEST_F(Win32Window, HasTheMenusWithTheirAccessLetters) {
  TForm1 form;
  const HMENU bar = ::GetMenu(windowOf(form));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(::GetMenuItemCount(bar), 2);
  EXPECT_EQ(menuText(bar, 0), L"&File");
  EXPECT_EQ(menuText(bar, 1), L"Help");
  const HMENU file = ::GetSubMenu(bar, 0);
  const wchar_t* fileItems[] = {L"&Open &PXG file...",
                                L"Convert to B&MP...",
                                L"",
                                L"Open &BMP file...",
                                L"Convert to P&XG file...",
                                L"",
                                L"E&xit"};
  ASSERT_EQ(::GetMenuItemCount(file), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(menuText(file, i), fileItems[i]) << i;
    EXPECT_EQ((::GetMenuState(file, UINT(i), MF_BYPOSITION) & MF_SEPARATOR) != 0, fileItems[i][0] == L'\0') << i;
  }
  const HMENU help = ::GetSubMenu(bar, 1);
  ASSERT_EQ(::GetMenuItemCount(help), 2);
  EXPECT_EQ(menuText(help, 0), L"&Help");
  EXPECT_EQ(menuText(help, 1), L"&About...");
}

// Moving through the open dialog's list shows each valid PXG file at once; an invalid or
// vanished one changes nothing, and cancelling keeps the last one shown.
TEST_F(Win32Window, TheOpenDialogPreviewsEachValidFileItsListSelects) {
  WorkingFolder folder;
  writeBytes(folder.file("small.pxg"), makePXG(40, 30, [](auto x, auto) { return x % 16; }));
  writeBytes(folder.file("large.pxg"), makePXG(200, 100, [](auto, auto y) { return 9 + y % 2; }));
  writeBytes(folder.file("bad.pxg"), {9, 0, 9, 0, 1, 2, 3});  // shorter than its header says
  writeBytes(folder.file("gone.pxg"), makePXG(17, 5, [](auto, auto) { return 4; }));
  TForm1 form;
  form.Show();
  struct Shown {
    int width, height;
  };
  std::vector<Shown> shown;
  std::string current;
  const auto look = [&] { shown.push_back({form.ClientWidth(), form.ClientHeight()}); };
  onDialog([](HWND dialog) { return isListing(dialog, L"small.pxg"); },
           [&](HWND dialog) {
             EXPECT_TRUE(win32_testing::selectInList(dialog, L"small.pxg"));
             current = form.OpenDialog1.FileName();
             look();
             win32_testing::selectInList(dialog, L"bad.pxg");
             look();
             win32_testing::selectInList(dialog, L"large.pxg");
             look();
             std::filesystem::remove(folder.file("gone.pxg"));
             win32_testing::selectInList(dialog, L"gone.pxg");
             look();
             win32_testing::press(dialog, IDCANCEL);
           });
  choose(form, form.OpenPXGfile1);
  ASSERT_TRUE(win32_testing::allDialogActionsRan());
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(current, folder.windowsPath("small.pxg"));
  EXPECT_EQ(shown[0].width, 40);
  EXPECT_EQ(shown[0].height, 30);
  EXPECT_EQ(shown[1].width, 40);  // bad.pxg: nothing changed
  EXPECT_EQ(shown[2].width, 200);
  EXPECT_EQ(shown[2].height, 100);
  EXPECT_EQ(shown[3].width, 200);  // gone.pxg: nothing changed
  // Cancelled: the last one shown stays, and no file name was taken.
  EXPECT_EQ(form.ClientWidth(), 200);
  EXPECT_EQ(clientSize(windowOf(form)).cx, 200);
  EXPECT_EQ(form.OpenDialog1.FileName(), "");
  // Painted from the picture's rows: index 9 (85, 85, 255) on even rows, 10 on odd ones.
  EXPECT_EQ(win32_testing::shownAt(windowOf(form), 199, 98), RGB(85, 85, 255));
  EXPECT_EQ(win32_testing::shownAt(windowOf(form), 0, 99), RGB(85, 255, 85));
}

// The dialog with the preview opens beside the window, covering none of it where the
// screen has room.
TEST_F(Win32Window, TheOpenDialogOpensBesideTheWindow) {
  WorkingFolder folder;
  writeBytes(folder.file("a.pxg"), makePXG(8, 8, [](auto, auto) { return 1; }));
  TForm1 form;
  form.Show();
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::SetWindowPos(windowOf(form), nullptr, work.left, work.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT owner{};
  ::GetWindowRect(windowOf(form), &owner);
  RECT dialogRect{};
  onDialog([](HWND dialog) { return isListing(dialog, L"a.pxg"); },
           [&](HWND dialog) {
             ::GetWindowRect(dialog, &dialogRect);
             win32_testing::press(dialog, IDCANCEL);
           });
  choose(form, form.OpenPXGfile1);
  RECT both{};
  EXPECT_FALSE(::IntersectRect(&both, &owner, &dialogRect)) << dialogRect.left << "," << dialogRect.top;
  EXPECT_GE(dialogRect.left, work.left);
  EXPECT_LE(dialogRect.right, work.right);
}

// A name typed into the name box is previewed as it is typed, then opened.
TEST_F(Win32Window, ATypedNameIsPreviewedAndOpened) {
  WorkingFolder folder;
  writeBytes(folder.file("typed.pxg"), makePXG(24, 12, [](auto, auto) { return 14; }));
  TForm1 form;
  form.Show();
  int widthWhileTyping = 0;
  onDialog([](HWND dialog) { return isListing(dialog, L"typed.pxg"); },
           [&](HWND dialog) {
             win32_testing::typeName(dialog, L"typed.pxg");
             widthWhileTyping = form.ClientWidth();
             win32_testing::press(dialog, IDOK);
           });
  choose(form, form.OpenPXGfile1);
  EXPECT_EQ(widthWhileTyping, 24);
  EXPECT_EQ(form.OpenDialog1.FileName(), folder.windowsPath("typed.pxg"));
  EXPECT_EQ(form.ClientWidth(), 24);
  EXPECT_EQ(form.Image1->Picture().pixel(3, 3), codec::rgb(255, 255, 85));
}

// Open a BMP, convert it to PXG and back to BMP through the dialogs: the files are those
// pxgconv.exe writes; a second save asks before replacing, and No keeps the old file.
TEST_F(Win32Window, OpensAndConvertsBothFormatsAsPxgconvDoes) {
  WorkingFolder folder;
  const codec::Picture source = samples::photoLike(61, 37);
  codec::WriteBMPPicture(source, folder.file("in.bmp"));
  TForm1 form;
  form.Show();
  onDialog(win32_testing::isFileDialog, [](HWND dialog) { win32_testing::typeAndAccept(dialog, L"in.bmp"); });
  choose(form, form.OpenBMPfile1);
  EXPECT_EQ(form.OpenDialog2.FileName(), folder.windowsPath("in.bmp"));
  EXPECT_EQ(form.ClientWidth(), 61);
  EXPECT_EQ(form.ClientHeight(), 37);
  EXPECT_TRUE(codec::samePixels(form.Image1->Picture(), source));

  // Typed without its extension: the dialog adds the default one.
  onDialog(win32_testing::isFileDialog, [](HWND dialog) { win32_testing::typeAndAccept(dialog, L"window"); });
  choose(form, form.ConverttoPXGfile1);
  EXPECT_EQ(form.SaveDialog2.FileName(), folder.windowsPath("window.pxg"));
  EXPECT_TRUE(codec::samePixels(form.Image1->Picture(), samples::reduced(source)));  // now shows what it wrote
  onDialog(win32_testing::isFileDialog, [](HWND dialog) { win32_testing::typeAndAccept(dialog, L"window.bmp"); });
  choose(form, form.ConverttoBMP1);

  const auto toPXG = testing_support::runProgram(pxgconvPath(), {"in.bmp", "cli.pxg"}, folder.path());
  ASSERT_EQ(toPXG.exitCode, 0) << toPXG.err;
  const auto toBMP = testing_support::runProgram(pxgconvPath(), {"cli.pxg", "cli.bmp"}, folder.path());
  ASSERT_EQ(toBMP.exitCode, 0) << toBMP.err;
  EXPECT_EQ(readBytes(folder.file("window.pxg")), readBytes(folder.file("cli.pxg")));
  EXPECT_EQ(readBytes(folder.file("window.bmp")), readBytes(folder.file("cli.bmp")));

  // Saving over it asks first; No leaves the dialog open (then cancelled) and the file.
  writeBytes(folder.file("window.pxg"), {'o', 'l', 'd'});
  std::shared_ptr<win32_testing::SeenBox> question;
  onDialog(win32_testing::isFileDialog, [&](HWND dialog) {
    question = win32_testing::expectMessageBox(IDNO);
    onDialog(win32_testing::isFileDialog, [](HWND again) { win32_testing::press(again, IDCANCEL); });
    win32_testing::typeAndAccept(dialog, L"window.pxg");
  });
  choose(form, form.ConverttoPXGfile1);
  ASSERT_TRUE(question && question->seen);
  EXPECT_NE(question->text.find(L"replace"), std::wstring::npos) << os::utf8FromWide(question->text);
  EXPECT_EQ(readBytes(folder.file("window.pxg")), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  // Yes replaces it.
  onDialog(win32_testing::isFileDialog, [&](HWND dialog) {
    question = win32_testing::expectMessageBox(IDYES);
    win32_testing::typeAndAccept(dialog, L"window.pxg");
  });
  choose(form, form.ConverttoPXGfile1);
  EXPECT_TRUE(question->seen);
  EXPECT_EQ(readBytes(folder.file("window.pxg")), readBytes(folder.file("cli.pxg")));

  // Opening the PXG through its dialog shows it.
  onDialog(win32_testing::isFileDialog, [](HWND dialog) { win32_testing::typeAndAccept(dialog, L"cli.pxg"); });
  choose(form, form.OpenPXGfile1);
  EXPECT_TRUE(codec::samePixels(form.Image1->Picture(), samples::reduced(source)));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"cli.bmp", "cli.pxg", "in.bmp", "window.bmp", "window.pxg"}));

  // For the comparison with the Linux program, where the run asks for it.
  if (const char* keep = std::getenv("TAVREL_WINDOW_OUTPUTS")) {
    for (const char* name : {"in.bmp", "window.pxg", "window.bmp"}) {
      std::filesystem::copy_file(folder.file(name), std::string(keep) + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

// An error after validation (the file fails to read) is reported in the error report,
// with the error icon and one OK button, and the window stays exactly as it was. The
// typed name is previewed first, then opened: the error comes once for each.
TEST_F(Win32Window, AnErrorAfterValidationIsReportedAndChangesNothing) {
  WorkingFolder folder;
  writeBytes(folder.file("fails.pxg"), makePXG(50, 20, [](auto, auto) { return 12; }));
  TForm1 form;
  form.Show();
  const codec::Picture before = form.Image1->Picture().copy();
  testing_support::ScopedFaultHook faults([](os::FileOperation operation, const std::string&) {
    return operation == os::FileOperation::Read ? testing_support::kSystemIOError : 0;
  });
  std::shared_ptr<win32_testing::SeenBox> preview, opening;
  onDialog(win32_testing::isFileDialog, [&](HWND dialog) {
    preview = win32_testing::expectMessageBox();
    opening = win32_testing::expectMessageBox();
    win32_testing::typeAndAccept(dialog, L"fails.pxg");
  });
  choose(form, form.OpenPXGfile1);
  for (const auto& box : {preview, opening}) {
    ASSERT_TRUE(box && box->seen);
    EXPECT_EQ(os::utf8FromWide(box->text), std::string(testing_support::kSystemIOErrorMessage) + ".");
    EXPECT_EQ(os::utf8FromWide(box->caption), platform::Application->Title());
    EXPECT_EQ(box->icon, UINT(MB_ICONERROR));
    EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
  }
  EXPECT_TRUE(codec::samePixels(form.Image1->Picture(), before));
  EXPECT_EQ(form.ClientWidth(), 322);
  EXPECT_EQ(clientSize(windowOf(form)).cy, 242);
  EXPECT_TRUE(form.Image1->Visible());
}

// Saving over a file another program is changing (pxgconv putting pictures back into it)
// is refused with the error report, and the file is left to that program.
TEST_F(Win32Window, ASaveOverAFileAnotherProgramIsChangingIsRefused) {
  WorkingFolder folder;
  writeBytes(folder.file("busy.pxg"), {'o', 'l', 'd'});
  TForm1 form;
  form.Show();
  const testing_support::HeldByAnotherProcess changing(folder.file("busy.pxg"));
  std::shared_ptr<win32_testing::SeenBox> question, error;
  onDialog(win32_testing::isFileDialog, [&](HWND dialog) {
    question = win32_testing::expectMessageBox(IDYES);
    error = win32_testing::expectMessageBox();
    win32_testing::typeAndAccept(dialog, L"busy.pxg");
  });
  choose(form, form.ConverttoPXGfile1);
  ASSERT_TRUE(question && question->seen);
  ASSERT_TRUE(error && error->seen);
  EXPECT_EQ(os::utf8FromWide(error->text), "File is being changed by another program.");
  EXPECT_EQ(error->icon, UINT(MB_ICONERROR));
  EXPECT_EQ(readBytes(folder.file("busy.pxg")), std::vector<std::uint8_t>({'o', 'l', 'd'}));
}

// An error in a handler reaches the error report, and the next command runs as usual.
TEST_F(Win32Window, AnErrorInAHandlerIsReportedAndDispatchGoesOn) {
  TForm1 form;
  form.Show();
  form.Exit1->OnClick = [] { throw os::EInOutError(2, "File not found"); };
  auto box = win32_testing::expectMessageBox();
  choose(form, form.Exit1);
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->text, L"File not found.");
  EXPECT_TRUE(form.Visible());
  form.Exit1->OnClick = [&form] { form.Exit1Click(); };
  choose(form, form.Exit1);
  EXPECT_FALSE(form.Visible());
  pump();  // the closed main form's end of the loop
}

// Help shows the help text in the 328 x 286 window without menus, Back (focused, Enter
// presses it) brings the picture back.
TEST_F(Win32Window, TheHelpViewAndBack) {
  WorkingFolder folder;
  writeBytes(folder.file("p.pxg"), makePXG(90, 70, [](auto, auto) { return 3; }));
  TForm1 form;
  form.Show();
  LoadPXGFile(folder.file("p.pxg"));
  choose(form, form.About1);
  const HWND window = windowOf(form);
  EXPECT_EQ(outerSize(window).cx, 328);
  EXPECT_EQ(outerSize(window).cy, 286);
  EXPECT_EQ(::GetMenu(window), nullptr);
  EXPECT_FALSE(form.Image1->Visible());
  EXPECT_TRUE(form.Memo1->Visible());
  EXPECT_TRUE(form.Button1->Visible());
  const HWND memo = win32_objects::window(*form.Memo1);
  EXPECT_TRUE(form.Memo1->WordWrap());
  EXPECT_FALSE(::GetWindowLongW(memo, GWL_STYLE) & ES_AUTOHSCROLL);  // wraps
  EXPECT_TRUE(::GetWindowLongW(memo, GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(::GetWindowLongW(memo, GWL_STYLE) & WS_VSCROLL);
  const std::vector<std::string> lines = form.Memo1->Lines();
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "Tavrel version 1.01");
  EXPECT_EQ(lines[4], "Как пользоваться программой.");
  EXPECT_EQ(textOf(memo).substr(0, 21), L"Tavrel version 1.01\r\n");
  EXPECT_EQ(form.Memo1->Left(), 0);
  EXPECT_EQ(form.Memo1->Top(), 23);
  EXPECT_EQ(form.Button1->Height(), 23);
  const HWND back = win32_objects::window(*form.Button1);
  EXPECT_EQ(::GetFocus(), back);
  // The memo's colour, clInactiveBorder, where its text leaves room.
  EXPECT_EQ(win32_testing::shownAt(memo, 300, 200), RGB(212, 208, 200));

  ::SendMessageW(back, WM_KEYDOWN, VK_RETURN, 0);
  pump();
  EXPECT_TRUE(form.Image1->Visible());
  EXPECT_FALSE(form.Memo1->Visible());
  EXPECT_FALSE(form.Button1->Visible());
  EXPECT_NE(::GetMenu(window), nullptr);
  EXPECT_EQ(form.ClientWidth(), 90);
  EXPECT_EQ(clientSize(window).cy, 70);
}

// Started in its own folder (as from the Start menu) or in the Windows folder, Tavrel
// starts in the person's Pictures folder (Documents where there is none); started
// anywhere else, it stays there.
TEST_F(Win32Window, StartsInThePersonsFolderWhenStartedInItsOwn) {
  const auto current = [] {
    std::wstring folder(32768, L'\0');
    folder.resize(::GetCurrentDirectoryW(DWORD(folder.size()), folder.data()));
    return folder;
  };
  const auto known = [](REFKNOWNFOLDERID which) {
    PWSTR found = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(which, 0, nullptr, &found))) folder = found;
    ::CoTaskMemFree(found);
    return folder;
  };
  const auto upper = [](std::wstring path) {
    ::CharUpperBuffW(path.data(), DWORD(path.size()));
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return path;
  };
  const std::wstring before = current();
  std::wstring program(32768, L'\0');
  program.resize(::GetModuleFileNameW(nullptr, program.data(), DWORD(program.size())));
  program.erase(program.find_last_of(L"\\/"));
  std::wstring windows(MAX_PATH, L'\0');
  windows.resize(::GetWindowsDirectoryW(windows.data(), MAX_PATH));
  std::wstring wanted = known(FOLDERID_Pictures);
  if (::GetFileAttributesW(wanted.c_str()) == INVALID_FILE_ATTRIBUTES) wanted = known(FOLDERID_Documents);
  ASSERT_FALSE(wanted.empty());
  for (const std::wstring& start : {program, windows}) {
    SCOPED_TRACE(os::utf8FromWide(start));
    ASSERT_TRUE(::SetCurrentDirectoryW(start.c_str()));
    platform::StartInThePersonsFolder();
    EXPECT_EQ(upper(current()), upper(wanted));
  }
  {
    const WorkingFolder elsewhere;
    const std::wstring there = current();
    platform::StartInThePersonsFolder();
    EXPECT_EQ(current(), there);
  }
  ::SetCurrentDirectoryW(before.c_str());
}

// The error report's caption is the program's title, from its file name: tavrel.exe is
// "Tavrel" (these tests' own program is titled after its name).
TEST_F(Win32Window, TheTitleComesFromTheProgramsFileName) {
  EXPECT_EQ(platform::Application->Title(), "Window_tests");
  const std::pair<const char*, const char*> cases[] = {{"C:\\Program Files\\Tavrel\\tavrel.exe", "Tavrel"},
                                                       {"D:/GAMES/TAVREL.EXE", "Tavrel"},
                                                       {"\\\\server\\share\\my.prog.exe", "My"},
                                                       {"x", "X"}};
  for (const auto& [path, title] : cases) EXPECT_EQ(platform::TitleFromExecutable(path), title) << path;
}

TEST_F(Win32Window, TheAboutBoxShowsNameVersionAndAuthors) {
  TForm1 form;
  form.Show();
  auto box = win32_testing::expectMessageBox();
  choose(form, form.About2);
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->caption, L"About");
  EXPECT_EQ(box->text, L"Tavrel\nversion 1.01\nWritten by the Tavrel authors\nCopyright (C) 2026 the Tavrel authors");
  EXPECT_EQ(box->icon, UINT(MB_ICONINFORMATION));
  EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
}

// The picture is painted from its own rows, and only where the window was invalidated:
// rows changed in memory show once their band is invalidated, the others stay as painted.
TEST_F(Win32Window, PaintsTheInvalidatedBandFromThePicturesRows) {
  TForm1 form;
  form.Show();
  const HWND window = windowOf(form);
  codec::Picture& picture = form.Image1->EditPicture();
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) picture.setPixel(x, y, codec::rgb(std::uint8_t(y), 0, 0));
  }
  form.Image1->PictureChanged();
  EXPECT_EQ(win32_testing::shownAt(window, 7, 120), RGB(120, 0, 0));
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) picture.setPixel(x, y, codec::rgb(0, std::uint8_t(y), 0));
  }
  const RECT band{0, 150, 322, 160};
  ::InvalidateRect(win32_objects::window(*form.Image1), &band, FALSE);
  EXPECT_EQ(win32_testing::shownAt(window, 7, 150), RGB(0, 150, 0));
  EXPECT_EQ(win32_testing::shownAt(window, 321, 159), RGB(0, 159, 0));
  EXPECT_EQ(win32_testing::shownAt(window, 7, 160), RGB(160, 0, 0));  // not invalidated: as painted before
  EXPECT_EQ(win32_testing::shownAt(window, 7, 20), RGB(20, 0, 0));
}

// A picture larger than the screen: the window fills the work area and scrolls; a tiny
// one keeps the title and menu bar in sight.
TEST_F(Win32Window, FitsPicturesOfAnySizeOnTheScreen) {
  WorkingFolder folder;
  TForm1 form;
  form.Show();
  writeBytes(folder.file("huge.pxg"), makePXG(4000, 3000, [](auto x, auto) { return x == 3999 ? 12 : 1; }));
  LoadPXGFile(folder.file("huge.pxg"));
  const HWND window = windowOf(form);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT outer{};
  ::GetWindowRect(window, &outer);
  EXPECT_EQ(form.ClientWidth(), 4000);
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
  EXPECT_EQ(outer.right - outer.left, work.right - work.left);
  const LONG style = ::GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_HSCROLL);
  EXPECT_TRUE(style & WS_VSCROLL);
  // Scrolled to the far right, the last column shows, painted.
  ::SendMessageW(window, WM_HSCROLL, SB_RIGHT, 0);
  ::SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(win32_testing::shownAt(window, clientSize(window).cx - 1, clientSize(window).cy - 1), RGB(255, 85, 85));
  EXPECT_EQ(win32_testing::shownAt(window, clientSize(window).cx - 2, clientSize(window).cy - 1), RGB(0, 0, 170));

  writeBytes(folder.file("tiny.pxg"), makePXG(1, 1, [](auto, auto) { return 12; }));
  LoadPXGFile(folder.file("tiny.pxg"));
  EXPECT_GE(outerSize(window).cx, platform::kMinimumOuterWidth);
  EXPECT_FALSE(::GetWindowLongW(window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
  EXPECT_EQ(form.ClientWidth(), 1);
  EXPECT_EQ(clientSize(window).cy, 1);
  EXPECT_EQ(win32_testing::shownAt(window, 0, 0), RGB(255, 85, 85));
  EXPECT_EQ(win32_testing::shownAt(window, 5, 0), ::GetSysColor(COLOR_BTNFACE));  // the form's colour
}

// tavrel.exe carries its 32 x 32 icon, the version 1.01 and a manifest asking for the
// common controls' version 6 and for awareness of the display's scale, and is a window
// program, which starts with no console.
TEST_F(Win32Window, TheProgramCarriesItsIconVersionAndManifest) {
  const std::wstring path = os::wideFromUTF8(TAVREL_EXE_PATH);
  const HMODULE program =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << ::GetLastError();
  const HICON icon = HICON(::LoadImageW(program, L"TAVREL", IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon, &info));
  BITMAP bitmap{};
  ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 32);
  EXPECT_EQ(bitmap.bmHeight, 32);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  ::DestroyIcon(icon);

  const HRSRC manifest = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const auto* text = static_cast<const char*>(::LockResource(::LoadResource(program, manifest)));
  const std::string manifestText(text, ::SizeofResource(program, manifest));
  EXPECT_NE(manifestText.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifestText.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifestText.find("<dpiAware"), std::string::npos);

  const HRSRC version = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_NE(version, nullptr);
  const auto* block = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(program, version)));
  const std::wstring versionText(reinterpret_cast<const wchar_t*>(block), ::SizeofResource(program, version) / 2);
  // A string's key, ended and padded with zeros to a 4-byte boundary, then its value.
  const auto value = [&versionText](const std::wstring& key) {
    std::size_t at = versionText.find(key);
    if (at == std::wstring::npos) return std::wstring();
    at += key.size();
    while (at < versionText.size() && versionText[at] == L'\0') ++at;
    return std::wstring(versionText.c_str() + at);
  };
  EXPECT_EQ(value(L"FileVersion"), L"1.01");
  EXPECT_EQ(value(L"ProductName"), L"Tavrel");
  ::FreeLibrary(program);

  // The PE header's subsystem: 2, a window program.
  const std::vector<std::uint8_t> bytes = readBytes(TAVREL_EXE_PATH);
  ASSERT_GT(bytes.size(), 0x200u);
  const std::uint32_t header = bytes[0x3c] | bytes[0x3d] << 8 | bytes[0x3e] << 16 | std::uint32_t(bytes[0x3f]) << 24;
  const std::size_t subsystem = header + 4 + 20 + 68;  // signature, file header, optional header's field
  ASSERT_LT(subsystem + 1, bytes.size());
  EXPECT_EQ(bytes[subsystem] | bytes[subsystem + 1] << 8, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace

int main(int argc, char** argv) {
  platform::TApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
