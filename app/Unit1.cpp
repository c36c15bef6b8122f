/*
 * Builds the main window and answers its menu. The constructor publishes the window as Form1,
 * creates the menu, controls and dialogs, and ends with a white picture. The open and convert
 * handlers run a dialog and pass the chosen name to a file command, which reaches back to Image1
 * through Form1. The help view takes over the same client area: About1Click() hides the image and
 * the menus, and Button1Click() brings them back, taking the window's size from Image1.
 */
#include "app/Unit1.h"

#include <string>
#include <vector>

#include "app/FileCommands.h"
#include "codec/picture.h"
#include "codec/pxg/pxg_format.h"
#include "os/file_routines.h"
#include "tavrel/version.h"

TForm1* Form1 = nullptr;

namespace {
const std::string kAuthorLine = "Written by the Tavrel authors";
const std::string kCopyrightLine = "Copyright (C) 2026 the Tavrel authors";

// The help text, as the window's design holds it.
std::vector<std::string> helpLines() {
  // TAVREL_VERSION must be a string literal: it is joined to the text before it by literal
  // concatenation.
  return {"Tavrel version " TAVREL_VERSION,
          kAuthorLine,
          kCopyrightLine,
          "",
          "Как пользоваться программой.",
          "~~~~~~~~~~~~~~~~~~~~~~~",
          "Эта программа предназначена для конвертирования файлов:",
          "BMP - Windows BitMaP",
          "или как их ещё называют:",
          "DIB - Device Independent Bitmap (аппаратно-независимый битовый образ).",
          "в формат, в котором хранят свои рисунки компиляторы Borland Pascal и Borland C,",
          "то есть созданных при помощи функций GetImage, или обратно в BMP, для дорисовки",
          "в каком-нибудь редакторе типа Paint."};
}

// Descriptions and patterns alternate, separated by bars; each pair is one choice in the dialog.
const std::string kPXGFilter = "PXG file|*.PXG|All files|*.*";
const std::string kBMPFilter = "Windows BMP file|*.BMP|All files|*.*";
}  // namespace

TForm1::TForm1() : MainMenu1(this), OpenDialog1(this), SaveDialog1(this), OpenDialog2(this), SaveDialog2(this) {
  // The file commands find the window through this pointer, so it must be set before one of them
  // can run.
  Form1 = this;
  SetName("Form1");
  SetCaption("Tavrel");
  SetIcon("tavrel");
  SetFont("MS Sans Serif", 11);
  designMenu();
  SetMenu(&MainMenu1);
  SetClientWidth(322);
  SetClientHeight(242);

  Image1 = Add<platform::TImage>();
  Image1->SetName("Image1");
  // A first size only: FormCreate() stretches the image to the whole client area.
  Image1->SetBounds(0, 0, 321, 241);

  Memo1 = Add<platform::TMemo>();
  Memo1->SetName("Memo1");
  Memo1->SetBounds(ScaleValue(8), ScaleValue(40), ScaleValue(65), ScaleValue(33));
  Memo1->SetReadOnly(true);
  Memo1->SetScrollBars(platform::ScrollBars::Vertical);
  Memo1->SetColor(platform::clInactiveBorder);
  Memo1->SetWordWrap(false);
  Memo1->SetLines(helpLines());
  // Hidden together with Button1 until About1Click() shows both.
  Memo1->Hide();

  Button1 = Add<platform::TButton>("Back");
  Button1->SetName("Button1");
  Button1->SetBounds(ScaleValue(8), ScaleValue(80), ScaleValue(65), ScaleValue(25));
  Button1->SetCancel(true);  // Esc goes back, as Enter and Space on the button do
  Button1->Hide();
  Button1->OnClick = [this] { Button1Click(); };

  designDialogs();
  // Must come last: it needs Image1 and the client size set above.
  FormCreate();
}

TForm1::~TForm1() {
  // Cleared only while it still points here. If a second window has been constructed since, Form1
  // is that window's, and this one's end must not take it away.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::designMenu() {
  // The order of these calls is the order on screen, and it matters elsewhere: the help view hides
  // and shows File and Help as Items(0) and Items(1), so a new top item before them would shift
  // those numbers.
  File1 = MainMenu1.AddTopItem("File1", "&File");
  OpenPXGfile1 = MainMenu1.AddItem(File1, "OpenPXGfile1", "&Open &PXG file...");
  ConverttoBMP1 = MainMenu1.AddItem(File1, "ConverttoBMP1", "Convert to B&MP...");
  N1 = MainMenu1.AddItem(File1, "N1", "-");
  OpenBMPfile1 = MainMenu1.AddItem(File1, "OpenBMPfile1", "Open &BMP file...");
  ConverttoPXGfile1 = MainMenu1.AddItem(File1, "ConverttoPXGfile1", "Convert to P&XG file...");
  N2 = MainMenu1.AddItem(File1, "N2", "-");
  Exit1 = MainMenu1.AddItem(File1, "Exit1", "E&xit");
  Help1 = MainMenu1.AddTopItem("Help1", "Help");
  About1 = MainMenu1.AddItem(Help1, "About1", "&Help");
  About2 = MainMenu1.AddItem(Help1, "About2", "&About...");

  OpenPXGfile1->OnClick = [this] { OpenPXGfile1Click(); };
  ConverttoBMP1->OnClick = [this] { ConverttoBMP1Click(); };
  OpenBMPfile1->OnClick = [this] { OpenBMPfile1Click(); };
  ConverttoPXGfile1->OnClick = [this] { ConverttoPXGfile1Click(); };
  Exit1->OnClick = [this] { Exit1Click(); };
  // About1 opens the help view and About2 the About box, as their captions say.
  About1->OnClick = [this] { About1Click(); };
  About2->OnClick = [this] { About2Click(); };
}

// The dialogs pair up by direction: OpenDialog1 and SaveDialog1 serve PXG to BMP, OpenDialog2 and
// SaveDialog2 BMP to PXG. Both save dialogs ask before an existing file is overwritten.
void TForm1::designDialogs() {
  using namespace platform;
  OpenDialog1.Filter = kPXGFilter;
  OpenDialog1.DefaultExt = ".pxg";
  OpenDialog1.InitialDir = ".";
  OpenDialog1.OnSelectionChange = [this] { OpenDialog1SelectionChange(); };

  SaveDialog1.Filter = kBMPFilter;
  SaveDialog1.DefaultExt = ".bmp";
  SaveDialog1.InitialDir = ".";
  SaveDialog1.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;

  OpenDialog2.Filter = kBMPFilter;
  OpenDialog2.DefaultExt = ".bmp";
  OpenDialog2.InitialDir = ".";

  SaveDialog2.Filter = kPXGFilter;
  SaveDialog2.DefaultExt = ".pxg";
  SaveDialog2.InitialDir = ".";
  SaveDialog2.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
}

void TForm1::FormCreate() {
  Image1->SetWidth(ClientWidth());
  Image1->SetHeight(ClientHeight());
  // Takes its size from Image1 after the resize, so the white picture fills the control exactly.
  Image1->SetPicture(codec::Picture(std::uint32_t(Image1->Width()), std::uint32_t(Image1->Height()), codec::White));
}

void TForm1::OpenPXGfile1Click() {
  // A cancelled dialog or an empty name leaves everything as it is; the other open and convert
  // handlers follow the same rule.
  if (OpenDialog1.Execute() && !OpenDialog1.FileName().empty()) LoadPXGFile(OpenDialog1.FileName());
}

// Loads the selected file while the dialog is still open, so the main window serves as the
// preview. A name that is no existing, valid PXG file is passed over without a message, and the
// last picture stays.
void TForm1::OpenDialog1SelectionChange() {
  const std::string name = OpenDialog1.FileName();
  if (os::FileExists(name) && codec::CheckPXGFile(name)) LoadPXGFile(name);
}

void TForm1::ConverttoPXGfile1Click() {
  if (SaveDialog2.Execute() && !SaveDialog2.FileName().empty()) SavePXGFile(SaveDialog2.FileName());
}

void TForm1::Exit1Click() { Close(); }

void TForm1::OpenBMPfile1Click() {
  if (OpenDialog2.Execute() && !OpenDialog2.FileName().empty()) LoadBMPFile(OpenDialog2.FileName());
}

void TForm1::ConverttoBMP1Click() {
  if (SaveDialog1.Execute() && !SaveDialog1.FileName().empty()) SaveBMPFile(SaveDialog1.FileName());
}

// The help view's sizes are the design's, scaled with the display as the design is.
void TForm1::About1Click() {
  Image1->Hide();
  SetOuterSize(ScaleValue(328), ScaleValue(286));
  // Leaves a strip 23 scaled units high at the top, which Button1 fills below.
  Memo1->Move(0, ScaleValue(23));
  // Read while the menu bar still shows its items.
  Memo1->Resize(ClientWidth(), ClientHeight());
  MainMenu1.Items(0)->SetVisible(false);
  MainMenu1.Items(1)->SetVisible(false);
  Button1->SetBounds(0, 0, Button1->Width(), ScaleValue(23));
  Button1->Show();
  Memo1->SetWordWrap(true);
  Memo1->Show();
}

void TForm1::Button1Click() {
  Button1->Hide();
  Memo1->Hide();
  MainMenu1.Items(0)->SetVisible(true);
  MainMenu1.Items(1)->SetVisible(true);
  // Image1 keeps its size while hidden, so it serves as the record of what the client area was
  // before the help view resized the window.
  SetClientWidth(Image1->Width());
  SetClientHeight(Image1->Height());
  Image1->Show();
}

void TForm1::About2Click() {
  platform::MessageBox(this, "Tavrel\nversion " TAVREL_VERSION "\n" + kAuthorLine + "\n" + kCopyrightLine, "About",
                       platform::MessageIcon::Information);
}
