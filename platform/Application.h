// The application object: the message loop, the title, and the error report.
//
// Every event handler of the program is called through Dispatch(), which catches any
// exception the handler raises and shows it in the error report: a modal message box with
// the error icon and one OK button, whose text is the error's message (with "." appended
// when the message is not empty and its last character sorts after ".") and whose caption
// is the application's title. Dispatch then goes on as usual: the window system never
// sees the exception (it must not cross its event loop), and an open dialog stays open.
//
// The title is taken from the executable's file name: the folder and everything from the
// first "." on are dropped, the first letter is upper case and the others lower case, so
// that the program `tavrel` (or `tavrel.exe`) is titled "Tavrel".
//
// Strings here and in every header of this layer are UTF-8.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

class NativeApplication;  // the window system's side, one per implementation

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  const std::string& Title() const { return title_; }

  // Runs the message loop until the main window closes; returns the exit code.
  int Run();

  // The error report: shows `error` in a modal message box and returns when it closes.
  void ShowException(const std::exception& error);

  // Calls `handler`, reporting any exception it raises.
  template <class Handler>
  void Dispatch(Handler&& handler) noexcept {
    try {
      std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
      ShowException(error);
    } catch (...) {
      ShowException(std::runtime_error("Unknown error"));
    }
  }

  NativeApplication* Native() const { return native_.get(); }

 private:
  std::unique_ptr<NativeApplication> native_;
  std::string title_;
};

// The one application object, from its construction to its end.
extern TApplication* Application;

// The application title for the executable at `path` ("/usr/bin/tavrel" -> "Tavrel",
// "C:\Tavrel\TAVREL.EXE" -> "Tavrel").
std::string TitleFromExecutable(const std::string& path);

namespace detail {
// `name` with its first letter in upper case and every other in lower case, as the
// window system maps letters of any script.
std::string firstLetterUpperRestLower(const std::string& name);
}  // namespace detail

// The error report's text for an error message.
std::string ErrorReportText(const std::string& message);
// The error report's text for an error: its message as a person is shown it (memory that
// could not be had reads "Out of memory", not the C++ library's words).
std::string ErrorReportText(const std::exception& error);

// True when a window can be shown (on Linux: a display is named, or a Qt platform is
// chosen; Windows always has one).
bool DisplayAvailable();

// Where the file dialogs start ("." is the working folder). On Windows a program started
// from the Start menu runs in its own folder (Program Files, where a person may not even
// write), and one started by some tools in the Windows folder: from either, the working
// folder becomes the person's Pictures folder, or Documents where there is none. Anywhere
// else, and on Linux (whose desktops start programs in the home folder), it stays.
void StartInThePersonsFolder();

}  // namespace platform
