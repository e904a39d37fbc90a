// Runs the benchmarks, then prints the ratios of each pair against its
// target. Ends with status 1 when a pair's two sides did not agree.
#include <benchmark/benchmark.h>

#include "bench_support.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatioSummary();
  return AnyCheckFailed() ? 1 : 0;
}
