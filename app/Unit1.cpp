#include "app/Unit1.h"

#include <QFont>
#include <QIcon>

#include "app/FileCommands.h"
#include "codec/file_routines.h"
#include "codec/picture.h"
#include "codec/pxg_format.h"

TForm1* Form1 = nullptr;

namespace {
const QString kAuthorLine = QStringLiteral("Written by the Tavrel authors");
const QString kCopyrightLine = QStringLiteral("Copyright (C) 2026 the Tavrel contributors");

// The help text, as the window's design holds it.
QStringList helpLines() {
  return {QStringLiteral("Tavrel version 1.01"),
          kAuthorLine,
          kCopyrightLine,
          QString(),
          QString::fromUtf8("Как пользоваться программой."),
          QStringLiteral("~~~~~~~~~~~~~~~~~~~~~~~"),
          QString::fromUtf8("Эта программа предназначена для конвертирования файлов:"),
          QStringLiteral("BMP - Windows BitMaP"),
          QString::fromUtf8("или как их ещё называют:"),
          QString::fromUtf8("DIB - Device Independent Bitmap (аппаратно-независимый битовый образ)."),
          QString::fromUtf8("в формат, в котором хранят свои рисунки компиляторы Borland Pascal и Borland C,"),
          QString::fromUtf8("то есть созданных при помощи функций GetImage, или обратно в BMP, для дорисовки"),
          QString::fromUtf8("в каком-нибудь редакторе типа Paint.")};
}

const QString kPXGFilter = QStringLiteral("PXG file|*.PXG|All files|*.*");
const QString kBMPFilter = QStringLiteral("Windows BMP file|*.BMP|All files|*.*");
}  // namespace

TForm1::TForm1() : MainMenu1(this), OpenDialog1(this), SaveDialog1(this), OpenDialog2(this), SaveDialog2(this) {
  Form1 = this;
  setObjectName(QStringLiteral("Form1"));
  SetCaption(QStringLiteral("Tavrel"));
  setWindowIcon(QIcon(QStringLiteral(":/tavrel.png")));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
  designMenu();
  SetMenu(&MainMenu1);
  SetClientWidth(322);
  SetClientHeight(242);

  Image1 = new platform::TImage(Client());
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 321, 241);

  Memo1 = new platform::TMemo(Client());
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 40, 65, 33);
  Memo1->setReadOnly(true);
  Memo1->SetScrollBars(platform::ScrollBars::Vertical);
  Memo1->SetColor(platform::clInactiveBorder);
  Memo1->SetWordWrap(false);
  Memo1->SetLines(helpLines());
  Memo1->hide();

  Button1 = new platform::TButton(Client(), QStringLiteral("Back"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(8, 80, 65, 25);
  Button1->hide();
  Button1->OnClick = [this] { Button1Click(); };

  designDialogs();
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::designMenu() {
  File1 = MainMenu1.AddTopItem(QStringLiteral("File1"), QStringLiteral("&File"));
  OpenPXGfile1 = MainMenu1.AddItem(File1, QStringLiteral("OpenPXGfile1"), QStringLiteral("&Open &PXG file..."));
  ConverttoBMP1 = MainMenu1.AddItem(File1, QStringLiteral("ConverttoBMP1"), QStringLiteral("Convert to B&MP..."));
  N1 = MainMenu1.AddItem(File1, QStringLiteral("N1"), QStringLiteral("-"));
  OpenBMPfile1 = MainMenu1.AddItem(File1, QStringLiteral("OpenBMPfile1"), QStringLiteral("Open &BMP file..."));
  ConverttoPXGfile1 =
      MainMenu1.AddItem(File1, QStringLiteral("ConverttoPXGfile1"), QStringLiteral("Convert to P&XG file..."));
  N2 = MainMenu1.AddItem(File1, QStringLiteral("N2"), QStringLiteral("-"));
  Exit1 = MainMenu1.AddItem(File1, QStringLiteral("Exit1"), QStringLiteral("E&xit"));
  Help1 = MainMenu1.AddTopItem(QStringLiteral("Help1"), QStringLiteral("Help"));
  About1 = MainMenu1.AddItem(Help1, QStringLiteral("About1"), QStringLiteral("&Help"));
  About2 = MainMenu1.AddItem(Help1, QStringLiteral("About2"), QStringLiteral("&About..."));

  OpenPXGfile1->OnClick = [this] { OpenPXGfile1Click(); };
  ConverttoBMP1->OnClick = [this] { ConverttoBMP1Click(); };
  OpenBMPfile1->OnClick = [this] { OpenBMPfile1Click(); };
  ConverttoPXGfile1->OnClick = [this] { ConverttoPXGfile1Click(); };
  Exit1->OnClick = [this] { Exit1Click(); };
  About1->OnClick = [this] { About1Click(); };
  About2->OnClick = [this] { About2Click(); };
}

void TForm1::designDialogs() {
  using namespace platform;
  OpenDialog1.Filter = kPXGFilter;
  OpenDialog1.DefaultExt = QStringLiteral(".pxg");
  OpenDialog1.InitialDir = QStringLiteral(".");
  OpenDialog1.OnSelectionChange = [this] { OpenDialog1SelectionChange(); };

  SaveDialog1.Filter = kBMPFilter;
  SaveDialog1.DefaultExt = QStringLiteral(".bmp");
  SaveDialog1.InitialDir = QStringLiteral(".");
  SaveDialog1.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;

  OpenDialog2.Filter = kBMPFilter;
  OpenDialog2.DefaultExt = QStringLiteral(".bmp");
  OpenDialog2.InitialDir = QStringLiteral(".");

  SaveDialog2.Filter = kPXGFilter;
  SaveDialog2.DefaultExt = QStringLiteral(".pxg");
  SaveDialog2.InitialDir = QStringLiteral(".");
  SaveDialog2.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
}

void TForm1::FormCreate() {
  Image1->SetWidth(ClientWidth());
  Image1->SetHeight(ClientHeight());
  Image1->SetPicture(codec::Picture(std::uint32_t(Image1->Width()), std::uint32_t(Image1->Height()), codec::White));
}

void TForm1::OpenPXGfile1Click() {
  if (OpenDialog1.Execute() && !OpenDialog1.FileName().isEmpty()) LoadPXGFile(OpenDialog1.FileName());
}

void TForm1::OpenDialog1SelectionChange() {
  const QString name = OpenDialog1.FileName();
  const std::string path = platform::SystemPath(name);
  if (codec::FileExists(path) && codec::CheckPXGFile(path)) LoadPXGFile(name);
}

void TForm1::ConverttoPXGfile1Click() {
  if (SaveDialog2.Execute() && !SaveDialog2.FileName().isEmpty()) SavePXGFile(SaveDialog2.FileName());
}

void TForm1::Exit1Click() { Close(); }

void TForm1::OpenBMPfile1Click() {
  if (OpenDialog2.Execute() && !OpenDialog2.FileName().isEmpty()) LoadBMPFile(OpenDialog2.FileName());
}

void TForm1::ConverttoBMP1Click() {
  if (SaveDialog1.Execute() && !SaveDialog1.FileName().isEmpty()) SaveBMPFile(SaveDialog1.FileName());
}

void TForm1::About1Click() {
  Image1->hide();
  SetOuterSize(328, 286);
  Memo1->move(0, 23);
  // Read while the menu bar still shows its items.
  Memo1->resize(ClientWidth(), ClientHeight());
  MainMenu1.Items(0)->SetVisible(false);
  MainMenu1.Items(1)->SetVisible(false);
  Button1->setGeometry(0, 0, Button1->width(), 23);
  Button1->show();
  Memo1->SetWordWrap(true);
  Memo1->show();
}

void TForm1::Button1Click() {
  Button1->hide();
  Memo1->hide();
  MainMenu1.Items(0)->SetVisible(true);
  MainMenu1.Items(1)->SetVisible(true);
  SetClientWidth(Image1->Width());
  SetClientHeight(Image1->Height());
  Image1->show();
}

void TForm1::About2Click() {
  platform::MessageBox(
      this,
      QStringList({QStringLiteral("Tavrel"), QStringLiteral("version 1.01"), kAuthorLine, kCopyrightLine})
          .join(QLatin1Char('\n')),
      QStringLiteral("About"), platform::MessageIcon::Information);
}
