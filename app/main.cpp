// Start-up: the application object, the main window, the message loop.
#include <cstdio>

#include "app/Unit1.h"
#include "platform/Application.h"

int main(int argc, char** argv) {
  // Tested before the application object exists, so that a missing display ends in this message
  // and status 1.
  if (!platform::DisplayAvailable()) {
    std::fprintf(stderr,
                 "tavrel: no display to show the window on (DISPLAY is not set).\n"
                 "Run it on a desktop, under xvfb-run, or with QT_QPA_PLATFORM=offscreen.\n");
    return 1;
  }
  platform::TApplication application(argc, argv);
  platform::StartInThePersonsFolder();
  // Declared after the application, so it is destroyed first: a window needs the application for
  // its whole life.
  TForm1 form;
  form.Show();
  return application.Run();
}
