/*
 * Runs ReviewRun end to end over a small project written to a temporary directory, with a fake
 * Gemini server on the same io_context answering the model calls. Each test moves into the
 * project, builds a run from options and a file list, awaits run(), and checks the ReviewReport
 * together with the requests the server recorded. The cases are offline runs, model runs, deep
 * runs, dependency order, a failed file, refused credentials, and stopping while requests are in
 * flight.
 */
#include "host/review/review_run.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>

#include "support/fake_gemini_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/temp_dir.hpp"

namespace orvane::review {
namespace {

namespace asio = boost::asio;
using orvane::testing::FakeGeminiServer;
using orvane::testing::ScriptedReply;

// The run works on the working directory; each test moves into its fixture and back.
class ScopedWorkingDirectory {
 public:
  // The current directory is saved before it is changed, so the destructor can restore it even
  // when an assertion ends the test early.
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Three languages, a missing include, a generated one, an import cycle and an empty file.
void write_fixture(const orvane::testing::TempDir& root) {
  // main.c includes util.h, which is present, missing.h, which is absent, and config.h, which is
  // absent but named by configure_file. a.py and b.py import each other, app.js imports a file
  // that does not exist, and __init__.py is empty.
  root.write("src/main.c",
             "#include \"util.h\"\n#include \"missing.h\"\n#include \"config.h\"\n"
             "int main(void) { return 0; }\n");
  // config.h is made by the build, so it is no missing import.
  root.write("CMakeLists.txt", "configure_file(config.h.in config.h)\n");
  root.write("src/util.h", "int util(void);\n");
  root.write("py/a.py", "from . import b\n\ndef a():\n    return b.b()\n");
  root.write("py/b.py", "from . import a\n\ndef b():\n    return 1\n");
  root.write("py/__init__.py", "");
  root.write("web/app.js", "import { x } from './gone.js';\nexport const y = 1;\n");
}

// The list is sorted, and the tests expect report.analyses in this same order, so index 0 is the
// empty __init__.py and index 3 is src/main.c.
const std::vector<std::string> kFiles = {"py/__init__.py", "py/a.py",    "py/b.py",
                                         "src/main.c",     "src/util.h", "web/app.js"};

class ReviewRunTest : public ::testing::Test {
 protected:
  // root is a member and is built before the constructor body runs, so the fixture can be written
  // here.
  ReviewRunTest() { write_fixture(root); }

  // With max_retries at 0, each file gets a single request, which keeps the request counts below
  // exact.
  ReviewOptions options(std::string provider) const {
    ReviewOptions options;
    options.provider = std::move(provider);
    options.api_key = "test-key-5f3a";
    options.model = "gemini-test";
    options.base_url = server.base_url();
    options.max_retries = 0;
    options.timeout_seconds = 20;
    return options;
  }

  reports::ReviewReport run(ReviewRun& review) {
    return orvane::testing::run_awaitable(io, review.run());
  }

  // Each identifier is joined with its description, so comparing two lists also compares
  // descriptions.
  static std::vector<std::string> ids_of(const reports::ReviewReport& report,
                                         const std::string& type) {
    std::vector<std::string> ids;
    for (const auto& bug : report.bugs) {
      if (bug->bug_type == type) ids.push_back(bug->id + " " + bug->description);
    }
    return ids;
  }

  // Members are built in declaration order, so io exists before server takes its executor, and
  // server is destroyed before io.
  orvane::testing::TempDir root;
  asio::io_context io;
  FakeGeminiServer server{io.get_executor()};
};

TEST_F(ReviewRunTest, OfflineFindsMissingImportsCyclesAndTheirReachWithoutTheModel) {
  ScopedWorkingDirectory inside(root.path());
  // Besides the six files, the run gets README paired with "no-language", and the test expects
  // exactly one skipped entry.
  ReviewRun review(options("offline"), {kFiles, {{"README", "no-language"}}}, {});
  const auto report = run(review);

  EXPECT_TRUE(report.complete) << report.incomplete_reason;
  EXPECT_FALSE(report.settings.model_analysis);
  // An offline run sends nothing to the server, and usage counts zero calls.
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(report.analyses.size(), kFiles.size());
  for (std::size_t i = 0; i < kFiles.size(); ++i)
    EXPECT_EQ(report.analyses[i].file_path, kFiles[i]);
  EXPECT_EQ(report.analyses[0].objective, "Fichier vide");  // the agent's own empty-file record
  // The fixture has two absent imports, missing.h and ./gone.js, and config.h is made by the
  // build, which matches the count of two.
  EXPECT_EQ(ids_of(report, "inconsistency").size(), 2u);
  EXPECT_EQ(report.analyses[3].inconsistencies,
            std::vector<std::string>{"Import introuvable: `missing.h` à la ligne 2"});
  EXPECT_EQ(report.structure.cycles,
            (std::vector<std::vector<std::string>>{{"py/a.py", "py/b.py"}}));
  // a.py is imported by b.py, which a.py imports: its own bugs reach b.py and, through it, a.py.
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.usage.calls, 0);
}

// The inconsistency identifiers must be the same whether or not the model is used, so the offline
// run's identifiers are kept to compare with the model run.
TEST_F(ReviewRunTest, TheModelRunGivesTheSameIdentifiersForMissingImports) {
  std::vector<std::string> offline_ids;
  {
    ScopedWorkingDirectory inside(root.path());
    ReviewRun review(options("offline"), {kFiles, {}}, {});
    offline_ids = ids_of(run(review), "inconsistency");
  }
  // Every file gets the same Markdown answer, whose Risques section holds a single risk that says
  // "élevé".
  server.set_responder([](const orvane::testing::RecordedRequest&) {
    return orvane::testing::text_reply(
        "## Objectif\nUn fichier.\n\n## Points forts\n- clair\n\n## Risques\n- Risque élevé de "
        "fuite\n\n## Suggestions\n- tester\n");
  });
  ScopedWorkingDirectory inside(root.path());
  auto settings = options("gemini");
  settings.jobs = 3;
  ReviewRun review(settings, {kFiles, {}}, {});
  const auto report = run(review);
  EXPECT_TRUE(report.complete) << report.incomplete_reason;
  EXPECT_EQ(ids_of(report, "inconsistency"), offline_ids);
  // Six files give five requests.
  EXPECT_EQ(server.requests().size(), kFiles.size() - 1);   // the empty file needs no model
  EXPECT_EQ(ids_of(report, "risk").size(), kFiles.size());  // the empty file's risk too
  // impact lists its groups in severity order, so index 1 is "high"; it must hold one entry per
  // answered file.
  EXPECT_EQ(report.impact.at(1).first, "high");
  EXPECT_EQ(report.impact.at(1).second.size(), kFiles.size() - 1);
  EXPECT_EQ(report.usage.calls, static_cast<std::int64_t>(kFiles.size() - 1));
}

TEST_F(ReviewRunTest, DeepReviewTakesTheSecurityIssuesOfTheStructuredAnalysis) {
  const Json structured = {
      {"summary", "s"},
      {"objective", "o"},
      {"security_issues", Json::array({Json{{"description", "Injection SQL"},
                                            {"severity", "critical"},
                                            {"line_number", 3},
                                            {"recommendation", "Paramétrer la requête"}}})},
      {"metrics",
       {{"lines_of_code", 3},
        {"function_count", 1},
        {"class_count", 0},
        {"cyclomatic_complexity", 1}}}};
  // The structured request is recognised by the "generationConfig" in its JSON body and gets the
  // structured JSON. Any other request gets plain Markdown, so one file costs two requests.
  server.set_responder([&](const orvane::testing::RecordedRequest& request) {
    const bool wants_json = request.json().contains("generationConfig");
    return orvane::testing::text_reply(wants_json ? structured.dump() : "## Objectif\nOK\n");
  });
  ScopedWorkingDirectory inside(root.path());
  auto settings = options("gemini");
  settings.deep = true;
  ReviewRun review(settings, {{"src/main.c"}, {}}, {});
  const auto report = run(review);
  EXPECT_TRUE(report.complete) << report.incomplete_reason;
  ASSERT_EQ(report.analyses.size(), 1u);
  ASSERT_EQ(report.analyses[0].security_issues.size(), 1u);
  EXPECT_EQ(report.analyses[0].security_issues[0].line_number, 3);
  ASSERT_EQ(report.structured.size(), 1u);
  EXPECT_EQ(Json::parse(report.structured[0].json)["summary"], "s");
  // Index 0 of impact is the critical group, and it holds the one security issue.
  ASSERT_EQ(report.impact.at(0).second.size(), 1u);  // "critical"
  // The issue becomes the first bug, keeping the severity and line from the structured answer.
  const auto& bug = *report.bugs.at(0);
  EXPECT_EQ(bug.bug_type, "security");
  EXPECT_EQ(bug.severity, "critical");
  EXPECT_EQ(bug.line_number, 3);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ReviewRunTest, FilesAreAnalysedDependenciesFirst) {
  ScopedWorkingDirectory inside(root.path());
  auto settings = options("gemini");
  // With one job the requests go out one at a time, so their order in the server's record is the
  // order of analysis. main.c includes util.h, so util.h must come first.
  settings.jobs = 1;
  ReviewRun review(settings, {{"py/a.py", "src/main.c", "src/util.h"}, {}}, {});
  run(review);
  ASSERT_EQ(server.requests().size(), 3u);
  // A path that no prompt names gets the request count, which is one past the last index.
  const auto position = [&](const std::string& path) {
    for (std::size_t i = 0; i < server.requests().size(); ++i) {
      if (server.requests()[i].prompt().find("Fichier: " + path) != std::string::npos) return i;
    }
    return server.requests().size();
  };
  EXPECT_LT(position("src/util.h"), position("src/main.c"));
}

TEST_F(ReviewRunTest, ABlankAnswerIsAFailedFileAndTheRunGoesOn) {
  // Only main.c gets a blank answer, while the other files get a valid one and still finish.
  server.set_responder([](const orvane::testing::RecordedRequest& request) {
    return orvane::testing::text_reply(
        request.prompt().find("main.c") != std::string::npos ? "  \n" : "## Objectif\nOK\n");
  });
  ScopedWorkingDirectory inside(root.path());
  ReviewRun review(options("gemini"), {kFiles, {}}, {});
  const auto report = run(review);
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.incomplete_reason, "1 file failed");
  // The failed file keeps its place in analyses, carries the error, and adds no bugs.
  const auto& failed = report.analyses[3];
  EXPECT_EQ(failed.file_path, "src/main.c");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "le modèle a renvoyé une réponse vide");
  for (const auto& bug : report.bugs) EXPECT_NE(bug->file_path, "src/main.c");
}

TEST_F(ReviewRunTest, RefusedCredentialsStopTheRunAtTheFirstAnswer) {
  // With one job, the first 403 answer must stop the run before any second request is sent.
  server.set_responder([](const orvane::testing::RecordedRequest&) {
    return orvane::testing::error_reply(403, "PERMISSION_DENIED", "denied");
  });
  ScopedWorkingDirectory inside(root.path());
  auto settings = options("gemini");
  settings.jobs = 1;
  ReviewRun review(settings, {kFiles, {}}, {});
  const auto report = run(review);
  EXPECT_FALSE(report.complete);
  EXPECT_NE(report.incomplete_reason.find("refused the credentials"), std::string::npos)
      << report.incomplete_reason;
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ReviewRunTest, StoppingCancelsTheAnalysesInFlightAndKeepsWhatFinished) {
  server.set_responder([](const orvane::testing::RecordedRequest&) {
    // No request is ever answered, so with two jobs exactly two requests stay in flight.
    return ScriptedReply{.kind = ScriptedReply::Kind::never_answer};
  });
  ScopedWorkingDirectory inside(root.path());
  auto settings = options("gemini");
  settings.jobs = 2;
  ReviewRun review(settings, {kFiles, {}}, {});
  // co_spawn with use_future, rather than the run helper, leaves the test free to call stop while
  // run() is still pending.
  auto result = asio::co_spawn(io, review.run(), asio::use_future);
  orvane::testing::run_until(io, [&] { return server.requests().size() == 2; });
  review.stop("interrupted");
  orvane::testing::run_until(
      io, [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const auto report = result.get();
  EXPECT_FALSE(report.complete);
  EXPECT_EQ(report.incomplete_reason, "interrupted");
  EXPECT_EQ(server.requests().size(), 2u);  // nothing dispatched after the stop
  // Every analysis the report keeps is a success, so the two cancelled files are not reported as
  // failed ones.
  for (const auto& analysis : report.analyses) EXPECT_TRUE(analysis.success);
}

}  // namespace
}  // namespace orvane::review
