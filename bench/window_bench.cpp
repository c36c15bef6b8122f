// The window's own work on the offscreen platform: loading and showing a 1024 x 768 PXG
// (validation, decoding, sizing, an immediate repaint) and converting it to PXG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg_format.h"
#include "codec/pxg_writer.h"
#include "platform/Application.h"
#include "samples/pictures.h"

namespace {

QString benchFile(const char* name) {
  return QDir::tempPath() + QStringLiteral("/tavrel-window-bench-%1-").arg(::getpid()) + QString::fromLatin1(name);
}

void LoadAndShowPXG(benchmark::State& state) {
  const QString path = benchFile("in.pxg");
  codec::WritePXGPicture(samples::photoLike(1024, 768), platform::SystemPath(path));
  TForm1 form;
  form.show();
  for (auto _ : state) {
    LoadPXGFile(path);
    QApplication::processEvents();
  }
  QFile::remove(path);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1024 * 768);
}

void ConvertToPXG(benchmark::State& state) {
  const QString path = benchFile("out.pxg");
  TForm1 form;
  form.show();
  const codec::Picture source = samples::photoLike(1024, 768);
  for (auto _ : state) {
    state.PauseTiming();
    form.Image1->SetPicture(source.copy());
    QFile::remove(path);
    state.ResumeTiming();
    SavePXGFile(path);
    form.Image1->Repaint();
  }
  QFile::remove(path);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1024 * 768);
}

BENCHMARK(LoadAndShowPXG)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertToPXG)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::TApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
