#include <benchmark/benchmark.h>

#include <cstdlib>

#ifdef QUORVANE_BENCH_QT
#include <QApplication>
#endif

int main(int argc, char** argv) {
#ifdef QUORVANE_BENCH_QT
  // The widget benchmarks need an application; they draw off screen unless
  // told otherwise, so that no display is needed and none is measured.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
