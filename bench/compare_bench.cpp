// One command for the import's speed and memory against sqlite3, on
// generated data (bench/data_sets.h). For each data set, in the same run and
// on the same files:
//   Structure & Data (with the engine's threads, and all on one thread) and
//   Structure Only through the dialog's own Import routine,
//   driven headless; Show Info through the routine with a scripted
//   view and through the real Qt dialog offscreen; and sqlite3's .import of
//   the same files into a new database file, as the reference.
// Each case runs in a child process of its own, so its peak resident memory
// is its own; the time is the median of --runs runs. Structure & Data and
// sqlite3 also run pinned to one and to two processors (the child's affinity
// mask, which sqlite3 inherits and the engine's thread count follows), each
// compared with sqlite3 on as many. Prints one table: processors, wall time,
// input MB/s, peak memory, output size and the ratio to sqlite3.
//
// Usage: compare_bench [--small] [--runs N] [--scale F] [--sets wide,many,memo,listing]
//                      [--cores 1,2] [--format jet4|jet3]
//   --small   tiny sizes, one run: the test suite's check that it works
//   --scale   multiplies the row counts (4: a wide file four times larger)
//   --cores   the pinned processor counts (none: --cores "")
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/frm_varnoq.h"
#include "bench/data_sets.h"
#include "bench/scripted_view.h"
#include "engine/common/threads.h"
#include "engine/jet/tables/jet_database.h"

#ifdef VARNOQ_BENCH_QT
#include <QApplication>

#include "app/qt_varnoq_dialog.h"
#endif

namespace varnoq::bench {
namespace {

namespace fs = std::filesystem;
using app::frmVarnoq;

constexpr std::string_view kImported = "NewJet.mdb created & Filled";

struct Options {
  bool small = false;
  int runs = 3;
  double scale = 1;
  std::vector<std::string> sets = {"wide", "many", "memo", "listing"};
  std::vector<int> cores = {1, 2};  // pinned cases besides the unpinned ones
};

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  for (size_t pos = 0; pos < list.size();) {
    const size_t comma = std::min(list.find(',', pos), list.size());
    items.push_back(list.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return items;
}

// The processors this process may run on.
int MaskCores() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  return CPU_COUNT(&mask);
}

// Keeps the first `cores` processors of this process's mask; 0 keeps all.
void PinTo(int cores) {
  if (cores <= 0) return;
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) throw std::runtime_error("no affinity mask");
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  int kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu)
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &pinned);
      ++kept;
    }
  if (kept < cores) throw std::runtime_error("fewer processors than " + std::to_string(cores));
  if (sched_setaffinity(0, sizeof pinned, &pinned) != 0)
    throw std::runtime_error("cannot pin to " + std::to_string(cores) + " processors");
}

struct DataSet {
  std::string name;
  fs::path program;  // holds txtData/ and gets NewJet.mdb
  fs::path data() const { return program / "txtData"; }
};

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

DataSet Generate(const std::string& name, const fs::path& root, const Options& options) {
  DataSet set{name, root / name};
  fs::create_directories(set.data());
  const auto n = [&](double full, double small) {
    return static_cast<int64_t>(std::max(1.0, (options.small ? small : full) * options.scale));
  };
  if (name == "wide") {
    WriteWideCsv(set.data() / "wide.csv", n(1'000'000, 5'000));
  } else if (name == "many") {
    WriteManyCsv(set.data(), options.small ? 4 : 200, n(5'000, 500));
  } else if (name == "memo") {
    WriteMemoCsv(set.data() / "memo.csv", n(50'000, 200));
  } else if (name == "listing") {
    WriteListingCsv(set.data(), static_cast<int>(n(2'000, 20)), 50, options.small ? 10 : 100);
  } else {
    throw std::runtime_error("unknown data set " + name);
  }
  return set;
}

struct Outcome {
  bool ok = false;
  std::string error;
  double seconds = 0;
  double peak_mb = 0;
};

// Runs `work` in a child process pinned to `cores` processors (0: as this
// one); it returns an error text, empty if it succeeded, and the seconds it
// took by its own clock (after any start-up).
Outcome InChild(const std::function<std::string(double&)>& work, int cores) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    double seconds = 0;
    std::string error;
    try {
      PinTo(cores);
      error = work(seconds);
    } catch (const std::exception& e) {
      error = e.what();
    }
    const std::string report = std::to_string(seconds) + "\n" + error;
    (void)!write(fds[1], report.data(), report.size());
    _exit(error.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Outcome outcome;
  const size_t newline = report.find('\n');
  outcome.seconds = std::atof(report.substr(0, newline).c_str());
  outcome.error = newline == std::string::npos ? "no report" : report.substr(newline + 1);
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && outcome.error.empty();
  if (!outcome.ok && outcome.error.empty()) outcome.error = "exit status " + std::to_string(status);
  outcome.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return outcome;
}

template <typename Work>
std::string Timed(double& seconds, Work work) {
  const auto start = std::chrono::steady_clock::now();
  std::string error = work();
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return error;
}

std::string ImportRoutine(const DataSet& set, bool structure_only, double& seconds) {
  ScriptedView view(set.data().string());
  view.structure_only = structure_only;
  frmVarnoq form(view, set.program.string());
  return Timed(seconds, [&]() -> std::string {
    form.butMakeJet_Click();
    return view.last_box == kImported ? "" : "Import said: " + view.last_box;
  });
}

std::string ShowInfoRoutine(const DataSet& set, double& seconds) {
  ScriptedView view(set.data().string());
  frmVarnoq form(view, set.program.string());
  return Timed(seconds, [&]() -> std::string {
    form.butDisplayInfo_Click();
    if (view.boxes != 0) return "Show Info said: " + view.last_box;
    return view.DetailsText().empty() ? "nothing listed" : "";
  });
}

#ifdef VARNOQ_BENCH_QT
std::string ShowInfoDialog(const DataSet& set, double& seconds) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "compare_bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  app::PrepareApplication();
  app::QtVarnoqDialog dialog(set.program.string());
  dialog.show();
  QApplication::processEvents();
  dialog.SetPathText(set.data().string());
  return Timed(seconds, [&]() -> std::string {
    app::RunHandler(dialog, [&] { dialog.Form().butDisplayInfo_Click(); });
    QApplication::processEvents();  // what the user then sees, laid out and painted
    return dialog.DetailsText().empty() ? "nothing listed" : "";
  });
}
#endif

std::string SqliteImport(const DataSet& set, double& seconds) {
  const fs::path db = set.program / "sqlite.db";
  fs::remove(db);
  std::vector<std::string> args = {"sqlite3", db.string(), ".mode csv"};
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(set.data()))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (size_t idx = 0; idx < files.size(); ++idx)
    args.push_back(".import '" + files[idx].string() + "' t" + std::to_string(idx));
  return Timed(seconds, [&]() -> std::string {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp("sqlite3", argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "sqlite3 is not installed"
                                                             : "sqlite3 failed";
    return "";
  });
}

struct Row {
  std::string set, method;
  int cores = 0;
  Outcome outcome;
  double input_mb = 0, output_mb = 0;
};

// The median run of a case (by time), with the largest peak of its runs.
Outcome Median(int runs, const std::function<Outcome()>& once) {
  std::vector<Outcome> outcomes;
  for (int run = 0; run < runs; ++run) {
    outcomes.push_back(once());
    if (!outcomes.back().ok) return outcomes.back();
  }
  double peak = 0;
  for (const Outcome& outcome : outcomes) peak = std::max(peak, outcome.peak_mb);
  std::sort(outcomes.begin(), outcomes.end(),
            [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; });
  Outcome median = outcomes[outcomes.size() / 2];
  median.peak_mb = peak;
  return median;
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int idx = 1; idx < argc; ++idx) {
    const std::string arg = argv[idx];
    const auto value = [&]() -> std::string {
      if (idx + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++idx];
    };
    if (arg == "--small") {
      options.small = true;
      options.runs = 1;
    } else if (arg == "--runs") {
      options.runs = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--scale") {
      options.scale = std::atof(value().c_str());
    } else if (arg == "--sets") {
      options.sets = SplitList(value());
    } else if (arg == "--cores") {
      options.cores.clear();
      for (const std::string& item : SplitList(value()))
        options.cores.push_back(std::atoi(item.c_str()));
    } else if (arg == "--format") {
      // Import makes files of this format; sqlite3's side is the same.
      const std::string format = value();
      if (format != "jet3" && format != "jet4")
        throw std::runtime_error("--format takes jet3 or jet4");
      jet::SetNewFileVersion(format == "jet3" ? jet::format::Version::kJet3
                                              : jet::format::Version::kJet4);
    } else {
      throw std::runtime_error("unknown option " + arg);
    }
  }
  return options;
}

int Main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::string pattern = (fs::temp_directory_path() / "varnoq-compare-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path root = pattern;
  std::vector<Row> rows;
  bool failed = false;
  const int all_cores = MaskCores();
  std::vector<int> pinned;
  for (const int cores : options.cores)
    if (cores > 0 && cores < all_cores) pinned.push_back(cores);
  for (const std::string& name : options.sets) {
    const DataSet set = Generate(name, root, options);
    const double input_mb = static_cast<double>(FolderBytes(set.data())) / 1e6;
    const auto add = [&](const std::string& method, const std::function<std::string(double&)>& work,
                         const fs::path& output, int cores = 0) {
      const Outcome outcome = Median(options.runs, [&] {
        if (!output.empty()) fs::remove(output);
        return InChild(work, cores);
      });
      Row row{name, method, cores == 0 ? all_cores : cores, outcome, input_mb, 0};
      if (!output.empty() && fs::exists(output))
        row.output_mb = static_cast<double>(fs::file_size(output)) / 1e6;
      if (!outcome.ok) {
        std::fprintf(stderr, "%s / %s: %s\n", name.c_str(), method.c_str(), outcome.error.c_str());
        failed = failed || method != "sqlite3 .import";  // sqlite3 may be missing
      }
      rows.push_back(row);
    };
    const fs::path jet = set.program / "NewJet.mdb";
    if (name != "listing") {
      add(
          "Structure & Data", [&](double& s) { return ImportRoutine(set, false, s); }, jet);
      add(
          "Structure & Data, one thread",
          [&](double& s) {
            SetEngineThreads(1);
            return ImportRoutine(set, false, s);
          },
          jet);
    }
    // On listing too: its 2,000 tables show how making tables scales.
    add(
        "Structure Only", [&](double& s) { return ImportRoutine(set, true, s); }, jet);
    if (name != "listing") {
      add(
          "sqlite3 .import", [&](double& s) { return SqliteImport(set, s); },
          set.program / "sqlite.db");
    }
    if (name != "listing") {
      for (const int cores : pinned) {
        add(
            "Structure & Data", [&](double& s) { return ImportRoutine(set, false, s); }, jet,
            cores);
        add(
            "sqlite3 .import", [&](double& s) { return SqliteImport(set, s); },
            set.program / "sqlite.db", cores);
      }
    }
    add("Show Info, scripted view", [&](double& s) { return ShowInfoRoutine(set, s); }, {});
#ifdef VARNOQ_BENCH_QT
    add("Show Info, Qt dialog", [&](double& s) { return ShowInfoDialog(set, s); }, {});
#endif
    fs::remove_all(set.program);
  }
  fs::remove_all(root);

  std::printf("%u cores online, %d in this process's mask; Structure & Data uses %zu threads\n\n",
              std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))), all_cores,
              EngineThreads());
  std::printf(
      "| data set | method | cores | wall s | input MB/s | peak MB | output MB | sqlite3 time / "
      "ours |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& row : rows) {
    const Row* sqlite = nullptr;
    for (const Row& other : rows)
      if (other.set == row.set && other.cores == row.cores && other.method == "sqlite3 .import" &&
          other.outcome.ok)
        sqlite = &other;
    char ratio[32] = "";
    if (sqlite != nullptr && row.outcome.ok && row.method != "sqlite3 .import" &&
        row.method.rfind("Show Info", 0) != 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", sqlite->outcome.seconds / row.outcome.seconds);
    if (!row.outcome.ok) {
      std::printf("| %s (%.1f MB) | %s | %d | failed | | | | |\n", row.set.c_str(), row.input_mb,
                  row.method.c_str(), row.cores);
      continue;
    }
    std::printf("| %s (%.1f MB) | %s | %d | %.3f | %.1f | %.1f | %s | %s |\n", row.set.c_str(),
                row.input_mb, row.method.c_str(), row.cores, row.outcome.seconds,
                row.input_mb / row.outcome.seconds, row.outcome.peak_mb,
                row.output_mb > 0 ? std::to_string(row.output_mb).substr(0, 6).c_str() : "", ratio);
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace varnoq::bench

int main(int argc, char** argv) {
  try {
    return varnoq::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compare_bench: %s\n", e.what());
    return 2;
  }
}
