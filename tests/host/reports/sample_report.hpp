/*
 * sample_analyses builds four file analyses by hand. sample_report runs them through a real
 * RippleTracker whose dependents come from a fixed table, fills every other report field with
 * fixed values, and then applies a baseline and inline suppressions to the tracker's bugs. The
 * impact report is generated before get_all_bugs reads the bugs. Suppressions are chosen by
 * matching bug descriptions, so they carry whatever ids the tracker assigned.
 */
#pragma once
// A fixed review report for the writer tests: bugs of every type made by the real ripple
// tracker, non-ASCII texts, paths with spaces, Markdown-significant characters in the model's
// texts, a failed file, skipped files, suppressions of both kinds and an incomplete run.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/reports/review_report.hpp"
#include "host/reports/suppressions.hpp"
#include "services/dependency_analyzer.hpp"
#include "services/ripple_tracker.hpp"

namespace orvane::testing {

// Dependents read from a fixed table.
class TableDependencyAnalyzer : public DependencyAnalyzer {
 public:
  explicit TableDependencyAnalyzer(std::map<std::string, DependentsByDepth> table)
      : table_(std::move(table)) {}
  // Yields no records, because the sample analyses carry their dependencies directly.
  std::vector<DependencyRecord> extract_dependencies(const std::string&, const std::string&,
                                                     const std::string&) const override {
    return {};
  }
  // The depth argument is ignored and the whole table entry is returned; a path not in the table
  // has no dependents.
  DependentsByDepth get_dependents(const std::string& file_path, int) const override {
    const auto found = table_.find(file_path);
    return found == table_.end() ? DependentsByDepth{} : found->second;
  }

 private:
  std::map<std::string, DependentsByDepth> table_;
};

// Returned in the order app, broken, db, util, which is not sorted by path.
inline std::vector<FileAnalysis> sample_analyses() {
  FileAnalysis app;
  app.file_path = "src/app main.py";
  app.language = "python";
  app.objective = "Point d'entrée : lit la requête et interroge la base";
  app.strengths = {"Code court", "Noms clairs"};
  app.risks = {"Haute : la connexion n'est jamais fermée — fuite de ressources"};
  app.suggestions = {"Utiliser un gestionnaire de contexte `with`"};
  app.analysis_markdown = "## Analyse\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  app.dependencies = {
      {.exists = true, .resolved_path = "src/db.py", .line_number = 3, .import_path = "db"}};
  app.inconsistencies = {"Appelle db.connect(timeout) mais db.py définit connect() sans argument"};
  // A pipe and backticks in the description check that Markdown tables keep their cells and that
  // code spans are escaped.
  app.security_issues = {{.line_number = 12,
                          .description = "SQL injection | user input flows into `cursor.execute`",
                          .severity = "critical",
                          .recommendation = "Use parameterised queries: execute(sql, (id,))"}};

  FileAnalysis db;
  db.file_path = "src/db.py";
  db.language = "python";
  db.objective = "Connexion à la base";
  // An issue with no line number, whose description is full of HTML and Markdown syntax that must
  // come out as literal text.
  db.security_issues = {{.line_number = std::nullopt,
                         .description = "Mot de passe <b>en dur</b> * dans _config_ [voir](x)",
                         .severity = "low",
                         .recommendation = "Lire le secret depuis l'environnement"},
                        {.line_number = 4,
                         .description = "Désérialisation de données non fiables avec pickle",
                         .severity = "high",
                         .recommendation = "Utiliser json"}};

  FileAnalysis util;
  util.file_path = "src/ünïcode/naïve util.py";
  util.language = "python";
  util.objective = "Calculs partagés";
  // The embedded newline must be flattened to a space by the Markdown writer.
  util.risks = {"Low risk: division par zéro possible si total == 0\nsecond line"};

  FileAnalysis broken;
  broken.file_path = "src/broken.py";
  broken.language = "python";
  // A failed analysis whose error message holds a pipe and a newline, shown in the failed-files
  // table.
  broken.success = false;
  broken.error = "Model call failed: 503 | upstream\nretry later";

  return {app, broken, db, util};
}

// The report with suppressions applied: the baseline holds the pickle bug, the shared
// utility file an inline comment for its own risk, and app main.py a comment naming the
// password bug of db.py, which therefore stays reported.
inline reports::ReviewReport sample_report() {
  std::vector<std::string> many;
  // Thirteen direct dependents of db.py, enough that the Markdown output shortens the list and
  // ends it with "and 3 more".
  for (int i = 1; i <= 13; ++i) many.push_back("src/users/u" + std::to_string(i) + ".py");
  // db.py also reaches app main.py at depth 2, which the Markdown output counts as transitive.
  auto analyzer =
      std::make_shared<TableDependencyAnalyzer>(std::map<std::string, DependentsByDepth>{
          {"src/app main.py", {{1, {"bin/run me.py"}}}},
          {"src/db.py", {{1, many}, {2, {"src/app main.py"}}}},
      });
  RippleTracker tracker(analyzer);
  reports::ReviewReport report;
  report.tool_version = "0.1.0";
  report.tool_information_uri = "https://example.org/orvane";
  report.settings = {.provider = "gemini",
                     .model = "gemini-3.5-flash",
                     .model_analysis = true,
                     .deep = true,
                     .thinking = false,
                     .code_generation = false,
                     .jobs = 4,
                     .include = {"src/**"},
                     .exclude = {"vendor/**"},
                     .max_file_size = 1048576,
                     .fail_on = "high"};
  // Marks the run incomplete so the writers emit the reason.
  report.complete = false;
  report.incomplete_reason = "token budget of 100000 reached; 1 file not reviewed";
  report.elapsed_seconds = 12.3456;
  report.files_selected = 8;
  report.analyses = sample_analyses();
  // The impact report is generated before get_all_bugs reads the tracker's bugs.
  report.impact = tracker.generate_impact_report(report.analyses);
  report.bugs = tracker.get_all_bugs();
  // This must be valid JSON text, since the JSON writer rejects structured entries it cannot
  // parse.
  report.structured = {{"src/db.py", R"({"file_path": "src/db.py", "score": 3})"}};
  report.skipped = {{"assets/logo.png", "binary"},
                    {"data/huge file.json", "too-large"},
                    {"vendor/lib.js", "excluded"},
                    {"assets/icon.png", "binary"}};
  // Five attempts for four calls, one of which failed, so the three counts all differ.
  report.usage = {.calls = 4,
                  .attempts = 5,
                  .failed_calls = 1,
                  .tokens = {.prompt = 1200,
                             .cached = 100,
                             .candidates = 300,
                             .thoughts = 0,
                             .tool_use_prompt = 0,
                             .total = 1500},
                  .cache_hits = 2,
                  .saved_tokens = 700,
                  .estimated_cost = 0.00123};
  report.not_analysed = {"src/late.py"};
  report.structure.levels = {{"src/db.py", "src/ünïcode/naïve util.py"}, {"src/app main.py"}};
  report.structure.cycles = {{"src/a.py", "src/b.py"}};
  // The 14 for db.py is its 13 direct dependents plus app main.py at depth 2.
  report.structure.most_depended_on = {{"src/db.py", 14}, {"src/app main.py", 1}};

  std::set<std::string> baseline;
  std::vector<reports::InlineSuppression> comments;
  // Bugs are picked by description prefix because their ids come from the tracker.
  for (const BugPtr& bug : report.bugs) {
    if (bug->description.starts_with("Désérialisation")) baseline.insert(bug->id);
    // An inline suppression in the bug's own file, whose reason holds a pipe to test the
    // suppressed-bugs table.
    if (bug->description.starts_with("Low risk")) {
      comments.push_back({.file_path = bug->file_path,
                          .line_number = 2,
                          .bug_id = bug->id,
                          .reason = "total is never 0 | checked by the caller"});
    }
    if (bug->description.starts_with("Mot de passe")) {
      // A comment in another file than the bug's own suppresses nothing.
      comments.push_back({.file_path = "src/app main.py",
                          .line_number = 9,
                          .bug_id = bug->id,
                          .reason = "wrong file"});
    }
  }
  // Applied last, once every bug and comment has been collected.
  reports::apply_suppressions(report, baseline, comments);
  return report;
}

}  // namespace orvane::testing
