// The report writers on a large review: 23 000 analyses and 50 000 bugs (5 % suppressed), each
// bug reaching up to 12 files. Measures the JSON report alone, each other format, and all four
// together as one run writes them (text generation only; writing the files is not counted).
//
//   build/bench/report_writers_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "host/reports/json_report.hpp"
#include "host/reports/markdown_report.hpp"
#include "host/reports/rdjsonl_report.hpp"
#include "host/reports/sarif_report.hpp"
#include "host/reports/severity.hpp"

namespace {

using orvane::reports::ReviewReport;

constexpr int kAnalyses = 23000;
constexpr int kBugs = 50000;

// Puts 100 files in each directory and keeps a space in the directory name: index 12345 gives
// "src/module 123/fichier_12345.py".
std::string file_name(int index) {
  return "src/module " + std::to_string(index / 100) + "/fichier_" + std::to_string(index) + ".py";
}

const ReviewReport& large_report() {
  // Built on the first call through a function-local static, so every benchmark shares one report
  // and its build time falls outside all timings. The fixed seed 42 gives the same report on every
  // run.
  static const ReviewReport report = [] {
    std::mt19937 random(42);
    ReviewReport r;
    r.tool_version = "0.1.0";
    r.settings.provider = "gemini";
    r.settings.model = "gemini-3.5-flash";
    r.settings.model_analysis = true;
    r.files_selected = kAnalyses;
    r.impact = {};
    // One empty impact list per severity, in kSeverities order, to be filled as bugs are made.
    for (const std::string_view severity : orvane::reports::kSeverities) {
      r.impact.emplace_back(std::string(severity), std::vector<orvane::ImpactAnalysis>{});
    }
    // Each analysis gets 1 500 bytes of Markdown, which makes 34.5 MB over 23 000 analyses.
    const std::string markdown(1500, 'm');
    for (int i = 0; i < kAnalyses; ++i) {
      orvane::FileAnalysis analysis;
      analysis.file_path = file_name(i);
      analysis.language = "python";
      analysis.objective = "Gère les requêtes de l'utilisateur et les transmet au service";
      analysis.strengths = {"Noms clairs", "Fonctions courtes", "Tests présents"};
      analysis.risks = {"Haute : exception non gérée si le fichier manque",
                        "Faible : journalisation trop bavarde"};
      analysis.suggestions = {"Ajouter un délai d'attente", "Typer les paramètres"};
      analysis.analysis_markdown = markdown;
      // Three dependencies per file, on the files 7, 14 and 21 places later, wrapping at the end:
      // file 22995 depends on files 2, 9 and 16.
      for (int d = 1; d <= 3; ++d) {
        analysis.dependencies.push_back({.exists = true,
                                         .resolved_path = file_name((i + d * 7) % kAnalyses),
                                         .line_number = d,
                                         .import_path = "module.dep" + std::to_string(d)});
      }
      r.analyses.push_back(std::move(analysis));
    }
    constexpr std::array<std::string_view, 3> kTypes = {"security", "risk", "inconsistency"};
    for (int b = 0; b < kBugs; ++b) {
      auto bug = std::make_shared<orvane::BugIdentifier>();
      char id[16];
      // The product wraps in unsigned arithmetic and prints as eight hex digits, so "BUG-" plus
      // the digits plus the terminator fits in the 16-byte buffer.
      std::snprintf(id, sizeof id, "BUG-%08X", static_cast<unsigned>(b * 2654435761u));
      bug->id = id;
      // Bug b belongs to file b modulo 23 000, and the same analysis receives it below, so the
      // first 4 000 files get three bugs and the rest get two.
      bug->file_path = file_name(b % kAnalyses);
      bug->bug_type = kTypes[b % 3];
      bug->severity = orvane::reports::kSeverities[random() % 5];
      // Only even-numbered bugs carry a line number, from 1 to 400.
      if (b % 2 == 0) bug->line_number = 1 + static_cast<int>(random() % 400);
      bug->description =
          "La valeur « total » peut être nulle | division par zéro dans calculer_moyenne() "
          "quand la liste est vide <voir> *important* " +
          std::to_string(b);
      bug->recommendation = "Vérifier la longueur de la liste avant la division et renvoyer 0";
      orvane::ImpactAnalysis impact;
      impact.bug_id = bug->id;
      impact.source_file = bug->file_path;
      // Reaches 0 to 12 files. The first four are direct, each with one chain link from the bug's
      // own file; the rest are transitive.
      const int reached = static_cast<int>(random() % 13);
      for (int f = 0; f < reached; ++f) {
        const std::string file = file_name((b * 31 + f * 17) % kAnalyses);
        bug->impacted_files.push_back(file);
        if (f < 4) {
          impact.directly_impacted.push_back(file);
          impact.impact_chain.push_back({bug->file_path, file});
        } else {
          impact.transitively_impacted.push_back(file);
        }
      }
      r.analyses[b % kAnalyses].bugs.push_back(bug);
      // The impact goes into the list whose name equals the bug's severity.
      for (auto& [severity, impacts] : r.impact) {
        if (severity == bug->severity) impacts.push_back(std::move(impact));
      }
      // Every twentieth bug is suppressed by a baseline entry: 2 500 of the 50 000.
      if (b % 20 == 0)
        r.suppressed[bug->id] = {.source = "baseline", .reason = "", .line_number = 0};
      r.bugs.push_back(std::move(bug));
    }
    return r;
  }();
  return report;
}

// Reports the size of the last iteration's output, in millions of bytes.
void report_bytes(benchmark::State& state, std::size_t bytes) {
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_JsonReport(benchmark::State& state) {
  const ReviewReport& report = large_report();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = orvane::reports::to_json_report(report);
    bytes = json.size();
    // Keeps the compiler from discarding the text, which nothing else reads.
    benchmark::DoNotOptimize(json.data());
  }
  report_bytes(state, bytes);
}

void BM_MarkdownReport(benchmark::State& state) {
  const ReviewReport& report = large_report();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = orvane::reports::to_markdown_report(report);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report_bytes(state, bytes);
}

void BM_SarifReport(benchmark::State& state) {
  const ReviewReport& report = large_report();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = orvane::reports::to_sarif_report(report, "orvane");
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report_bytes(state, bytes);
}

void BM_RdjsonlReport(benchmark::State& state) {
  const ReviewReport& report = large_report();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = orvane::reports::to_rdjsonl_report(report);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report_bytes(state, bytes);
}

// Builds all four texts from the same report in each iteration; MB is their combined size.
void BM_AllFourReports(benchmark::State& state) {
  const ReviewReport& report = large_report();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = orvane::reports::to_json_report(report);
    const std::string markdown = orvane::reports::to_markdown_report(report);
    const std::string sarif = orvane::reports::to_sarif_report(report, "orvane");
    const std::string rdjsonl = orvane::reports::to_rdjsonl_report(report);
    bytes = json.size() + markdown.size() + sarif.size() + rdjsonl.size();
    benchmark::DoNotOptimize(bytes);
  }
  report_bytes(state, bytes);
}

}  // namespace

// Every benchmark reports its times in milliseconds.
BENCHMARK(BM_JsonReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SarifReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RdjsonlReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourReports)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
