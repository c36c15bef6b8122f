#include "platform/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/layout.h"
#include "platform/qt/native.h"

namespace platform {

QStringList NameFiltersFrom(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      // "*.*" is every file on Windows, names without a dot included.
      if (pattern.trimmed() == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

namespace {
layout::Rect rectOf(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }
layout::Size sizeOf(const QSize& size) { return {size.width(), size.height()}; }
}  // namespace

void placeBeside(QWidget& dialog, QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  const QRect owner = window.frameGeometry();
  // The dialog's frame as the window system will draw it: the owner's frame is the best guess.
  const QSize frame = owner.size() - window.geometry().size();
  const QSize wanted = dialog.size().expandedTo(dialog.sizeHint()) + frame;
  const QSize least = dialog.minimumSizeHint() + frame;
  const layout::Arrangement placed =
      layout::openBeside(rectOf(screen->availableGeometry()), rectOf(owner), sizeOf(wanted), sizeOf(least));
  if (placed.owner.left != owner.x() || placed.owner.top != owner.y()) window.move(placed.owner.left, placed.owner.top);
  dialog.resize(QSize(placed.dialog.width, placed.dialog.height) - frame);
  dialog.move(placed.dialog.left, placed.dialog.top);
}

bool detail::runFileDialog(TFileDialog& settings, std::string& chosen) {
  QWidget* owner = settings.Owner() != nullptr ? settings.Owner()->Native() : nullptr;
  QFileDialog dialog(owner);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(settings.Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name of a missing file is passed on
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(settings.Options & ofOverwritePrompt));
  dialog.setSizeGripEnabled(settings.Options & ofEnableSizing);
  const QStringList filters = NameFiltersFrom(qt(settings.Filter));
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
  }
  QString suffix = qt(settings.DefaultExt);
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  const QString last = qt(settings.FileName());
  if (last.isEmpty()) {
    dialog.setDirectory(
        QDir(settings.InitialDir.empty() ? QStringLiteral(".") : qt(settings.InitialDir)).absolutePath());
  } else {
    const QFileInfo lastFile(last);
    dialog.setDirectory(lastFile.absolutePath());
    dialog.selectFile(lastFile.fileName());
  }
  const auto follow = [&settings](const QString& path) { settings.CurrentChanged(utf8(path)); };
  QObject::connect(&dialog, &QFileDialog::currentChanged, follow);
  // A name in the name box, typed or completed there, makes its file the current one too
  // (the list only highlights it, without telling). The box exists once the dialog shows.
  QTimer::singleShot(0, &dialog, [&dialog, follow] {
    if (auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      QObject::connect(nameBox, &QLineEdit::textChanged, &dialog, [&dialog, follow](const QString& typed) {
        if (!typed.isEmpty()) follow(QDir::cleanPath(dialog.directory().absoluteFilePath(typed)));
      });
    }
  });
  // A dialog whose selection is followed (the live preview) keeps the window in sight,
  // also when a preview changes the window's size.
  NativeForm* follower = settings.OnSelectionChange && owner != nullptr ? settings.Owner()->Native() : nullptr;
  if (follower != nullptr) {
    platform::placeBeside(dialog, *follower);
    follower->setCompanion(&dialog);
  }
  struct CompanionEnd {
    NativeForm* form;
    ~CompanionEnd() {
      if (form != nullptr) form->setCompanion(nullptr);
    }
  } companionEnd{follower};

  const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (confirmed) chosen = utf8(QDir::toNativeSeparators(dialog.selectedFiles().first()));
  return confirmed;
}

void showMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                  QMessageBox::Ok, owner);
  box.exec();
}

void MessageBox(TForm* owner, const std::string& text, const std::string& caption, MessageIcon icon) {
  showMessageBox(owner != nullptr ? owner->Native() : nullptr, qt(text), qt(caption), icon);
}

}  // namespace platform
