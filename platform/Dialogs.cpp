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
#include "platform/geometry.h"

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
  const QSize wanted = dialog.size().expandedTo(dialog.sizeHint()) + frame;
  const QSize least = dialog.minimumSizeHint() + frame;
  // The free strip on each side of the window, right, below, left and above, in that
  // order of preference; the dialog takes as much of one as it wants, and may shrink to
  // fit it, down to its least size.
  const QRect strips[] = {QRect(QPoint(owner.right() + 1, area.top()), area.bottomRight()),
                          QRect(QPoint(area.left(), owner.bottom() + 1), area.bottomRight()),
                          QRect(area.topLeft(), QPoint(owner.left() - 1, area.bottom())),
                          QRect(area.topLeft(), QPoint(area.right(), owner.top() - 1))};
  QRect best;
  qint64 bestCover = -1;
  for (const QRect& strip : strips) {
    const QSize size(std::clamp(strip.width(), least.width(), wanted.width()),
                     std::clamp(strip.height(), least.height(), wanted.height()));
    // Level with the window's top (or left) edge, kept inside the strip and the screen.
    const QRect place(detail::keptInside(area, detail::keptInside(strip, owner.topLeft(), size), size), size);
    const qint64 cover = overlap(place, owner);
    if (bestCover < 0 || cover < bestCover) {
      best = place;
      bestCover = cover;
    }
  }
  dialog.resize(best.size() - frame);
  dialog.move(best.topLeft());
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
