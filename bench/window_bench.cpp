// The window's own work on the offscreen platform: loading and showing a 1024 x 768 PXG
// (validation, decoding, sizing, an immediate repaint) and converting it to PXG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <cstdio>

#include "app/FileCommands.h"
#include "app/Unit1.h"
#include "codec/pxg/pxg_format.h"
#include "codec/pxg/pxg_writer.h"
#include "platform/Application.h"
#include "platform/qt/native.h"
#include "samples/pictures.h"

namespace {

// The process number in the name keeps simultaneous runs apart.
std::string benchFile(const char* name) {
  return (QDir::tempPath() + QStringLiteral("/tavrel-window-bench-%1-").arg(::getpid()) + QString::fromLatin1(name))
      .toStdString();
}

void LoadAndShowPXG(benchmark::State& state) {
  const std::string path = benchFile("in.pxg");
  codec::WritePXGPicture(samples::photoLike(1024, 768), path);
  // LoadPXGFile() works through Form1, which this constructor sets, so the form must live through
  // the whole loop.
  TForm1 form;
  form.Show();
  for (auto _ : state) {
    LoadPXGFile(path);
    // Handles the events the load left in the queue, so that their cost falls in the iteration
    // that caused them.
    QApplication::processEvents();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1024 * 768);
}

void ConvertToPXG(benchmark::State& state) {
  const std::string path = benchFile("out.pxg");
  TForm1 form;
  form.Show();
  const codec::Picture source = samples::photoLike(1024, 768);
  for (auto _ : state) {
    state.PauseTiming();
    // SavePXGFile() leaves the reduced picture in Image1. Without a fresh copy, every iteration
    // after the first would convert colours already in the palette.
    form.Image1->SetPicture(source.copy());
    // Removed so that each save makes a new file instead of replacing one.
    std::remove(path.c_str());
    state.ResumeTiming();
    SavePXGFile(path);
    form.Image1->Repaint();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1024 * 768);
}

BENCHMARK(LoadAndShowPXG)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertToPXG)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before the application is created, because Qt picks its platform then. A platform the
  // caller has chosen is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::TApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
