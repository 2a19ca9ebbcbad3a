/*
 * Analyses one source file with the model and turns the answer into a FileAnalysis record, with
 * structured and code-execution variants beside it. Each public entry wraps a *_steps coroutine in
 * absorb_failures, whose handler turns a failure message into a fallback value: a failure record,
 * an absent result, or a JSON error object. The main steps read the file, return early for a blank
 * one, and gather dependency lines, documentation and generated probe code, where documentation
 * and probe failures only print a warning. They then build the prompt, call the model with or
 * without tools, and cut the answer's French sections with patterns compiled once.
 */
#include "agents/vetting_agent.hpp"

#include <array>
#include <utility>

#include "agents/analysis_prompts.hpp"
#include "agents/markdown_sections.hpp"
#include "core/failure_guard.hpp"
#include "core/warnings.hpp"
#include "text/paths.hpp"
#include "text/read_text.hpp"
#include "text/source_languages.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace orvane {
namespace {

// Words that mark a line of the model's relations section as an inconsistency.
constexpr std::array<std::string_view, 5> kInconsistencyKeywords = {
    "incohérence", "manquant", "introuvable", "incompatible", "erreur"};

// The files come from the reviewed tree: a FIFO, a device or a huge file must not stall or
// exhaust the run.
std::string read_source(const std::string& file_path) {
  // Invalid UTF-8 bytes are dropped, so the prompts receive only well-formed text.
  return text::read_source_text_file(file_path, text::InvalidUtf8::drop);
}

// A blank file gets a successful record with fixed objective, risk and suggestion texts and no
// model call. Strengths, dependencies and inconsistencies keep their defaults.
FileAnalysis empty_file_record(const std::string& file_path, const std::string& language,
                               const std::string& relative_path) {
  FileAnalysis record;
  record.file_path = file_path;
  record.language = language;
  record.objective = "Fichier vide";
  record.risks = {"Fichier vide - vérifier si nécessaire"};
  record.suggestions = {"Vérifier la nécessité du fichier", "Compléter le fichier si nécessaire"};
  record.analysis_markdown = analysis_prompts::empty_file_analysis(relative_path, language);
  record.success = true;
  return record;
}

}  // namespace

// Called from analyze_file's handler, which captures only the path. success is false, the message
// is kept both in error and as the single "Erreur: " risk, and the language is still detected from
// the path.
FileAnalysis VettingAgent::failure_record(const std::string& file_path,
                                          const std::string& message) {
  FileAnalysis record;
  record.file_path = file_path;
  record.language = VettingAgent::detect_language(file_path);
  record.objective = "Erreur lors de l'analyse";
  record.risks = {"Erreur: " + message};
  record.analysis_markdown = "";
  record.success = false;
  record.error = message;
  return record;
}

namespace {

// Has the same keys as a code-execution answer (text, executable_code, code_output, error), so a
// failure reads like an answer with error set to the message.
Json code_execution_failure(const std::string& message) {
  Json failure = Json::object();
  failure["text"] = "Erreur lors de l'analyse: " + message;
  failure["executable_code"] = nullptr;
  failure["code_output"] = nullptr;
  failure["error"] = message;
  return failure;
}

// The lines of the model's relations section that report an inconsistency, trimmed.
void append_reported_inconsistencies(std::string_view relations_section,
                                     std::vector<std::string>& inconsistencies) {
  // Walks the section line by line, including a last line without a '\n'. A line reports an
  // inconsistency when its lowercase form contains any keyword. For example, "Module X
  // Introuvable" lowers to "module x introuvable", which matches "introuvable".
  std::size_t start = 0;
  while (start <= relations_section.size()) {
    std::size_t end = relations_section.find('\n', start);
    if (end == std::string_view::npos) end = relations_section.size();
    const std::string_view line = relations_section.substr(start, end - start);
    start = end + 1;
    const std::string lowered = text::to_lower(line);
    bool reports = false;
    for (const std::string_view keyword : kInconsistencyKeywords) {
      if (lowered.find(keyword) != std::string::npos) {
        reports = true;
        break;
      }
    }
    const std::string_view trimmed = text::trim(line);
    // Matching uses the lowercased line, but the trimmed original is kept, so the model's casing
    // survives. Heading lines are excluded even when they hold a keyword.
    if (reports && !trimmed.empty() && !trimmed.starts_with('#')) {
      inconsistencies.emplace_back(trimmed);
    }
  }
}

// The sections analyze_file cuts from every answer, compiled once: the same patterns as
// _extract_section and _extract_list_items build for these markers.
struct AnswerSections {
  markdown_sections::SectionPattern objective{"Objectif", "Points forts"};
  markdown_sections::SectionPattern strengths{"Points forts", "Relations"};
  markdown_sections::SectionPattern relations{"Relations", "Risques"};
  // Used only when an answer has no Relations section; it then stops the strengths at Risques.
  markdown_sections::SectionPattern strengths_up_to_risks{"Points forts", "Risques"};
  markdown_sections::SectionPattern risks{"Risques", "Suggestions"};
  markdown_sections::SectionPattern suggestions{"Suggestions", std::nullopt};
};

// A function-local static built on first use, whose initialisation C++ makes thread-safe.
// Afterwards the patterns are only used through const methods.
const AnswerSections& answer_sections() {
  static const AnswerSections sections;
  return sections;
}

// Yields an empty string when the generator gives no code or empty code, so the prompt then
// carries no generated-code block.
boost::asio::awaitable<std::string> code_block_from(
    std::shared_ptr<AnalysisCodeGenerator> generator, std::string source, std::string language) {
  const std::optional<std::string> analysis_code = co_await generator->generate_analysis_code(
      std::move(source), language, std::string(analysis_prompts::kAnalysisFocus));
  if (!analysis_code || analysis_code->empty()) co_return std::string();
  co_return analysis_prompts::generated_code_block(language, *analysis_code);
}

}  // namespace

VettingAgent::VettingAgent(AnalysisConfig config,
                           std::shared_ptr<DependencyAnalyzer> dependency_analyzer,
                           std::shared_ptr<DocSearcher> doc_searcher,
                           std::shared_ptr<AnalysisCodeGenerator> probe_writer,
                           std::shared_ptr<ProgressManager> progress_manager)
    : BaseAgent(std::move(config), std::move(progress_manager)),
      dependency_analyzer(std::move(dependency_analyzer)),
      doc_searcher(std::move(doc_searcher)),
      probe_writer(std::move(probe_writer)) {}

// Same as the other constructor but with an injected provider, which must not be null. The three
// helpers may be null, and their steps are then skipped.
VettingAgent::VettingAgent(std::shared_ptr<AIProvider> ai_provider, AnalysisConfig config,
                           std::shared_ptr<DependencyAnalyzer> dependency_analyzer,
                           std::shared_ptr<DocSearcher> doc_searcher,
                           std::shared_ptr<AnalysisCodeGenerator> probe_writer,
                           std::shared_ptr<ProgressManager> progress_manager)
    : BaseAgent(std::move(config), std::move(progress_manager), std::move(ai_provider)),
      dependency_analyzer(std::move(dependency_analyzer)),
      doc_searcher(std::move(doc_searcher)),
      probe_writer(std::move(probe_writer)) {}

// A path whose language language_of_path does not recognise is reported as "Unknown".
std::string VettingAgent::detect_language(std::string_view file_path) {
  const std::string_view language = source_languages::language_of_path(file_path);
  return language.empty() ? "Unknown" : std::string(language);
}

std::string VettingAgent::_extract_section(std::string_view text, std::string_view start_marker,
                                           std::optional<std::string_view> end_marker) {
  return markdown_sections::extract_section(text, start_marker, end_marker);
}

std::vector<std::string> VettingAgent::_extract_list_items(
    std::string_view text, std::string_view start_marker,
    std::optional<std::string_view> end_marker) {
  return markdown_sections::extract_list_items(text, start_marker, end_marker);
}

// The handler builds a failure record from the message. A failure in any step that absorb_failures
// catches therefore comes back as a record with success false instead of an exception.
boost::asio::awaitable<FileAnalysis> VettingAgent::analyze_file(
    std::string file_path, std::optional<ToolSession> tools) const {
  // The failure handler borrows from this frame, which outlives the guard. (Handing the guard a
  // lambda that owns a string miscompiles with GCC 12: the capture is destroyed twice.)
  co_return co_await absorb_failures(
      analyze_file_steps(file_path, std::move(tools)),
      [&file_path](const std::string& message) { return failure_record(file_path, message); });
}

boost::asio::awaitable<FileAnalysis> VettingAgent::analyze_file_steps(
    std::string file_path, std::optional<ToolSession> tools) const {
  const std::string content = read_source(file_path);
  // A blank file, as is_blank judges it, returns before any analyzer or model call.
  if (text::is_blank(content)) {
    const std::string language = detect_language(file_path);
    const std::string relative_path = text::relative_path_text(file_path, config.root_dir);
    co_return empty_file_record(file_path, language, relative_path);
  }
  const std::string language = detect_language(file_path);
  const std::string relative_path = text::relative_path_text(file_path, config.root_dir);

  std::vector<DependencyRecord> dependencies;
  std::string dependencies_info;
  std::vector<std::string> inconsistencies;
  if (dependency_analyzer) {
    dependencies = dependency_analyzer->extract_dependencies(file_path, content, language);
    if (!dependencies.empty()) {
      std::vector<std::string> deps_list;
      std::vector<std::string> missing_deps;
      for (const DependencyRecord& dependency : dependencies) {
        // A dependency counts as found only when it exists and has a resolved path, and it is then
        // listed relative to root_dir. Otherwise, unless it is flagged possibly generated, it is
        // listed as missing and also recorded as an inconsistency.
        if (dependency.exists && !dependency.resolved_path.empty()) {
          const std::string rel_dep_path =
              text::relative_path_text(dependency.resolved_path, config.root_dir);
          deps_list.push_back(analysis_prompts::found_import_line(
              dependency.line_number, dependency.import_path, rel_dep_path));
        } else if (!dependency.possibly_generated) {  // a generated header is not missing
          missing_deps.push_back(analysis_prompts::missing_import_line(dependency.line_number,
                                                                       dependency.import_path));
          inconsistencies.push_back(analysis_prompts::missing_import_inconsistency(
              dependency.import_path, dependency.line_number));
        }
      }
      // Built only when at least one dependency was extracted; otherwise dependencies_info stays
      // empty.
      dependencies_info = analysis_prompts::dependency_block(deps_list, missing_deps);
    }
  }

  // Documentation and generated code are awaited one after the other. A failure in either only
  // prints a warning and contributes an empty string to the prompt.
  const std::string web_docs =
      co_await documentation_for(language, file_path, content, relative_path);
  const std::string generated_code_info =
      co_await generated_code_for(language, content, relative_path);

  std::string prompt = analysis_prompts::main_analysis_prompt(
      relative_path, language, dependencies_info, web_docs, generated_code_info, content);
  std::string analysis_text;
  // With a tool session the model may call its functions, and only the answer's text is kept.
  // Without one, the provider's retrying call is used.
  if (tools) {
    ToolAnswer answer = co_await _call_ai_with_tools(std::move(prompt), std::move(*tools));
    analysis_text = std::move(answer.text);
  } else {
    analysis_text = co_await _call_gemini_with_retry(std::move(prompt));
  }

  const AnswerSections& sections = answer_sections();
  std::string objective = sections.objective.extract(analysis_text);
  std::vector<std::string> strengths = sections.strengths.list_items(analysis_text);
  // Without a Relations heading the strengths capture would run to the end of the answer, taking
  // in the risks and suggestions. The strengths are then cut again up to Risques.
  const std::string relations_section = sections.relations.extract(analysis_text);
  if (relations_section.empty()) {
    strengths = sections.strengths_up_to_risks.list_items(analysis_text);
  }
  std::vector<std::string> risks = sections.risks.list_items(analysis_text);
  std::vector<std::string> suggestions = sections.suggestions.list_items(analysis_text);
  if (!relations_section.empty()) {
    // Inconsistencies reported by the model go after the missing-import ones gathered above.
    append_reported_inconsistencies(relations_section, inconsistencies);
  }

  FileAnalysis record;
  record.file_path = file_path;
  record.language = language;
  // A missing or blank objective becomes "Non spécifié". The whole answer is kept as
  // analysis_markdown.
  record.objective = objective.empty() ? "Non spécifié" : std::move(objective);
  record.strengths = std::move(strengths);
  record.risks = std::move(risks);
  record.suggestions = std::move(suggestions);
  record.analysis_markdown = std::move(analysis_text);
  record.success = true;
  record.dependencies = std::move(dependencies);
  record.inconsistencies = std::move(inconsistencies);
  co_return record;
}

boost::asio::awaitable<std::string> VettingAgent::documentation_for(
    const std::string& language, const std::string& file_path, const std::string& content,
    const std::string& relative_path) const {
  // Without a searcher the prompt gets no documentation.
  if (!doc_searcher) co_return std::string();
  // The handler holds this and relative_path by reference. Both stay valid because the caller
  // awaits this coroutine to the end.
  co_return co_await absorb_failures(
      doc_searcher->search_documentation(language, file_path, content),
      [this, &relative_path](const std::string& message) {
        warnings::print(config.warning_sink, "Erreur lors de la recherche de documentation pour " +
                                                 relative_path + ": " + message);
        return std::string();
      });
}

boost::asio::awaitable<std::string> VettingAgent::generated_code_for(
    const std::string& language, const std::string& content,
    const std::string& relative_path) const {
  // Skipped when there is no probe writer or code generation is off. The source is cut to its
  // first kGeneratorSourceLimit code points, so for a long file only the start is sent.
  if (!probe_writer || !config.enable_code_generation) co_return std::string();
  co_return co_await absorb_failures(
      code_block_from(
          probe_writer,
          std::string(text::first_code_points(content, analysis_prompts::kGeneratorSourceLimit)),
          language),
      [this, &relative_path](const std::string& message) {
        warnings::print(config.warning_sink,
                        "Erreur lors de la génération de code d'analyse pour " + relative_path +
                            ": " + message);
        return std::string();
      });
}

boost::asio::awaitable<std::optional<FileAnalysisResult>> VettingAgent::analyze_file_structured(
    std::string file_path, bool use_thinking) const {
  // Any failure becomes an absent result, which looks the same as a blank file or a model that
  // gave no structured answer.
  co_return co_await absorb_failures(
      analyze_file_structured_steps(std::move(file_path), use_thinking),
      [](const std::string&) { return std::optional<FileAnalysisResult>(); });
}

boost::asio::awaitable<std::optional<FileAnalysisResult>>
VettingAgent::analyze_file_structured_steps(std::string file_path, bool use_thinking) const {
  const std::string content = read_source(file_path);
  // A blank file returns absent without any model call.
  if (text::is_blank(content)) co_return std::nullopt;
  const std::string language = detect_language(file_path);
  const std::string relative_path = text::relative_path_text(file_path, config.root_dir);
  const std::string prompt =
      analysis_prompts::structured_analysis_prompt(relative_path, language, content);

  if (config.enable_structured_outputs) {
    // A failing structured call is not final: the reasoning may still be shown below.
    std::optional<std::optional<FileAnalysisResult>> structured =
        co_await result_or_absent(_call_ai_structured(prompt));
    // The outer optional is empty when the structured call failed, and the thinking call is then
    // tried. A successful call returns here even when its inner result is empty.
    if (structured) co_return std::move(*structured);
  }
  if (use_thinking && config.enable_thinking) {
    // The thinking answer itself is discarded. Only its reasoning is shown, when it is non-empty
    // and a progress display exists, and the result is still absent.
    const auto [answer, reasoning] = co_await _call_ai_with_thinking(prompt);
    if (!reasoning.empty() && progress_manager) {
      progress_manager->print_reasoning(reasoning, config.ai_model);
    }
  }
  co_return std::nullopt;
}

boost::asio::awaitable<std::optional<Json>> VettingAgent::analyze_with_code_execution(
    std::string file_path, std::string analysis_task) const {
  co_return co_await absorb_failures(
      analyze_with_code_execution_steps(std::move(file_path), std::move(analysis_task)),
      [](const std::string& message) {
        // A failure yields the code_execution_failure object rather than an absent result, so the
        // caller gets a JSON answer with "error" set.
        return std::optional<Json>(code_execution_failure(message));
      });
}

boost::asio::awaitable<std::optional<Json>> VettingAgent::analyze_with_code_execution_steps(
    std::string file_path, std::string analysis_task) const {
  // Blank files are not handled separately here; the prompt carries whatever content was read,
  // together with the task.
  const std::string content = read_source(file_path);
  const std::string language = detect_language(file_path);
  const std::string relative_path = text::relative_path_text(file_path, config.root_dir);
  std::string prompt =
      analysis_prompts::code_execution_prompt(relative_path, language, analysis_task, content);
  co_return co_await _call_ai_with_code_execution(std::move(prompt));
}

}  // namespace orvane
