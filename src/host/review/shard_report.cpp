/*
 * Writes, reads and fingerprints shard reports, and decides which shard owns each file.
 * FieldDigest gives length-prefixed SHA-256 digests, used three ways: a digest over a path picks
 * its shard; one over each selected file's path and bytes plus the skipped list fingerprints the
 * project; one over the compact settings JSON fingerprints the settings. shard_report_text writes
 * the report as compact JSON. read_shard_report reads it back, checks the format version, the
 * shard range and the settings fingerprint, and turns any missing or mistyped field into a
 * ShardError. apply_shard_settings reads back each option shard_settings writes, all but
 * tool_version.
 */
#include "host/review/shard_report.hpp"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <memory>
#include <system_error>
#include <utility>

#include "host/reports/json_report.hpp"
#include "host/reports/json_writer.hpp"
#include "text/read_text.hpp"

namespace orvane::review {
namespace {

// Lets unique_ptr free the OpenSSL context on every exit, including when the constructor throws
// after creating it.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 over a sequence of fields, each written with its length so that no two sequences
// give the same bytes.
class FieldDigest {
 public:
  FieldDigest() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 digest failed");
  }
  void add(std::string_view field) {
    // The decimal length and a colon come before each field, so "ab","c" hashes "2:ab1:c" while
    // "a","bc" hashes "1:a2:bc".
    const std::string length = std::to_string(field.size()) + ":";
    if (EVP_DigestUpdate(context_.get(), length.data(), length.size()) != 1 ||
        EVP_DigestUpdate(context_.get(), field.data(), field.size()) != 1)
      throw std::runtime_error("SHA-256 digest failed");
  }
  // The digest's bytes; the object is spent afterwards.
  std::array<unsigned char, 32> bytes() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    // EVP_MAX_MD_SIZE only sizes the buffer; the size check makes sure exactly 32 bytes were
    // produced before they are copied.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1 || size != 32)
      throw std::runtime_error("SHA-256 digest failed");
    std::array<unsigned char, 32> result{};
    std::copy_n(digest.begin(), 32, result.begin());
    return result;
  }
  std::string hex() {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string text;
    // Each byte becomes two lowercase hex digits, high nibble first: 0x3F gives "3f", and the
    // whole digest gives 64 characters.
    for (const unsigned char byte : bytes()) {
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 0x0F]);
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context_;
};

// Writes the fields read_analysis reads back by key with at(); a field added to one must be added
// to the other, or reading fails.
void write_analysis(reports::JsonWriter& out, const FileAnalysis& analysis) {
  out.begin_object();
  out.field("file_path", analysis.file_path);
  out.field("language", analysis.language);
  out.field("objective", analysis.objective);
  out.field("strengths", analysis.strengths);
  out.field("risks", analysis.risks);
  out.field("suggestions", analysis.suggestions);
  out.field("analysis_markdown", analysis.analysis_markdown);
  out.field("success", analysis.success);
  out.key("dependencies");
  out.begin_array();
  for (const DependencyRecord& dependency : analysis.dependencies) {
    out.begin_object();
    out.field("exists", dependency.exists);
    out.field("resolved_path", dependency.resolved_path);
    out.field("line_number", dependency.line_number);
    out.field("import_path", dependency.import_path);
    out.field("conditional", dependency.conditional);
    out.field("possibly_generated", dependency.possibly_generated);
    out.end_object();
  }
  out.end_array();
  out.field("inconsistencies", analysis.inconsistencies);
  // An absent error, like an absent issue line number below, is written as JSON null, which the
  // reader turns back into an empty optional.
  out.key("error");
  if (analysis.error) {
    out.value(*analysis.error);
  } else {
    out.null();
  }
  out.key("security_issues");
  out.begin_array();
  for (const SecurityIssue& issue : analysis.security_issues) {
    out.begin_object();
    out.key("line_number");
    if (issue.line_number) {
      out.value(*issue.line_number);
    } else {
      out.null();
    }
    out.field("description", issue.description);
    out.field("severity", issue.severity);
    out.field("recommendation", issue.recommendation);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

// Every key is read with at(), so a missing key or a wrong type throws a Json exception, which
// read_shard_report turns into a ShardError naming the file.
FileAnalysis read_analysis(const Json& json) {
  FileAnalysis analysis;
  analysis.file_path = json.at("file_path").get<std::string>();
  analysis.language = json.at("language").get<std::string>();
  analysis.objective = json.at("objective").get<std::string>();
  analysis.strengths = json.at("strengths").get<std::vector<std::string>>();
  analysis.risks = json.at("risks").get<std::vector<std::string>>();
  analysis.suggestions = json.at("suggestions").get<std::vector<std::string>>();
  analysis.analysis_markdown = json.at("analysis_markdown").get<std::string>();
  analysis.success = json.at("success").get<bool>();
  for (const Json& entry : json.at("dependencies")) {
    analysis.dependencies.push_back(
        {.exists = entry.at("exists").get<bool>(),
         .resolved_path = entry.at("resolved_path").get<std::string>(),
         .line_number = entry.at("line_number").get<int>(),
         .import_path = entry.at("import_path").get<std::string>(),
         .conditional = entry.at("conditional").get<bool>(),
         .possibly_generated = entry.at("possibly_generated").get<bool>()});
  }
  analysis.inconsistencies = json.at("inconsistencies").get<std::vector<std::string>>();
  if (!json.at("error").is_null()) analysis.error = json.at("error").get<std::string>();
  for (const Json& entry : json.at("security_issues")) {
    SecurityIssue issue;
    if (!entry.at("line_number").is_null()) issue.line_number = entry.at("line_number").get<int>();
    issue.description = entry.at("description").get<std::string>();
    issue.severity = entry.at("severity").get<std::string>();
    issue.recommendation = entry.at("recommendation").get<std::string>();
    analysis.security_issues.push_back(std::move(issue));
  }
  return analysis;
}

// estimated_cost is not read back; merge_shards computes the cost from the summed tokens.
reports::ModelUsage read_usage(const Json& json) {
  const Json& tokens = json.at("tokens");
  return {.calls = json.at("calls").get<std::int64_t>(),
          .attempts = json.at("attempts").get<std::int64_t>(),
          .failed_calls = json.at("failed_calls").get<std::int64_t>(),
          .tokens = {.prompt = tokens.at("prompt").get<std::int64_t>(),
                     .cached = tokens.at("cached").get<std::int64_t>(),
                     .candidates = tokens.at("candidates").get<std::int64_t>(),
                     .thoughts = tokens.at("thoughts").get<std::int64_t>(),
                     .tool_use_prompt = tokens.at("tool_use_prompt").get<std::int64_t>(),
                     .total = tokens.at("total").get<std::int64_t>(),
                     .estimated_answers = tokens.at("estimated_answers").get<std::int64_t>()},
          .cache_hits = json.at("cache_hits").get<std::int64_t>(),
          .saved_tokens = json.at("saved_tokens").get<std::int64_t>(),
          .estimated_cost = std::nullopt};
}

reports::ToolCallTotals read_tool_calls(const Json& json) {
  reports::ToolCallTotals totals;
  totals.calls = json.at("calls").get<std::size_t>();
  totals.denied = json.at("denied").get<std::size_t>();
  totals.errors = json.at("errors").get<std::size_t>();
  for (const Json& entry : json.at("transcript")) {
    totals.transcript.push_back({.file = entry.at("file").get<std::string>(),
                                 .function = entry.at("function").get<std::string>(),
                                 .arguments = entry.at("arguments").get<std::string>(),
                                 .status = entry.at("status").get<std::string>()});
  }
  return totals;
}

// Maps JSON null to an empty optional; a value that is neither null nor a string throws.
std::optional<std::string> optional_text(const Json& json) {
  if (json.is_null()) return std::nullopt;
  return json.get<std::string>();
}

}  // namespace

ShardSpec parse_shard(std::string_view text) {
  // One message covers every malformed form, so "2", "0/4", "5/4", "a/4" and "2/4x" all show the
  // same expected shape.
  const auto bad = [&] {
    return ShardError("--shard '" + std::string(text) +
                      "': expected I/N with 1 <= I <= N, e.g. 2/4");
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) throw bad();
  const auto number = [&](std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses trailing characters such as "4x", and an overflowing number sets an
    // error; "-1" parses but fails the range check below.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) throw bad();
    return value;
  };
  const ShardSpec shard{.index = number(text.substr(0, slash)),
                        .count = number(text.substr(slash + 1))};
  // Count below 1, index 0 or an index above count are refused, so a spec that passes names one of
  // count shards.
  if (shard.count < 1 || shard.index < 1 || shard.index > shard.count) throw bad();
  return shard;
}

// The first eight digest bytes are read big-endian into a 64-bit value and reduced modulo count,
// giving 1 to count. The shard depends only on the path and the count, so every machine splits the
// same list the same way; count must be at least 1.
int shard_of(std::string_view path, int count) {
  FieldDigest digest;
  digest.add(path);
  const auto bytes = digest.bytes();
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return static_cast<int>(value % static_cast<std::uint64_t>(count)) + 1;
}

// Keeps the input order; with count 1 every file lands in shard 1.
std::vector<std::string> shard_files(const std::vector<std::string>& files, ShardSpec shard) {
  std::vector<std::string> kept;
  for (const std::string& file : files) {
    if (shard_of(file, shard.count) == shard.index) kept.push_back(file);
  }
  return kept;
}

// The labels "files" and "skipped" separate the two lists, and each file adds its path and then
// its bytes. Renaming, editing, adding or removing a file, or a change in the skipped list or its
// reasons, therefore changes the fingerprint.
std::string project_fingerprint(const FileSelection& selection) {
  FieldDigest digest;
  digest.add("files");
  for (const std::string& file : selection.files) {
    digest.add(file);
    try {
      digest.add(text::read_file_bytes(file));
    } catch (const std::system_error& error) {
      // A read failure becomes a ShardError naming the file, in the same form as the other merge
      // errors.
      throw ShardError("cannot read '" + file + "': " + error.what());
    }
  }
  digest.add("skipped");
  for (const reports::SkippedFile& skipped : selection.skipped) {
    digest.add(skipped.path);
    digest.add(skipped.reason);
  }
  return digest.hex();
}

// settings_fingerprint hashes this object, so any difference in these values, including
// tool_version, makes check_shards refuse to merge the shards.
Json shard_settings(const ReviewOptions& options, std::string_view tool_version) {
  Json settings = Json::object();
  settings["tool_version"] = tool_version;
  settings["provider"] = options.provider;
  settings["model"] = options.model;
  settings["jobs"] = options.jobs;
  settings["deep"] = options.deep;
  settings["thinking"] = options.thinking;
  settings["code_generation"] = options.code_generation;
  settings["tools"] = options.tools;
  settings["max_tool_calls"] = options.max_tool_calls;
  settings["include"] = options.include;
  settings["exclude"] = options.exclude;
  settings["max_file_size"] = options.max_file_size;
  settings["search_directories"] = options.search_directories;
  settings["system_include_directories"] = options.system_include_directories;
  settings["impact_conditional_includes"] = options.impact_conditional_includes;
  // With no price set, the key is still written as null, so the set of keys stays fixed and
  // apply_shard_settings can tell "no price" apart.
  if (options.price) {
    settings["price"] = {{"input", options.price->input},
                         {"output", options.price->output},
                         {"cached_input", options.price->cached_input}};
  } else {
    settings["price"] = nullptr;
  }
  return settings;
}

// The fingerprint covers the compact dump, so it matches only when the settings serialise to the
// same text; read_shard_report recomputes it to detect edited settings.
std::string settings_fingerprint(const Json& settings) {
  FieldDigest digest;
  digest.add(settings.dump());
  return digest.hex();
}

// Every key is read with at(); a missing or mistyped one becomes a ShardError prefixed "shard
// settings:".
void apply_shard_settings(const Json& settings, ReviewOptions& options) {
  try {
    options.provider = settings.at("provider").get<std::string>();
    options.model = settings.at("model").get<std::string>();
    options.jobs = settings.at("jobs").get<int>();
    options.deep = settings.at("deep").get<bool>();
    options.thinking = settings.at("thinking").get<bool>();
    options.code_generation = settings.at("code_generation").get<bool>();
    options.tools = settings.at("tools").get<bool>();
    options.max_tool_calls = settings.at("max_tool_calls").get<int>();
    options.include = settings.at("include").get<std::vector<std::string>>();
    options.exclude = settings.at("exclude").get<std::vector<std::string>>();
    options.max_file_size = settings.at("max_file_size").get<std::uint64_t>();
    options.search_directories = settings.at("search_directories").get<std::vector<std::string>>();
    options.system_include_directories =
        settings.at("system_include_directories").get<std::vector<std::string>>();
    options.impact_conditional_includes = settings.at("impact_conditional_includes").get<bool>();
    // The price is cleared first, so a null price in the settings overrides any price already in
    // `options`.
    options.price.reset();
    if (const Json& price = settings.at("price"); !price.is_null()) {
      options.price = ModelPriceSetting{.input = price.at("input").get<double>(),
                                        .output = price.at("output").get<double>(),
                                        .cached_input = price.at("cached_input").get<double>()};
    }
  } catch (const Json::exception& error) {
    throw ShardError(std::string("shard settings: ") + error.what());
  }
}

std::string shard_report_text(const ShardReport& report) {
  std::string text;
  reports::JsonWriter out(text, -1);
  out.begin_object();
  // This key marks the file as a shard report and carries the format version that
  // read_shard_report checks.
  out.field("orvane_shard_report", kShardReportVersion);
  out.key("shard");
  out.begin_object();
  out.field("index", report.shard.index);
  out.field("count", report.shard.count);
  out.end_object();
  out.field("tool_version", report.tool_version);
  out.field("settings_fingerprint", report.settings_fingerprint);
  out.field("project_fingerprint", report.project_fingerprint);
  out.key("settings");
  // The settings are written as they are, so the reader can recompute their fingerprint and
  // compare it with the stored one.
  out.any(report.settings);
  out.field("files", report.files);
  out.key("analyses");
  out.begin_array();
  for (const FileAnalysis& analysis : report.analyses) write_analysis(out, analysis);
  out.end_array();
  out.key("structured");
  out.begin_array();
  for (const reports::StructuredAnalysis& entry : report.structured) {
    out.begin_object();
    out.field("file_path", entry.file_path);
    out.field("json", entry.json);
    out.end_object();
  }
  out.end_array();
  out.field("not_analysed", report.not_analysed);
  out.key("stop_reason");
  if (report.stop_reason) {
    out.value(*report.stop_reason);
  } else {
    out.null();
  }
  out.key("usage");
  reports::write_usage(out, report.usage);
  out.key("tool_calls");
  if (report.tool_calls) {
    reports::write_tool_calls(out, *report.tool_calls);
  } else {
    out.null();
  }
  out.field("elapsed_seconds", report.elapsed_seconds);
  out.end_object();
  text.push_back('\n');
  return text;
}

ShardReport read_shard_report(const std::string& path) {
  std::string text;
  try {
    text = text::read_file_bytes(path);
  } catch (const std::system_error& error) {
    throw ShardError("cannot read shard report '" + path + "': " + error.what());
  }
  // Parsing without exceptions turns invalid JSON into a discarded value, which gets the same "not
  // a shard report" message as JSON lacking the marker key.
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("orvane_shard_report"))
    throw ShardError("'" + path + "' is not a shard report (written by orvane review --shard)");
  ShardReport report;
  try {
    // The version is compared as a JSON value, so a version stored with a different value or type
    // is refused.
    if (json.at("orvane_shard_report") != kShardReportVersion)
      throw ShardError("'" + path + "': unsupported shard report version " +
                       json.at("orvane_shard_report").dump());
    report.shard = {.index = json.at("shard").at("index").get<int>(),
                    .count = json.at("shard").at("count").get<int>()};
    // The reader applies parse_shard's range rule to what the file holds, so 0/4 or 5/4 is refused
    // here.
    if (report.shard.count < 1 || report.shard.index < 1 || report.shard.index > report.shard.count)
      throw ShardError("'" + path + "': shard " + std::to_string(report.shard.index) + "/" +
                       std::to_string(report.shard.count) + " is out of range");
    report.tool_version = json.at("tool_version").get<std::string>();
    report.settings_fingerprint = json.at("settings_fingerprint").get<std::string>();
    report.project_fingerprint = json.at("project_fingerprint").get<std::string>();
    report.settings = json.at("settings");
    // Recomputing the fingerprint catches settings changed without their fingerprint; after this,
    // check_shards compares only the fingerprints.
    if (!report.settings.is_object() ||
        settings_fingerprint(report.settings) != report.settings_fingerprint)
      throw ShardError("'" + path + "' is damaged: its settings do not match their fingerprint");
    report.files = json.at("files").get<std::vector<std::string>>();
    for (const Json& entry : json.at("analyses")) report.analyses.push_back(read_analysis(entry));
    for (const Json& entry : json.at("structured")) {
      report.structured.push_back({.file_path = entry.at("file_path").get<std::string>(),
                                   .json = entry.at("json").get<std::string>()});
    }
    report.not_analysed = json.at("not_analysed").get<std::vector<std::string>>();
    report.stop_reason = optional_text(json.at("stop_reason"));
    report.usage = read_usage(json.at("usage"));
    if (!json.at("tool_calls").is_null())
      report.tool_calls = read_tool_calls(json.at("tool_calls"));
    report.elapsed_seconds = json.at("elapsed_seconds").get<double>();
  } catch (const Json::exception& error) {
    // The ShardErrors thrown inside the try are not Json exceptions and pass through unchanged;
    // only JSON access errors get the "is damaged" wording.
    throw ShardError("'" + path + "' is damaged: " + error.what());
  }
  return report;
}

}  // namespace orvane::review
