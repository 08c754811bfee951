// The cut-order workflow in process, on the memory console, over the cuts files that
// gen_cuts.py wrote: the list preparation, the rearrangement to the second and to the
// last entry, the deletion of one entry, and the record reader's throughput.
//
//   bench_cutorder --data=DIR [--work=DIR] [Google Benchmark options]
//
// DIR holds cuts-<N>.dat for every size to measure. Each size gets an installation of
// its own under the work folder (drive C: is mapped there), so the files stay in the
// page cache between iterations. Files that a step replaces are put back between
// iterations, outside the timing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "tests/support/console_testing.h"
#include "common/error.h"
#include "common/records.h"
#include "cutorder/cuts.h"
#include "cutorder/prepare.h"
#include "cutorder/rearrange.h"
#include "cutorder/remove.h"

namespace fs = std::filesystem;

namespace {

constexpr int kReaderChannel = 90;

struct Size {
  std::int64_t cuts = 0;
  fs::path master;     // the generated cuts file, never changed
  fs::path folder;     // host folder of this size's installation root
  std::string root;    // its DOS name: C:\<name>\ .
  std::int64_t entries = 0;
};

fs::path g_work;

Installation installation_of(const Size& size) { return form_folders(size.root); }

fs::path cuts_file_of(const Size& size) { return size.folder / "_dat" / "alakopa.dat"; }

void restore_cuts_file(const Size& size) {
  fs::copy_file(size.master, cuts_file_of(size), fs::copy_options::overwrite_existing);
}

std::int64_t count_profile_lines(const Installation& installation) {
  std::int64_t lines = 0;
  ProfileLine line;
  open_file(installation.temporary_file(temp_name::kProfileList), kReaderChannel, FileMode::reading);
  while (!at_end(kReaderChannel)) {
    read_profile_line(kReaderChannel, line);
    ++lines;
  }
  close_file(kReaderChannel);
  return lines;
}

// Lays out the installation and prepares the profile list once, so that the
// rearrangement and the deletion find it as after a real preparation.
void set_up(Size& size) {
  fs::create_directories(size.folder / "_dat");
  fs::create_directories(size.folder / "_tmp");
  restore_cuts_file(size);
  use_memory_console(ScreenKind::text);
  prepare_cut_list(installation_of(size));
  size.entries = count_profile_lines(installation_of(size));
}

void report_counts(benchmark::State& state, const Size& size) {
  state.counters["cuts"] = static_cast<double>(size.cuts);
  state.counters["entries"] = static_cast<double>(size.entries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(size.master)));
}

void bm_prepare(benchmark::State& state, const Size& size) {
  restore_cuts_file(size);
  use_memory_console(ScreenKind::text);
  const Installation installation = installation_of(size);
  for (auto _ : state) prepare_cut_list(installation);
  report_counts(state, size);
}

void bm_rearrange(benchmark::State& state, const Size& size, bool to_last) {
  use_memory_console(ScreenKind::text);
  const Installation installation = installation_of(size);
  const std::int64_t position = to_last ? size.entries : std::min<std::int64_t>(2, size.entries);
  for (auto _ : state) {
    state.PauseTiming();
    restore_cuts_file(size);
    state.ResumeTiming();
    rearrange_cuts_file(installation, position);
  }
  restore_cuts_file(size);
  report_counts(state, size);
  state.counters["position"] = static_cast<double>(position);
}

void bm_delete(benchmark::State& state, const Size& size) {
  use_memory_console(ScreenKind::text);
  const Installation installation = installation_of(size);
  const std::int64_t position = std::min<std::int64_t>(2, size.entries);
  for (auto _ : state) {
    state.PauseTiming();
    restore_cuts_file(size);
    queue_keys("+");
    state.ResumeTiming();
    try {
      delete_profile_cuts(installation, position);
    } catch (const ProgramStarted&) {
      // The restart of the program: the deletion is complete.
    }
  }
  restore_cuts_file(size);
  report_counts(state, size);
}

// Fields read one after the other, reusing one string, as the workflow reads them.
void bm_read_fields(benchmark::State& state, const Size& size) {
  const std::string name = size.master.string();
  std::int64_t fields = 0;
  std::string field;
  for (auto _ : state) {
    open_file(name, kReaderChannel, FileMode::reading);
    while (!at_end(kReaderChannel)) {
      read_field(kReaderChannel, field);
      ++fields;
    }
    close_file(kReaderChannel);
    benchmark::DoNotOptimize(field.data());
  }
  state.counters["fields"] = benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(size.master)));
}

std::vector<Size> sizes_in(const fs::path& data) {
  std::vector<Size> sizes;
  for (const auto& item : fs::directory_iterator(data)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("cuts-", 0) != 0 || item.path().extension() != ".dat") continue;
    Size size;
    size.cuts = std::stoll(name.substr(5));
    size.master = fs::absolute(item.path());
    const std::string folder_name = "R" + std::to_string(size.cuts);
    size.folder = g_work / folder_name;
    size.root = "C:\\" + folder_name + "\\";
    sizes.push_back(size);
  }
  std::sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) { return a.cuts < b.cuts; });
  return sizes;
}

// Few iterations for the large files: one pass of a million cuts takes seconds.
void tune(benchmark::internal::Benchmark* bench, const Size& size) {
  bench->Unit(benchmark::kMillisecond)->UseRealTime();
  if (size.cuts >= 1'000'000) bench->Iterations(2);
  else if (size.cuts >= 100'000) bench->MinTime(1.0);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--data=", 0) == 0) data = std::string(arg.substr(7));
    else if (arg.rfind("--work=", 0) == 0) g_work = std::string(arg.substr(7));
    else rest.push_back(argv[i]);
  }
  if (data.empty()) {
    std::cerr << "usage: bench_cutorder --data=DIR [--work=DIR] [benchmark options]\n";
    return 2;
  }
  if (g_work.empty()) g_work = data / "work";
  fs::create_directories(g_work);
  g_work = fs::canonical(g_work);
  setenv("DOS_DRIVE_C", g_work.c_str(), 1);

  static std::vector<Size> sizes = sizes_in(data);
  if (sizes.empty()) {
    std::cerr << "bench_cutorder: no cuts-<N>.dat in " << data << "\n";
    return 2;
  }
  try {
    for (Size& size : sizes) set_up(size);
  } catch (const BasicError& e) {
    std::cerr << "bench_cutorder: setting up failed: " << e.message() << "\n";
    return 1;
  }
  for (const Size& size : sizes) {
    const std::string n = std::to_string(size.cuts);
    tune(benchmark::RegisterBenchmark(("prepare/" + n).c_str(), bm_prepare, size), size);
    tune(benchmark::RegisterBenchmark(("rearrange_second/" + n).c_str(), bm_rearrange, size, false), size);
    tune(benchmark::RegisterBenchmark(("rearrange_last/" + n).c_str(), bm_rearrange, size, true), size);
    tune(benchmark::RegisterBenchmark(("delete/" + n).c_str(), bm_delete, size), size);
    tune(benchmark::RegisterBenchmark(("read_fields/" + n).c_str(), bm_read_fields, size), size);
  }

  int bench_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&bench_argc, rest.data());
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const BasicError& e) {
    std::cerr << "bench_cutorder: " << e.message() << "\n";
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
