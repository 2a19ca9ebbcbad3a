// The SARIF report through the official SARIF validator (the SARIF Multitool's validate verb,
// with its SARIF rules and the rules of GitHub's code scanning). The validator comes from the
// npm registry; it is installed once per build tree under test-tools/ and the test skips with
// a message when npm or the install is unavailable.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "external_tool.hpp"
#include "host/reports/sarif_report.hpp"
#include "models/json_values.hpp"
#include "sample_report.hpp"
#include "support/temp_dir.hpp"
#include "text/read_text.hpp"

namespace orvane::reports {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackage = "@microsoft/sarif-multitool@5.7.0";

// The validator's program, installing it first when needed; empty with `why` set when it
// cannot be had.
fs::path sarif_multitool(std::string& why) {
  const char* binary_dir = std::getenv("ORVANE_BINARY_DIR");
  const fs::path prefix =
      fs::path(binary_dir != nullptr ? binary_dir : fs::temp_directory_path().string()) /
      "test-tools" / "sarif-multitool";
  const fs::path program =
      prefix / "node_modules" / "@microsoft" / "sarif-multitool-linux" / "Sarif.Multitool";
  if (fs::exists(program)) return program;
  if (testing::run_command("npm --version").exit_code != 0) {
    why = "npm is not available";
    return {};
  }
  fs::create_directories(prefix);
  const testing::CommandOutcome install = testing::run_command(
      "npm install --prefix " + testing::shell_word(prefix.string()) +
      " --no-audit --no-fund --loglevel=error " + testing::shell_word(kPackage));
  if (install.exit_code != 0 || !fs::exists(program)) {
    why = "npm install " + std::string(kPackage) + " failed: " + install.output;
    return {};
  }
  return program;
}

TEST(SarifValidatorTest, RealReportHasNoErrorLevelResult) {
  std::string why;
  const fs::path validator = sarif_multitool(why);
  if (validator.empty()) GTEST_SKIP() << "SARIF validator unavailable: " << why;

  const testing::TempDir dir;
  const fs::path input =
      dir.write("report.sarif", to_sarif_report(testing::sample_report(), "orvane"));
  const fs::path output = dir.path() / "validation.sarif";
  const testing::CommandOutcome run = testing::run_command(
      testing::shell_word(validator.string()) + " validate " + testing::shell_word(input.string()) +
      " --output " + testing::shell_word(output.string()) +
      " --level 'Error;Warning;Note' --rule-kind 'Sarif;Gh'");
  ASSERT_EQ(run.exit_code, 0) << run.output;

  const Json log = Json::parse(text::read_file_bytes(output));
  const Json& validation = log["runs"][0];
  ASSERT_TRUE(validation["invocations"][0]["executionSuccessful"].get<bool>()) << run.output;
  // The validator reports nothing at all, not even its usual notes, on a file it cannot read
  // into its object model (an unknown "level" word, for one).
  const Json results = validation.value("results", Json::array());
  ASSERT_FALSE(results.empty()) << "the validator did not read the file: " << run.output;
  std::string errors;
  for (const Json& result : results) {
    if (result.value("level", "warning") == "error") errors += result.dump() + "\n";
  }
  for (const Json& notification :
       validation["invocations"][0].value("toolExecutionNotifications", Json::array())) {
    if (notification.value("level", "warning") == "error") errors += notification.dump() + "\n";
  }
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace orvane::reports
