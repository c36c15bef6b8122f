/*
 * Rounds the display scale to whole factors before Qt starts, then ties the Qt application object
 * to the global Application pointer. wholeScaleFactorsOnly works through Qt's environment
 * variables, so it has to run before a TApplication is constructed. From then on Run turns the
 * event loop, and errors handed to ShowException appear in a message box.
 */
#include "platform/Application.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Dialogs.h"
#include "platform/qt/native.h"

namespace platform {

std::string detail::firstLetterUpperRestLower(const std::string& name) {
  const QString text = qt(name);
  return utf8(text.left(1).toUpper() + text.mid(1).toLower());
}

void wholeScaleFactorsOnly() {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
  const QByteArray given = qgetenv("QT_SCALE_FACTOR");
  bool number = false;
  const double factor = given.toDouble(&number);
  if (!number || factor <= 0) return;
  // The tiny addition keeps a factor that falls just short of a whole number through rounding from
  // losing a full step. What flooring takes away goes into the font DPI: 1.5 becomes factor 1 with
  // 96 * 1.5 / 1 = 144 DPI, and 2.5 becomes factor 2 with 120.
  const double whole = std::max(1.0, std::floor(factor + 1e-9));
  if (factor == whole) return;
  qputenv("QT_SCALE_FACTOR", QByteArray::number(whole));
  // A font DPI already set in the environment wins over the computed one.
  if (qEnvironmentVariableIsEmpty("QT_FONT_DPI")) {
    qputenv("QT_FONT_DPI", QByteArray::number(int(std::lround(96 * factor / whole))));
  }
}

void StartInThePersonsFolder() {}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

TApplication::TApplication(int& argc, char** argv) : native_(std::make_unique<NativeApplication>(argc, argv)) {
  title_ = TitleFromExecutable(utf8(QApplication::applicationFilePath()));
  Application = this;
}

TApplication::~TApplication() {
  // Only the object that is still registered clears the pointer, so destroying another one leaves
  // it valid.
  if (Application == this) Application = nullptr;
}

int TApplication::Run() { return QApplication::exec(); }

void TApplication::ShowException(const std::exception& error) {
  // An open modal dialog comes first as owner, so that the box opens over it and not behind it.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  showMessageBox(owner, qt(ErrorReportText(error)), qt(title_), MessageIcon::Error);
}

}  // namespace platform
