// Appending rows to a Jet table: 1,000,000 rows of a 10-column table (Long,
// Double, Currency, DateTime, Integer, Boolean, Single, a short Text, a
// 50-character Text and a 300-character Memo), committed in batches, and in
// one batch as the import commits one statement (all rows or none). Reports
// rows per second, megabytes of file written per second, the time Close takes
// to flush the file to the device, and the process's peak resident memory
// (run one case per process, --benchmark_filter, to read it for that case).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/jet/tables/jet_database.h"

namespace varnoq::jet {
namespace {

void BM_AppendRows(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int64_t batch = state.range(1);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varnoq_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "bench.mdb").string();
  uint64_t bytes = 0;
  double close_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    auto db = JetDatabase::Create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0");
    db->CreateTable("Orders", {{.name = "Id", .type = FieldType::kLong},
                               {.name = "Amount", .type = FieldType::kDouble},
                               {.name = "Price", .type = FieldType::kCurrency},
                               {.name = "Ordered", .type = FieldType::kDateTime},
                               {.name = "Quantity", .type = FieldType::kInteger},
                               {.name = "Paid", .type = FieldType::kBoolean},
                               {.name = "Ratio", .type = FieldType::kSingle},
                               {.name = "Code", .type = FieldType::kText, .size = 10},
                               {.name = "Customer", .type = FieldType::kText, .size = 50},
                               {.name = "Notes", .type = FieldType::kMemo}});
    auto appender = db->OpenAppender("Orders");
    std::string code;
    std::string customer;
    std::string pattern;
    while (pattern.size() < 300 + 26) pattern += "abcdefghijklmnopqrstuvwxyz";
    Value values[10];
    for (int64_t row_idx = 0; row_idx < rows; ++row_idx) {
      code.assign("C").append(std::to_string(row_idx % 100000));
      customer.assign("Customer number ").append(std::to_string(row_idx)).append(", Zürich");
      const std::string_view notes =
          std::string_view(pattern).substr(static_cast<size_t>(row_idx % 26), 300);
      values[0] = Value::Integer(row_idx);
      values[1] = Value::Real(static_cast<double>(row_idx) * 1.25);
      values[2] = Value::Integer(row_idx * 137, ValueKind::kCurrency);
      values[3] = Value::Real(36526.5 + static_cast<double>(row_idx % 10000), ValueKind::kDateTime);
      values[4] = Value::Integer(row_idx % 30000);
      values[5].kind = ValueKind::kBoolean;
      values[5].boolean = row_idx % 2 == 0;
      values[6] = Value::Real(static_cast<double>(row_idx % 1000) / 8);
      values[7] = Value::Text(code);
      values[8] = Value::Text(customer);
      values[9] = Value::Text(notes);
      appender->Add(values);
      if ((row_idx + 1) % batch == 0) appender->Commit();
    }
    appender->Commit();
    appender.reset();
    // Close flushes the file to the device; timed on its own as well.
    const auto close_start = std::chrono::steady_clock::now();
    db->Close();
    close_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - close_start).count();
    state.PauseTiming();
    bytes += std::filesystem::file_size(path);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows * state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["file_MB"] =
      static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
  state.counters["close_ms"] = 1000 * close_seconds / static_cast<double>(state.iterations());
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_AppendRows)
    ->ArgNames({"rows", "batch"})
    ->Args({1000000, 10000})
    ->Args({1000000, 1000})
    ->Args({1000000, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace varnoq::jet
