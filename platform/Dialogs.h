// The file dialogs and the message box.
//
// TOpenDialog and TSaveDialog run Qt's own file dialog (never the desktop's native one,
// which gives no selection events) modally. They take the classic form library's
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
//    window (placeBeside()), so that what the handler shows there stays in sight; the
//    others open where the platform puts them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QFileDialog;
class QWidget;

namespace platform {

enum DialogOption : unsigned {
  ofOverwritePrompt = 1u << 0,  // a save asks before replacing an existing file
  ofHideReadOnly = 1u << 1,     // no read-only check box (Qt's dialog never has one)
  ofEnableSizing = 1u << 2,     // the dialog can be resized
};

class TFileDialog {
 public:
  virtual ~TFileDialog() = default;
  TFileDialog(const TFileDialog&) = delete;
  TFileDialog& operator=(const TFileDialog&) = delete;

  QString Filter;
  QString DefaultExt;
  QString InitialDir;
  unsigned Options = ofHideReadOnly | ofEnableSizing;
  std::function<void()> OnSelectionChange;

  QString FileName() const;
  void SetFileName(const QString& fileName) { fileName_ = fileName; }

  // Runs the dialog; true when the person confirmed a file (FileName() then holds it).
  bool Execute();

 protected:
  TFileDialog(QWidget* owner, bool saving) : owner_(owner), saving_(saving) {}

 private:
  QWidget* owner_;
  bool saving_;
  QString fileName_;
  QString current_;
  QFileDialog* running_ = nullptr;  // while Execute() runs
};

class TOpenDialog : public TFileDialog {
 public:
  explicit TOpenDialog(QWidget* owner) : TFileDialog(owner, false) {}
};

class TSaveDialog : public TFileDialog {
 public:
  explicit TSaveDialog(QWidget* owner) : TFileDialog(owner, true) {}
};

// Moves `dialog` to where it covers as little of `window` as the screen allows: into the
// free part of the screen right of the window, below it, left of it or above it (the
// first that covers least), shrunk to fit there if need be but never below its least
// size, level with the window's top or left edge, and kept on the screen.
void placeBeside(QWidget& dialog, const QWidget& window);

// A file name from a dialog as the system takes it (bytes, UTF-8 here).
std::string SystemPath(const QString& fileName);

// Qt name filters for a "Name|*.EXT|..." filter ("PXG file (*.PXG)", "All files (*)").
QStringList NameFiltersFrom(const QString& filter);

enum class MessageIcon { Information, Error };

// A modal message box with one OK button, owned by `owner`.
void MessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon);

}  // namespace platform
