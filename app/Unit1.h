// The main window: its design, as the form library would build it from the form file,
// and its event handlers.
//
// The window starts with a white Picture the size of its 322 x 242 client area. The File
// menu opens and converts PXG and BMP files, the Help menu shows the help view and the
// About box. Every handler runs through the application's Dispatch, so any error it
// raises is shown by the error report and the window stays as the handler left it.
#pragma once

#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Menus.h"

class TForm1 : public platform::TForm {
 public:
  TForm1();
  ~TForm1() override;

  platform::TImage* Image1;
  platform::TMemo* Memo1;
  platform::TButton* Button1;
  platform::TMainMenu MainMenu1;
  platform::TMenuItem* File1;
  platform::TMenuItem* OpenPXGfile1;
  platform::TMenuItem* ConverttoBMP1;
  platform::TMenuItem* N1;
  platform::TMenuItem* OpenBMPfile1;
  platform::TMenuItem* ConverttoPXGfile1;
  platform::TMenuItem* N2;
  platform::TMenuItem* Exit1;
  platform::TMenuItem* Help1;
  platform::TMenuItem* About1;
  platform::TMenuItem* About2;
  platform::TOpenDialog OpenDialog1;
  platform::TSaveDialog SaveDialog1;
  platform::TOpenDialog OpenDialog2;
  platform::TSaveDialog SaveDialog2;

  void FormCreate();
  void OpenPXGfile1Click();
  void OpenDialog1SelectionChange();
  void ConverttoBMP1Click();
  void OpenBMPfile1Click();
  void ConverttoPXGfile1Click();
  void Exit1Click();
  void About1Click();
  void About2Click();
  void Button1Click();

 private:
  void designMenu();
  void designDialogs();
};

// The main window, from its construction to its end.
extern TForm1* Form1;
