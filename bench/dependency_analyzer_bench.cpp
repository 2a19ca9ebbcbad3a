// Scans a C/C++ tree (by default /usr/include) with the project dependency analyzer and
// compares the time with reading the same bytes once (through the project's file listing and
// reading, and with a plain open/read/close loop over the listed source files); then times the
// impact report of 10 000 bugs spread over the scanned files.
//
//   dependency_analyzer_bench [ROOT] [REPETITIONS] [SEARCH_DIRECTORY...]
//
// Prints medians over REPETITIONS runs after one warm-up run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/project_dependency_analyzer.hpp"
#include "host/project_files.hpp"
#include "services/ripple_tracker.hpp"
#include "text/read_text.hpp"
#include "text/source_languages.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Wall and processor time of one run, in seconds.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

// Counts the processor time of every thread of this process, so a run that uses several threads
// can show more processor time than wall time.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both clocks are read just before and just after `run`, so the sample holds only that call's wall
// and processor seconds.
Sample time_once(const std::function<void()>& run) {
  const auto wall_start = Clock::now();
  const double cpu_start = cpu_seconds();
  run();
  return {std::chrono::duration<double>(Clock::now() - wall_start).count(),
          cpu_seconds() - cpu_start};
}

// Takes its copy by value, so sorting leaves the series in run order. With an even count it
// returns the upper middle value: four samples give the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Keeps samples in run order, so index i of `wall` and `cpu` is the same run; main pairs runs of
// one round through back().
struct Series {
  std::vector<double> wall;
  std::vector<double> cpu;
  void add(const Sample& sample) {
    wall.push_back(sample.wall);
    cpu.push_back(sample.cpu);
  }
};

// One row in milliseconds: median, minimum and maximum wall time, then median processor time.
void print(const char* what, const Series& series) {
  std::printf(
      "%-40s median wall %8.1f ms (min %.1f, max %.1f), processor %8.1f ms\n", what,
      median(series.wall) * 1e3, *std::min_element(series.wall.begin(), series.wall.end()) * 1e3,
      *std::max_element(series.wall.begin(), series.wall.end()) * 1e3, median(series.cpu) * 1e3);
}

// Lists the tree and reads every byte of the files that `keep` accepts, once.
std::size_t read_files(const std::string& root,
                       const std::function<bool(const std::string&)>& keep) {
  const orvane::ProjectFiles listing = orvane::ProjectFiles::list(root, {});
  std::size_t bytes = 0;
  for (const std::string& file : listing.files()) {
    if (!keep(file)) continue;
    try {
      // A file that cannot be read is skipped, so the total covers only readable files.
      bytes += orvane::text::read_file_bytes(file).size();
    } catch (const std::exception&) {
    }
  }
  return bytes;
}

// The floor: a plain loop that opens each of `files`, reads it into one buffer and closes it
// (every byte read once, nothing else); returns the bytes read.
std::size_t read_plainly(const std::vector<std::string>& files) {
  // One 64 KiB buffer is reused for every file; each read overwrites it, so only the byte count
  // survives.
  std::vector<char> buffer(std::size_t{1} << 16);
  std::size_t bytes = 0;
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Files that cannot be opened are skipped, and a failing read ends that file's loop just as
    // end of file does.
    if (fd < 0) continue;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
      bytes += static_cast<std::size_t>(got);
    ::close(fd);
  }
  return bytes;
}

// Spreads `bug_count` analyses over `files`. The stride is files divided by bugs, at least 1: 25
// 000 files and 10 000 bugs give stride 2 and files 0, 2, 4 and on. With fewer files than bugs the
// stride is 1 and the modulo wraps, so files repeat.
std::vector<orvane::FileAnalysis> analyses_over(const std::vector<std::string>& files,
                                                std::size_t bug_count) {
  std::vector<orvane::FileAnalysis> analyses;
  const std::size_t stride = std::max<std::size_t>(1, files.size() / bug_count);
  for (std::size_t i = 0; analyses.size() < bug_count; i += stride) {
    orvane::FileAnalysis analysis;
    analysis.file_path = files[i % files.size()];
    const std::string n = std::to_string(analyses.size());
    // Rotates the finding's kind, so each analysis carries exactly one risk, inconsistency or
    // security issue.
    switch (analyses.size() % 3) {
      case 0:
        analysis.risks = {"Risque élevé de dépassement " + n};
        break;
      case 1:
        analysis.inconsistencies = {"Import introuvable " + n};
        break;
      default:
        analysis.security_issues = {
            orvane::SecurityIssue{static_cast<int>(i), "Entrée non validée " + n, "low", ""}};
        break;
    }
    analyses.push_back(std::move(analysis));
  }
  return analyses;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/usr/include";
  // A non-numeric count makes atoi return 0, which is raised to 1; every argument after the second
  // is a search directory.
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  orvane::ProjectDependencyOptions options;
  options.root = root;
  for (int i = 3; i < argc; ++i) options.search_directories.emplace_back(argv[i]);

  auto analyzer = std::make_shared<orvane::ProjectDependencyAnalyzer>(options);
  orvane::ScanSummary summary;
  std::size_t all_bytes = 0;
  std::size_t source_bytes = 0;
  // The timed lambdas write their results into outer variables, so the last round's byte counts
  // and scan summary remain for printing.
  const auto read_all = [&] {
    all_bytes = read_files(root, [](const std::string&) { return true; });
  };
  const auto read_sources = [&] {
    source_bytes = read_files(root, [](const std::string& file) {
      return orvane::source_languages::syntax_of_path(file) !=
             orvane::source_languages::ImportSyntax::none;
    });
  };
  const auto scan = [&] { summary = analyzer->scan_project(); };
  std::vector<std::string> source_files;
  // The source list is built once, outside the timings, with the same filter as read_sources, so
  // the plain loop reads the same files without paying for the listing.
  const orvane::ProjectFiles listing = orvane::ProjectFiles::list(root, {});
  for (const std::string& file : listing.files()) {
    if (orvane::source_languages::syntax_of_path(file) !=
        orvane::source_languages::ImportSyntax::none) {
      source_files.push_back(file);
    }
  }
  std::size_t plain_bytes = 0;
  const auto read_plain = [&] { plain_bytes = read_plainly(source_files); };

  // The three runs alternate, so that a change in the machine's load hits them alike; the
  // ratios are taken run by run.
  read_all();
  // These untimed runs come first, so every timed round reads from a file cache the earlier runs
  // have already filled.
  read_sources();
  read_plain();
  scan();
  Series all_series, source_series, plain_series, scan_series;
  std::vector<double> ratio_all, ratio_sources, ratio_plain, cpu_ratio_plain;
  for (int i = 0; i < repetitions; ++i) {
    all_series.add(time_once(read_all));
    source_series.add(time_once(read_sources));
    plain_series.add(time_once(read_plain));
    scan_series.add(time_once(scan));
    // Each ratio divides the scan by a run of the same round: a 120 ms scan after a 40 ms read
    // gives 3.0. The median of these ratios can differ from the ratio of the medians.
    ratio_all.push_back(scan_series.wall.back() / all_series.wall.back());
    ratio_sources.push_back(scan_series.wall.back() / source_series.wall.back());
    ratio_plain.push_back(scan_series.wall.back() / plain_series.wall.back());
    cpu_ratio_plain.push_back(scan_series.cpu.back() / plain_series.cpu.back());
  }

  std::size_t edges = 0;
  // The edge count is the total length of every dependency list the last scan left in the
  // analyzer.
  for (const auto& [file, dependencies] : analyzer->dependencies_map())
    edges += dependencies.size();

  std::printf("root %s, %zu search directories, %d repetitions\n", root.c_str(),
              options.search_directories.size(), repetitions);
  // The summary comes from the last timed scan, since every scan overwrites it.
  std::printf("files listed %zu (%.1f MB), source files scanned %zu (%.1f MB), unreadable %zu\n",
              summary.files_listed, all_bytes / 1e6, summary.source_files, summary.bytes_read / 1e6,
              summary.unreadable_files);
  std::printf("internal includes %zu, unresolved %zu, graph edges %zu\n", summary.imports,
              summary.unresolved, edges);
  print("walk + read every file once", all_series);
  print("walk + read the source files once", source_series);
  print("plain loop reading the source files", plain_series);
  print("scan + graph building", scan_series);
  // Files per second uses the median scan wall time: 20 000 source files and a 0.5 s median give
  // 40 000 files/s.
  std::printf(
      "scan: %.0f files/s; median ratio to reading every file %.2f, to reading the "
      "source files %.2f, to the plain loop %.2f (processor time %.2f; %.1f MB)\n",
      summary.source_files / median(scan_series.wall), median(ratio_all), median(ratio_sources),
      median(ratio_plain), median(cpu_ratio_plain), plain_bytes / 1e6);

  constexpr std::size_t kBugs = 10'000;
  std::size_t impacted = 0;
  Series report_series;
  // Runs one round more than asked and drops the first. Each round builds a fresh tracker and
  // fresh analyses, so no round starts with bugs from an earlier one.
  for (int i = 0; i < repetitions + 1; ++i) {
    orvane::RippleTracker tracker(analyzer);
    std::vector<orvane::FileAnalysis> analyses = analyses_over(analyzer->files(), kBugs);
    // Only the report itself is timed; building the tracker and the analyses stays outside.
    const Sample sample = time_once([&] { tracker.generate_impact_report(analyses); });
    if (i > 0) report_series.add(sample);  // the first run warms up
    impacted = 0;
    // Recounted every round, so the printed total comes from the last round alone.
    for (const orvane::BugPtr& bug : tracker.get_all_bugs()) impacted += bug->impacted_files.size();
  }
  print("generate_impact_report, 10 000 bugs", report_series);
  std::printf("%-40s %zu impacted files in all (max depth 3)\n", "", impacted);
  return 0;
}
