// The cut-order workflow in process, on the memory console, over the cuts files that
// gen_cuts.py wrote: the list preparation, the rearrangement to the second and to the
// last entry, the deletion of one entry, and the record reader's throughput, alone and
// against a memchr scan for the line ends of the same file.
//
//   bench_cutorder --data=DIR [--work=DIR] [Google Benchmark options]
//
// DIR holds cuts-<N>.dat for every size to measure. Each size gets an installation of
// its own under the work folder (drive C: is mapped there), so the files stay in the
// page cache between iterations. Files that a step replaces are put back between
// iterations, outside the timing.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/console/console.h"
#include "common/host/error.h"
#include "common/records/record_channels.h"
#include "common/records/record_format.h"
#include "cutorder/cuts.h"
#include "cutorder/prepare.h"
#include "cutorder/rearrange.h"
#include "cutorder/remove.h"
#include "tests/support/console_testing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kReaderChannel = 90;
constexpr std::size_t kReadSize = record_io::kBufferSize;  // the size of the reader's reads

struct Size {
  std::int64_t cuts = 0;
  fs::path master;   // the generated cuts file, never changed
  fs::path folder;   // host folder of this size's installation root
  std::string root;  // its DOS name: C:\<name>\ .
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

// Fields read one after the other, reusing one string, as the small lookups read them.
void bm_read_field(benchmark::State& state, const Size& size) {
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

// The cuts file read as the jobs read it: one view of a cut's 33 fields at a time.
std::int64_t read_all_cuts(const std::string& name) {
  std::int64_t cuts = 0;
  Cut cut;
  open_file(name, kReaderChannel, FileMode::reading);
  while (!at_end(kReaderChannel)) {
    read_cut(kReaderChannel, cut);
    benchmark::DoNotOptimize(cut.group_key().data());  // what every job looks at
    ++cuts;
  }
  close_file(kReaderChannel);
  return cuts;
}

// The floor for any reader of the file: reads of the record layer's buffer size, and a
// memchr for every line end, which is all a reader that only splits lines must do.
std::int64_t count_line_ends(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  static std::vector<char> buffer(kReadSize);
  std::int64_t lines = 0;
  ssize_t got;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    const char* at = buffer.data();
    const char* const end = at + got;
    while (const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
      at = static_cast<const char*>(found) + 1;
      ++lines;
    }
  }
  ::close(fd);
  return lines;
}

void bm_read_fields(benchmark::State& state, const Size& size) {
  const std::string name = size.master.string();
  std::int64_t cuts = 0;
  for (auto _ : state) cuts += read_all_cuts(name);
  state.counters["cuts"] = benchmark::Counter(static_cast<double>(cuts), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(size.master)));
}

void bm_memchr_lines(benchmark::State& state, const Size& size) {
  const std::string name = size.master.string();
  std::int64_t lines = 0;
  for (auto _ : state) lines += count_line_ends(name);
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(size.master)));
}

// The reader's speed as a share of the memchr floor's, both timed in every iteration one
// after the other, so that a change in the machine's load touches both alike. The time
// shown is that of the pair; ratio is the sum of the floor's times over the reader's.
void bm_reader_vs_memchr(benchmark::State& state, const Size& size) {
  using Clock = std::chrono::steady_clock;
  const std::string name = size.master.string();
  Clock::duration reader{}, floor{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(read_all_cuts(name));
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(count_line_ends(name));
    const auto end = Clock::now();
    reader += middle - start;
    floor += end - middle;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["reader_ms"] = std::chrono::duration<double, std::milli>(reader).count() / iterations;
  state.counters["memchr_ms"] = std::chrono::duration<double, std::milli>(floor).count() / iterations;
  state.counters["ratio"] =
      std::chrono::duration<double>(floor).count() / std::chrono::duration<double>(reader).count();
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
    tune(benchmark::RegisterBenchmark(("read_field/" + n).c_str(), bm_read_field, size), size);
    tune(benchmark::RegisterBenchmark(("read_fields/" + n).c_str(), bm_read_fields, size), size);
    tune(benchmark::RegisterBenchmark(("memchr_lines/" + n).c_str(), bm_memchr_lines, size), size);
    tune(benchmark::RegisterBenchmark(("reader_vs_memchr/" + n).c_str(), bm_reader_vs_memchr, size), size);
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
