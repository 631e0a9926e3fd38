// Import of a generated 1,000,000-row, ten-column CSV (bench/wide_csv.h,
// about 100 MB) through the dialog's own routines, driven headless: the
// Import handler with "Structure && Data" (links, SELECT * INTO, close) and
// with "Structure Only". Each iteration starts from a program folder without
// NewJet.mdb. Reports input MB/s, rows/s, the output's size and the
// process's peak resident memory (run one case per process,
// --benchmark_filter, to read it for that case). VARNOQ_BENCH_ROWS sets
// another row count.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/frm_varnoq.h"
#include "bench/scripted_view.h"
#include "bench/wide_csv.h"

namespace varnoq::app {
namespace {

namespace fs = std::filesystem;

int64_t Rows() {
  const char* rows = std::getenv("VARNOQ_BENCH_ROWS");
  return rows != nullptr ? std::atoll(rows) : 1'000'000;
}

// The program folder, with txtData/wide.csv written once per process and
// removed with everything in it when the process ends.
struct BenchFolder {
  BenchFolder()
      : path(fs::temp_directory_path() / ("varnoq_import_bench_" + std::to_string(getpid()))) {
    fs::create_directories(path / "txtData");
    bench::WriteWideCsv(path / "txtData" / "wide.csv", Rows());
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& ProgramFolder() {
  static const BenchFolder folder;
  return folder.path;
}

using bench::ScriptedView;

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void RunImport(benchmark::State& state, bool structure_only) {
  const fs::path& program = ProgramFolder();
  const fs::path output = program / "NewJet.mdb";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(output);
    ScriptedView view((program / "txtData").string());
    view.structure_only = structure_only;
    frmVarnoq form(view, program.string());
    state.ResumeTiming();
    form.butMakeJet_Click();
    if (view.last_box != "NewJet.mdb created & Filled") {
      state.SkipWithError(view.last_box.c_str());
      return;
    }
  }
  const double input = static_cast<double>(fs::file_size(program / "txtData" / "wide.csv"));
  state.counters["input_MB/s"] = benchmark::Counter(
      input * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(Rows() * state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["output_MB"] = static_cast<double>(fs::file_size(output)) / 1e6;
  state.counters["peak_RSS_MB"] = PeakResidentMegabytes();
}

void BM_ImportStructureAndData(benchmark::State& state) { RunImport(state, false); }
void BM_ImportStructureOnly(benchmark::State& state) { RunImport(state, true); }

BENCHMARK(BM_ImportStructureAndData)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportStructureOnly)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace varnoq::app
