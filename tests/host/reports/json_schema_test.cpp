// The JSON report against its committed schema (docs/report.schema.json), checked by the
// jsonschema package of the system's Python (Debian's python3-jsonschema).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "external_tool.hpp"
#include "host/reports/json_report.hpp"
#include "sample_report.hpp"
#include "support/temp_dir.hpp"

namespace orvane::reports {
namespace {

namespace fs = std::filesystem;

// The script first checks the schema itself against the Draft 2020-12 meta-schema. It then prints
// one "path: message" line per error, sorted so the output is stable, and exits 1 when any error
// was found.
constexpr std::string_view kValidator = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
document = json.load(open(sys.argv[2], encoding="utf-8"))
errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=str)
for error in errors:
    print("/".join(map(str, error.absolute_path)) + ": " + error.message)
sys.exit(1 if errors else 0)
)";

class JsonSchemaTest : public ::testing::Test {
 protected:
  // A missing schema file fails the test, while a missing jsonschema module only skips it; the
  // validator script is written only after the probe succeeds.
  void SetUp() override {
    schema_ = fs::path(ORVANE_SOURCE_ROOT) / "docs" / "report.schema.json";
    ASSERT_TRUE(fs::is_regular_file(schema_)) << schema_;
    const testing::CommandOutcome probe =
        testing::run_command(testing::shell_word(ORVANE_PYTHON) + " -c 'import jsonschema'");
    if (probe.exit_code != 0) {
      GTEST_SKIP() << "the schema check needs Debian's python3-jsonschema (scripts/setup "
                      "installs it): "
                   << probe.output;
    }
    script_ = dir_.write("validate.py", kValidator);
  }

  // The validator's complaints about `document`, one per line; empty when it is valid.
  std::string check(const std::string& document) {
    // Each call overwrites the same report.json in the fixture's directory.
    const fs::path file = dir_.write("report.json", document);
    const testing::CommandOutcome outcome = testing::run_command(
        testing::shell_word(ORVANE_PYTHON) + " " + testing::shell_word(script_.string()) + " " +
        testing::shell_word(schema_.string()) + " " + testing::shell_word(file.string()));
    // Without this, a non-zero exit with no output would read as the empty string that means
    // valid.
    if (outcome.exit_code != 0 && outcome.output.empty()) return "validator failed to run";
    return outcome.output;
  }

  testing::TempDir dir_;
  fs::path schema_;
  fs::path script_;
};

TEST_F(JsonSchemaTest, RealReportsAreValid) {
  EXPECT_EQ(check(to_json_report(testing::sample_report())), "");
  ReviewReport empty;
  // A default-constructed report must also fit the schema.
  EXPECT_EQ(check(to_json_report(empty)), "");
}

// The schema is strict enough to catch a writer that drops, renames or adds a field.
TEST_F(JsonSchemaTest, DocumentsThatDriftFromTheSchemaAreRejected) {
  const Json document = json_report_document(testing::sample_report());
  // Each case edits the sample document and names a substring that the validator's output must
  // contain.
  const struct {
    std::string name;
    std::function<void(Json&)> change;
    std::string complaint;
  } cases[] = {
      {"missing tool", [](Json& d) { d.erase("tool"); }, "'tool' is a required property"},
      {"extra key", [](Json& d) { d["settings"]["api_key"] = "k"; }, "api_key"},
      {"bug id", [](Json& d) { d["bugs"][0]["id"] = "BUG-1"; }, "does not match"},
      {"impact key", [](Json& d) { d["impact"].erase("info"); }, "'info' is a required property"},
  };
  for (const auto& c : cases) {
    // The document is copied for each case, so edits never accumulate across cases.
    Json changed = document;
    c.change(changed);
    // A match anywhere in the output is enough, so other complaints in the same run do not fail
    // the case.
    EXPECT_NE(check(changed.dump()).find(c.complaint), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace orvane::reports
