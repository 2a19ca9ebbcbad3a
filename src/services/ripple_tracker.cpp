/*
 * Turns per-file analyses into shared bug records with hashed identifiers, keeps them in a
 * BugRegistry and groups each bug's impact by severity word. extract_bugs_from_analysis makes one
 * record per security issue, risk and inconsistency through register_bug. generate_impact_report
 * first checks every security severity against the table, then extracts all analyses. It then asks
 * the dependency analyzer for each bug's dependents through analyze_bug_impact, which also fills
 * the record's impacted_files. Severity words resolve through models/severity.hpp: report_index
 * for exact report keys, filter_rank for the looser filter of get_bugs_by_severity.
 */
#include "services/ripple_tracker.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace orvane {
namespace {

// Only this many code points of a description enter the key, so two descriptions sharing their
// first 50 at the same file, line and type get the same id.
constexpr std::size_t kDescriptionKeyLength = 50;
constexpr std::string_view kInconsistencyRecommendation = "Vérifier et corriger l'incohérence";

// A row with fewer than three words pads with "", which the matching loop skips.
struct SeverityRow {
  std::array<std::string_view, 3> words;
  Severity severity;
};

// Tested in order; the first row holding a word found in the lower-cased text wins.
constexpr std::array<SeverityRow, 3> kSeverityRows = {{
    {{"critical", "critique", ""}, Severity::CRITICAL},
    {{"high", "haute", "\u00e9lev\u00e9"}, Severity::HIGH},
    {{"low", "basse", "faible"}, Severity::LOW},
}};

// Run before to_lower or first_code_points receive the text.
void require_utf8(std::string_view value, std::string_view parameter) {
  if (!text::is_valid_utf8(value)) {
    throw std::invalid_argument(std::string(parameter) + ": not well-formed UTF-8 text");
  }
}

// Hex-encodes the digest high nibble first, two digits per byte, reading bytes only while more
// digits are needed; 8 digits read the first four bytes.
std::string sha256_prefix_upper(std::string_view key, std::size_t hex_digits) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (EVP_Digest(key.data(), key.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; out.size() < hex_digits; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  // Drops the surplus digit for an odd count: 7 digits read four bytes and keep seven.
  out.resize(hex_digits);
  return out;
}

// The filter's order stops at "low": "info", like any word outside the table, takes
// `fallback`'s rank.
std::size_t filter_rank(std::string_view word, Severity fallback) {
  // A word outside the table, or one ranked below "low" such as "info", takes `fallback`'s rank.
  const std::optional<Severity> level = severity::from_word(word);
  const bool ranked = level && severity::at_or_above(*level, Severity::LOW);
  return severity::rank(ranked ? *level : fallback);
}

[[noreturn]] void throw_unknown_severity(std::string_view word) {
  throw std::out_of_range("unknown severity '" + std::string(word) + "'");
}

// The report's entry under `word` (the report holds every word of the table, in its order).
std::size_t report_index(std::string_view word) {
  // The word's rank indexes the report, whose entries follow the table's order.
  const std::optional<std::size_t> rank = severity::rank_of(word);
  if (!rank) throw_unknown_severity(word);
  return *rank;
}

// Only a security issue carries a severity of its own: risks and inconsistencies are graded
// with the table's words.
void require_report_keys(std::span<const FileAnalysis> analyses) {
  for (const FileAnalysis& analysis : analyses) {
    // Only the check matters here; the index is discarded.
    for (const SecurityIssue& issue : analysis.security_issues) report_index(issue.severity);
  }
}

}  // namespace

const std::vector<ImpactAnalysis>& impacts_for(const ImpactReport& report,
                                               std::string_view severity) {
  // Exact comparison, so "High" does not find the "high" entry.
  for (const auto& [key, impacts] : report) {
    if (key == severity) return impacts;
  }
  throw_unknown_severity(severity);
}

Json bug_to_dict(const BugIdentifier& bug) {
  // Generic over every optional member; an empty one becomes JSON null.
  const auto optional_value = [](const auto& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  Json map = Json::object();
  map["id"] = bug.id;
  map["file_path"] = bug.file_path;
  map["line_number"] = optional_value(bug.line_number);
  map["bug_type"] = bug.bug_type;
  map["severity"] = bug.severity;
  map["description"] = bug.description;
  map["recommendation"] = bug.recommendation;
  map["impacted_files"] = bug.impacted_files;
  map["fixed"] = bug.fixed;
  map["fixed_at"] = optional_value(bug.fixed_at);
  map["fix_summary"] = optional_value(bug.fix_summary);
  return map;
}

RippleTracker::RippleTracker(std::shared_ptr<const DependencyAnalyzer> dependency_analyzer,
                             int max_impact_depth, DependentEdges impact_edges)
    : dependency_analyzer_(std::move(dependency_analyzer)),
      max_impact_depth_(max_impact_depth),
      impact_edges_(impact_edges) {
  // Checked in the body, after the members are built; throwing here destroys them again.
  if (!dependency_analyzer_) {
    throw std::invalid_argument("dependency_analyzer: a dependency analyzer is required");
  }
}

std::string RippleTracker::generate_bug_id(std::string_view file_path,
                                           std::optional<int> line_number,
                                           std::string_view bug_type,
                                           std::string_view description) const {
  require_utf8(description, "description");
  std::string key(file_path);
  key.push_back(':');
  key.append(line_number ? std::to_string(*line_number) : std::string("None"));
  key.push_back(':');
  key.append(bug_type);
  key.push_back(':');
  // For example "src/a.c:12:security:" plus up to 50 code points of the description is hashed,
  // giving "BUG-" and 8 upper-case hex digits.
  key.append(text::first_code_points(description, kDescriptionKeyLength));
  return "BUG-" + sha256_prefix_upper(key, 8);
}

std::string RippleTracker::_parse_severity_from_text(std::string_view text) const {
  require_utf8(text, "text");
  // Lower-cased first, so "HIGH" matches "high". Matching is by substring, so a table word inside
  // a longer word also counts. The critical row is tested first, so text naming both critical and
  // high gives "critical".
  const std::string lowered = text::to_lower(text);
  for (const SeverityRow& row : kSeverityRows) {
    for (const std::string_view word : row.words) {
      if (!word.empty() && lowered.find(word) != std::string::npos) {
        return std::string(severity::word(row.severity));
      }
    }
  }
  // Text holding no table word is graded medium.
  return std::string(severity::word(Severity::MEDIUM));
}

BugPtr RippleTracker::register_bug(BugFields fields, std::vector<BugPtr>& found) {
  // The eight fields the extraction decides; fixed, fixed_at and fix_summary keep the record's
  // defaults.
  auto record = std::make_shared<BugIdentifier>();
  record->id = std::move(fields.id);
  record->file_path = std::move(fields.file_path);
  record->line_number = fields.line_number;
  record->bug_type = std::move(fields.bug_type);
  record->severity = std::move(fields.severity);
  record->description = std::move(fields.description);
  record->recommendation = std::move(fields.recommendation);
  // Left empty until analyze_bug_impact fills it.
  record->impacted_files = {};
  found.push_back(record);
  bugs_registry_.store(record);
  return record;
}

std::vector<BugPtr> RippleTracker::extract_bugs_from_analysis(const FileAnalysis& analysis) {
  std::vector<BugPtr> found;
  const std::string& path = analysis.file_path;
  for (const SecurityIssue& issue : analysis.security_issues) {
    register_bug(
        BugFields{
            .id = generate_bug_id(path, issue.line_number, "security", issue.description),
            .file_path = path,
            .line_number = issue.line_number,
            .bug_type = "security",
            .severity = issue.severity,
            .description = issue.description,
            .recommendation = issue.recommendation,
        },
        found);
  }
  for (const std::string& risk : analysis.risks) {
    // Worked out before the fields are built so it can be moved into them.
    std::string severity = _parse_severity_from_text(risk);
    register_bug(
        BugFields{
            .id = generate_bug_id(path, std::nullopt, "risk", risk),
            .file_path = path,
            .line_number = std::nullopt,
            .bug_type = "risk",
            .severity = std::move(severity),
            .description = risk,
            .recommendation = "",
        },
        found);
  }
  for (const std::string& inconsistency : analysis.inconsistencies) {
    register_bug(
        BugFields{
            .id = generate_bug_id(path, std::nullopt, "inconsistency", inconsistency),
            .file_path = path,
            .line_number = std::nullopt,
            .bug_type = "inconsistency",
            .severity = std::string(severity::word(Severity::MEDIUM)),
            .description = inconsistency,
            .recommendation = std::string(kInconsistencyRecommendation),
        },
        found);
  }
  return found;
}

ImpactAnalysis RippleTracker::analyze_bug_impact(BugIdentifier& bug) const {
  const DependentsByDepth dependents =
      dependency_analyzer_->get_dependents_through(bug.file_path, max_impact_depth_, impact_edges_);

  std::vector<std::string> direct;
  // Copied, not moved, because `dependents` is const.
  if (const auto level = dependents.find(1); level != dependents.end()) direct = level->second;

  std::vector<std::string> transitive;
  // Depths 2 through max_impact_depth_, concatenated in depth order; a missing depth is skipped,
  // and a maximum of 1 or less gives no transitive files.
  for (int depth = 2; depth <= max_impact_depth_; ++depth) {
    const auto level = dependents.find(depth);
    if (level != dependents.end()) {
      transitive.insert(transitive.end(), level->second.begin(), level->second.end());
    }
  }

  std::vector<std::string> impacted = direct;
  impacted.insert(impacted.end(), transitive.begin(), transitive.end());
  bug.impacted_files = std::move(impacted);

  std::vector<ImpactLink> chain;
  chain.reserve(direct.size());
  // One link from the bug's file to each direct dependent; transitive files get no links.
  for (const std::string& file : direct) chain.push_back(ImpactLink{bug.file_path, file});

  return ImpactAnalysis{
      .bug_id = bug.id,
      .source_file = bug.file_path,
      .directly_impacted = std::move(direct),
      .transitively_impacted = std::move(transitive),
      .impact_chain = std::move(chain),
  };
}

ImpactReport RippleTracker::generate_impact_report(std::span<FileAnalysis> analyses) {
  // Checked before anything changes, so that a word outside the table leaves the registry, the
  // analyses and their bugs as they were.
  require_report_keys(analyses);
  // Holds the same shared records as each analysis.bugs, in analysis order.
  std::vector<BugPtr> all_bugs;
  for (FileAnalysis& analysis : analyses) {
    // Replaces the analysis's earlier bugs; a second report over the same analyses calls
    // register_bug again for each item.
    analysis.bugs = extract_bugs_from_analysis(analysis);
    all_bugs.insert(all_bugs.end(), analysis.bugs.begin(), analysis.bugs.end());
  }

  ImpactReport report;
  // Every word gets an entry up front, so a severity with no bug still appears, empty.
  report.reserve(severity::kWords.size());
  for (const std::string_view word : severity::kWords) {
    report.emplace_back(std::string(word), std::vector<ImpactAnalysis>{});
  }

  for (const BugPtr& bug : all_bugs) {
    // Cannot throw for a security issue after require_report_keys; risks and inconsistencies carry
    // words from the table.
    const std::size_t entry = report_index(bug->severity);
    report[entry].second.push_back(analyze_bug_impact(*bug));
  }
  return report;
}

std::vector<BugPtr> RippleTracker::get_bugs_by_severity(std::string_view min_severity) const {
  // The threshold falls back to medium but a bug's word falls back to low: with "info" as minimum,
  // a bug graded "info" ranks low against a medium threshold and is left out.
  const std::size_t threshold = filter_rank(min_severity, Severity::MEDIUM);
  std::vector<BugPtr> kept;
  for (const BugPtr& bug : bugs_registry_.records()) {
    // Kept when its rank is at most the threshold, which by the header's contract means at least
    // as severe as the minimum.
    if (filter_rank(bug->severity, Severity::LOW) <= threshold) kept.push_back(bug);
  }
  return kept;
}

std::vector<BugPtr> RippleTracker::get_all_bugs() const {
  return bugs_registry_.records();
}

std::vector<Json> RippleTracker::bugs_to_dict() const {
  std::vector<Json> maps;
  // Reserved to the registry's size, one object per record.
  maps.reserve(bugs_registry_.size());
  for (const BugPtr& bug : bugs_registry_.records()) maps.push_back(bug_to_dict(*bug));
  return maps;
}

}  // namespace orvane
