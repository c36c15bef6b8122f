/*
 * Builds on Qt's application object: the constructor takes the title from the executable's path
 * and publishes the global pointer, and error reports use that title as their caption.
 */
#include "platform/Application.h"

#include <QFileInfo>
#include <QWidget>
#include <cstdlib>

#include "platform/Dialogs.h"

namespace platform {

TApplication* Application = nullptr;

QString TitleFromExecutable(const QString& path) {
  QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ErrorReportText(const QString& message) {
  // "Disk full" gains a full stop, but "Failed!" stays as it is, because "!" sorts before ".".
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  title_ = TitleFromExecutable(applicationFilePath());
  Application = this;
}

TApplication::~TApplication() {
  // Cleared only while it still points here, so another instance's pointer survives.
  if (Application == this) Application = nullptr;
}

int TApplication::Run() { return exec(); }

void TApplication::ShowException(const std::exception& error) {
  QWidget* owner = activeModalWidget();
  // An open modal dialog comes first as owner; with no active window either, the owner is null.
  if (owner == nullptr) owner = activeWindow();
  MessageBox(owner, ErrorReportText(QString::fromUtf8(error.what())), title_, MessageIcon::Error);
}

}  // namespace platform
