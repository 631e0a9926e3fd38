// Reading a large CSV through the text driver: 1,000,000 rows of eight
// columns (Long, Double, Currency, date, short text, quoted text with a comma,
// a 120-character note, a code with leading zeros), about 190 MB. Two cases:
// the pass that learns the fields and their types, and reading every row
// through the cursor. A third reads 300,000 rows whose quoted values hold
// doubled quotes, line breaks and text after the closing quote, which the
// tokenizer's state machine reads rather than its plain-field path. Reports
// megabytes and rows per second and the process's peak resident memory (run
// one case per process, --benchmark_filter, to read it for that case):
// reading must not grow with the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/text/text_folder.h"

namespace varnoq::text {
namespace {

constexpr int64_t kRows = 1'000'000;
constexpr int64_t kQuotedRows = 300'000;

// Writes the sample file once per process and returns its folder.
const std::filesystem::path& SampleFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varnoq_text_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "orders.csv", std::ios::binary);
    out << "Id,Amount,Price,Ordered,Status,Customer,Note,Code\n";
    const std::string note(120, 'n');
    std::string line;
    for (int64_t row = 0; row < kRows; ++row) {
      line.clear();
      line += std::to_string(row) + "," + std::to_string(row % 977) + ".25,$" +
              std::to_string(row % 5000) + ".50,2024-" + std::to_string(1 + row % 12) + "-" +
              std::to_string(1 + row % 28) + ",open,\"Harbour Supplies, Ltd\"," + note + ",00" +
              std::to_string(row % 1000) + "\n";
      out << line;
    }
    std::ofstream quoted(dir / "notes.csv", std::ios::binary);
    quoted << "Id,Title,Body,Tail,When\n";
    for (int64_t row = 0; row < kQuotedRows; ++row) {
      quoted << row << ",\"Title " << row % 100 << "\",\"He said \"\"hi " << row
             << "\"\" then\r\nleft, twice \"\"" << row % 7 << "\"\"\" ,\"x\"y" << row % 3
             << ", 2023-" << 1 + row % 12 << "-" << 1 + row % 28 << "\n";
    }
    return dir;
  }();
  return folder;
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(benchmark::State& state, int64_t rows, const char* file = "orders.csv") {
  const double bytes = static_cast<double>(std::filesystem::file_size(SampleFolder() / file));
  state.counters["MB/s"] = benchmark::Counter(bytes * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows * state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["peak_RSS_MB"] = PeakResidentMegabytes();
}

void BM_LearnFields(benchmark::State& state) {
  const std::string folder = SampleFolder().string();
  for (auto _ : state) {
    auto db = TextFolder::Open(folder);
    benchmark::DoNotOptimize(db->Find("orders#csv")->Fields().size());
  }
  Report(state, kRows);
}

// Reads every row of the table, one field of each, in each iteration; returns
// the rows of the last.
int64_t ReadEveryRow(benchmark::State& state, const char* table_name, size_t field_idx) {
  const std::string folder = SampleFolder().string();
  auto db = TextFolder::Open(folder);
  std::shared_ptr<TextTable> table = db->Find(table_name);
  table->Fields();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    std::unique_ptr<RowCursor> cursor = table->OpenRows();
    while (cursor->Next()) {
      benchmark::DoNotOptimize(cursor->Get(field_idx).text.size());
      ++rows;
    }
  }
  return rows;
}

void BM_ReadRows(benchmark::State& state) {
  const int64_t rows = ReadEveryRow(state, "orders#csv", 6);
  if (rows != kRows) state.SkipWithError("the cursor lost rows");
  Report(state, rows);
}

void BM_ReadQuotedRows(benchmark::State& state) {
  const int64_t rows = ReadEveryRow(state, "notes#csv", 3);
  if (rows != kQuotedRows) state.SkipWithError("the cursor lost rows");
  Report(state, rows, "notes.csv");
}

BENCHMARK(BM_LearnFields)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadQuotedRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace varnoq::text
