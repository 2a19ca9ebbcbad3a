/*
 * Tests shard specs written "i/n" and the split of a file list into shards. It also tests the
 * shard report file: it is written with shard_report_text, read back with read_shard_report, and
 * refused with a ShardError that names the file when it is damaged or foreign. The ShardReportFile
 * fixture gives each test its own directory and a report with every field filled.
 */
#include "host/review/shard_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace orvane::review {
namespace {

namespace fs = std::filesystem;

TEST(ShardSpec, ParsesIOfNAndRefusesTheRest) {
  // The index counts from 1 and must lie between 1 and count.
  EXPECT_EQ(parse_shard("1/1"), (ShardSpec{.index = 1, .count = 1}));
  EXPECT_EQ(parse_shard("3/4"), (ShardSpec{.index = 3, .count = 4}));
  // Refused inputs include an index of 0 or above count, a count of 0, missing parts, letters,
  // trailing text, signs, a leading space, three parts and a huge index.
  for (const char* bad : {"0/4", "5/4", "1/0", "", "4", "/4", "1/", "a/4", "1/4x", "-1/4", " 1/4",
                          "1/+4", "1/4/2", "99999999999/4"}) {
    EXPECT_THROW(parse_shard(bad), ShardError) << bad;
  }
}

TEST(ShardSpec, EveryFileFallsInExactlyOneShard) {
  std::vector<std::string> files;
  // 400 paths are spread over seven directories. Each of the four shards must hold more than 50,
  // and together, as a multiset, they must equal the input, so no file is lost or repeated. A
  // single shard returns the list unchanged and in order.
  for (int i = 0; i < 400; ++i)
    files.push_back("src/dir" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".cpp");
  std::multiset<std::string> seen;
  for (int index = 1; index <= 4; ++index) {
    const auto part = shard_files(files, {.index = index, .count = 4});
    EXPECT_GT(part.size(), 50u) << "shard " << index << " is far too small";
    seen.insert(part.begin(), part.end());
  }
  EXPECT_EQ(seen, std::multiset<std::string>(files.begin(), files.end()));
  EXPECT_EQ(shard_files(files, {.index = 1, .count = 1}), files);
}

class ShardReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the random seed and the test name, so tests never share a directory. TearDown
    // removes it.
    directory_ =
        fs::temp_directory_path() /
        ("shard_report_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = directory_ / name;
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Every field is filled, including non-ASCII text, an empty optional, a failed analysis and a
  // tool-call transcript, so the round trip covers each one.
  static ShardReport full_report() {
    ReviewOptions options;
    options.provider = "gemini";
    options.include = {"src/**"};
    options.price = ModelPriceSetting{.input = 0.3, .output = 2.5, .cached_input = 0.03};
    ShardReport report;
    report.shard = {.index = 2, .count = 3};
    report.tool_version = "9.9.9";
    // The fingerprint is taken from these settings, so any later change to report.settings no
    // longer matches it.
    report.settings = shard_settings(options, "9.9.9");
    report.settings_fingerprint = settings_fingerprint(report.settings);
    report.project_fingerprint = "abc";
    report.files = {"src/a.c", "src/b.c", "src/c.c"};
    FileAnalysis analysis;
    analysis.file_path = "src/a.c";
    analysis.language = "c";
    analysis.objective = "Objectif « é »";
    analysis.strengths = {"s"};
    analysis.risks = {"r1", "r2"};
    analysis.suggestions = {"g"};
    analysis.analysis_markdown = "# T\n\ntext";
    // One dependency is resolved and conditional, and the other is unresolved and possibly
    // generated, so both flags are read back as true and as false.
    analysis.dependencies = {{.exists = true,
                              .resolved_path = "src/b.h",
                              .line_number = 2,
                              .import_path = "b.h",
                              .conditional = true,
                              .possibly_generated = false},
                             {.exists = false,
                              .resolved_path = "",
                              .line_number = 3,
                              .import_path = "gen.h",
                              .conditional = false,
                              .possibly_generated = true}};
    analysis.inconsistencies = {"i"};
    analysis.security_issues = {
        {.line_number = 7, .description = "d", .severity = "high", .recommendation = "fix"},
        {.line_number = std::nullopt, .description = "e", .severity = "low", .recommendation = ""}};
    FileAnalysis failed;
    failed.file_path = "src/b.c";
    failed.success = false;
    failed.error = "timeout";
    report.analyses = {analysis, failed};
    report.structured = {{.file_path = "src/a.c", .json = R"({"x":1})"}};
    report.not_analysed = {"src/c.c"};
    report.stop_reason = "interrupted";
    report.usage.calls = 2;
    report.usage.attempts = 3;
    report.usage.failed_calls = 1;
    report.usage.tokens = {.prompt = 10,
                           .cached = 1,
                           .candidates = 5,
                           .thoughts = 2,
                           .tool_use_prompt = 3,
                           .total = 20,
                           .estimated_answers = 1};
    report.usage.cache_hits = 4;
    report.usage.saved_tokens = 40;
    report.tool_calls = reports::ToolCallTotals{.calls = 2,
                                                .denied = 1,
                                                .errors = 0,
                                                .transcript = {{.file = "src/a.c",
                                                                .function = "read_file",
                                                                .arguments = R"({"path":"x"})",
                                                                .status = "DENIED"}}};
    report.elapsed_seconds = 1.25;
    return report;
  }

  fs::path directory_;
};

TEST_F(ShardReportFile, ReadsBackEveryFieldItWrote) {
  const std::string text = shard_report_text(full_report());
  const ShardReport read = read_shard_report(write("shard.json", text));
  // Writing what was read gives the same text: no field is lost or changed on the way.
  EXPECT_EQ(shard_report_text(read), text);
  EXPECT_EQ(read.shard, (ShardSpec{.index = 2, .count = 3}));
  ASSERT_EQ(read.analyses.size(), 2u);
  EXPECT_TRUE(read.analyses[0].dependencies[0].conditional);
  EXPECT_TRUE(read.analyses[0].dependencies[1].possibly_generated);
  EXPECT_FALSE(read.analyses[0].security_issues[1].line_number);
  EXPECT_EQ(read.analyses[1].error, "timeout");
  EXPECT_EQ(read.stop_reason, "interrupted");
  ASSERT_TRUE(read.tool_calls);
  EXPECT_EQ(read.tool_calls->transcript.at(0).status, "DENIED");

  ReviewOptions applied;
  // apply_shard_settings copies the stored settings back into ReviewOptions, which must recover
  // the include patterns and the prices.
  apply_shard_settings(read.settings, applied);
  EXPECT_EQ(applied.include, std::vector<std::string>{"src/**"});
  EXPECT_EQ(applied.price, (ModelPriceSetting{.input = 0.3, .output = 2.5, .cached_input = 0.03}));
}

TEST_F(ShardReportFile, RefusesDamagedOrForeignFilesNamingThem) {
  ShardReport edited = full_report();
  edited.settings["deep"] = true;  // changed after its fingerprint was taken
  std::string other_version = shard_report_text(full_report());
  // "\"orvane_shard_report\":1" is 23 characters long, and swapping it for the same key with 2
  // gives a version the reader does not support.
  other_version.replace(other_version.find("\"orvane_shard_report\":1"), 23,
                        "\"orvane_shard_report\":2");
  const std::string text = shard_report_text(full_report());
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"settings.json", shard_report_text(edited), "do not match their fingerprint"},
      {"version.json", other_version, "unsupported shard report version"},
      {"cut.json", text.substr(0, text.size() / 2), "is not a shard report"},
      {"other.json", "{\"version\": 1, \"bugs\": []}", "is not a shard report"},
      {"missing.json", R"({"orvane_shard_report":1,"shard":{"index":1,"count":2}})", "damaged"},
      {"range.json", R"({"orvane_shard_report":1,"shard":{"index":3,"count":2}})", "out of range"},
  };
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.text);
    try {
      read_shard_report(path);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const ShardError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find(c.name), std::string::npos) << message;
    }
  }
  EXPECT_THROW(read_shard_report((directory_ / "absent.json").string()), ShardError);
}

}  // namespace
}  // namespace orvane::review
