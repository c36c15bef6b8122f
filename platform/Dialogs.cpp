#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/Application.h"

namespace platform {

std::string SystemPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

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

// The area of `a` that `b` covers.
qint64 overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

}  // namespace

void placeBeside(QWidget& dialog, const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect owner = window.frameGeometry();
  // The dialog's frame as the window system will draw it: the owner's frame is the best guess.
  const QSize frame = owner.size() - window.geometry().size();
  dialog.adjustSize();
  const QSize outer = dialog.size() + frame;
  const auto inside = [&](QPoint at) {
    at.setX(std::max(std::min(at.x(), area.right() + 1 - outer.width()), area.left()));
    at.setY(std::max(std::min(at.y(), area.bottom() + 1 - outer.height()), area.top()));
    return QRect(at, outer);
  };
  // Right of the window, below it, left of it, above it: the first that covers least.
  const QRect candidates[] = {inside(QPoint(owner.right() + 1, owner.top())),
                              inside(QPoint(owner.left(), owner.bottom() + 1)),
                              inside(QPoint(owner.left() - outer.width(), owner.top())),
                              inside(QPoint(owner.left(), owner.top() - outer.height()))};
  const QRect* best = &candidates[0];
  for (const QRect& candidate : candidates) {
    if (overlap(candidate, owner) < overlap(*best, owner)) best = &candidate;
  }
  dialog.move(best->topLeft());
}

QString TFileDialog::FileName() const { return running_ != nullptr ? current_ : fileName_; }

bool TFileDialog::Execute() {
  QFileDialog dialog(owner_);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(saving_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // a typed name of a missing file is passed on
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
  dialog.setSizeGripEnabled(Options & ofEnableSizing);
  const QStringList filters = NameFiltersFrom(Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
  }
  QString suffix = DefaultExt;
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  if (fileName_.isEmpty()) {
    dialog.setDirectory(QDir(InitialDir.isEmpty() ? QStringLiteral(".") : InitialDir).absolutePath());
  } else {
    const QFileInfo last(fileName_);
    dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
  const auto follow = [this](const QString& path) {
    if (path == current_) return;
    current_ = path;
    if (OnSelectionChange) Application->Dispatch(OnSelectionChange);
  };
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
  // A dialog whose selection is followed (the live preview) keeps the window in sight.
  if (OnSelectionChange && owner_ != nullptr) placeBeside(dialog, *owner_->window());

  current_ = fileName_;
  running_ = &dialog;
  const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  running_ = nullptr;
  if (confirmed) fileName_ = QDir::toNativeSeparators(dialog.selectedFiles().first());
  return confirmed;
}

void MessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                  QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace platform
