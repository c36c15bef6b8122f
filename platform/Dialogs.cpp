#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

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
  QObject::connect(&dialog, &QFileDialog::currentChanged, [this](const QString& path) {
    current_ = path;
    if (OnSelectionChange) Application->Dispatch(OnSelectionChange);
  });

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
