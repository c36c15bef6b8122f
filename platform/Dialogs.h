// The file dialogs and the message box.
//
// TOpenDialog and TSaveDialog run the window system's file dialog modally (on Linux Qt's
// own, never the desktop's native one, which gives no selection events; on Windows the
// common dialog with an explorer-style hook). They take the classic form library's
// settings:
//  - Filter: "Name|*.EXT|Name|*.*" pairs; "*.*" means every file, and extensions match
//    without regard to case, as on Windows.
//  - DefaultExt: ".ext", added to a typed name that has no extension.
//  - InitialDir: the folder the dialog opens in when no file was chosen in it yet.
//  - FileName: the full path last chosen (empty at first); the dialog offers it again and
//    cancelling leaves it as it was. While the dialog is open, FileName() is the path of
//    the item currently selected in it.
//  - OnSelectionChange: called, through the application's Dispatch, each time the
//    current file of the dialog changes while it is open: an item of its list, or a name
//    typed into its name box. A dialog with an OnSelectionChange opens beside its owner
//    window (layout::placeBeside), so that what the handler shows there stays in sight;
//    the others open where the window system puts them.
// File names are UTF-8, as the codec's file routines take them.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class TForm;

enum DialogOption : unsigned {
  ofOverwritePrompt = 1u << 0,  // a save asks before replacing an existing file
  ofHideReadOnly = 1u << 1,     // no read-only check box
  ofEnableSizing = 1u << 2,     // the dialog can be resized
};

class TFileDialog {
 public:
  virtual ~TFileDialog();
  TFileDialog(const TFileDialog&) = delete;
  TFileDialog& operator=(const TFileDialog&) = delete;

  std::string Filter;
  std::string DefaultExt;
  std::string InitialDir;
  unsigned Options = ofHideReadOnly | ofEnableSizing;
  std::function<void()> OnSelectionChange;

  std::string FileName() const { return running_ ? current_ : fileName_; }
  void SetFileName(const std::string& fileName) { fileName_ = fileName; }

  // Runs the dialog; true when the person confirmed a file (FileName() then holds it).
  bool Execute();

  TForm* Owner() const { return owner_; }
  bool Saving() const { return saving_; }

  // The window system's side reports the file now current in the running dialog; a
  // change calls OnSelectionChange.
  void CurrentChanged(const std::string& path);

 protected:
  TFileDialog(TForm* owner, bool saving) : owner_(owner), saving_(saving) {}

 private:
  TForm* owner_;
  bool saving_;
  bool running_ = false;
  std::string fileName_;
  std::string current_;
};

namespace detail {
// Runs `dialog` on the window system; true with the confirmed full path in `chosen`.
bool runFileDialog(TFileDialog& dialog, std::string& chosen);
}  // namespace detail

class TOpenDialog : public TFileDialog {
 public:
  explicit TOpenDialog(TForm* owner) : TFileDialog(owner, false) {}
};

class TSaveDialog : public TFileDialog {
 public:
  explicit TSaveDialog(TForm* owner) : TFileDialog(owner, true) {}
};

enum class MessageIcon { Information, Error };

// A modal message box with one OK button, owned by `owner` (or by no window).
void MessageBox(TForm* owner, const std::string& text, const std::string& caption, MessageIcon icon);

}  // namespace platform
