/*
 * Tests ProbeWriter, which asks an AI provider to write analysis code for a source text, saves
 * text into a temporary directory under the project root, and deletes what it saved. Each test
 * builds a writer through the fixture, whose root lies inside a fresh TempDir, so the writer's
 * constructor has to create that directory. The generation tests script a FakeAIProvider and then
 * read back either the prompt it recorded or the answer the writer returned. The file tests save
 * files, tamper with the disk, call cleanup, and check what is left and which warnings went to
 * stdout or to the configured sink. One test calls exclusive_file::create directly against planted
 * symbolic links.
 */
#include "services/probe_writer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/cancellation.hpp"
#include "services/exclusive_file.hpp"
#include "support/fake_ai_provider.hpp"
#include "support/golden_file.hpp"
#include "support/run_coroutine.hpp"
#include "support/temp_dir.hpp"
#include "text/read_text.hpp"
#include "text/regex.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeAIProvider;
using testing::run_to_completion;

// Focus text passed to every generate_analysis_code call here; the prompt test compares the whole
// prompt with a golden file, so this text has to stay in step with that file.
constexpr const char* kFocus =
    "Analyse approfondie de la structure, des dépendances et des patterns";

// root_ names a project subdirectory that the shown code never creates, so constructing a writer
// must build it together with its .analysis_temp child.
class ProbeWriterTest : public ::testing::Test {
 protected:
  // Only root_dir is set and every other field keeps its default, which lets the constructor test
  // change ai_provider alone.
  AnalysisConfig config_with_root(const fs::path& root) const {
    AnalysisConfig config;
    config.root_dir = root.string();
    return config;
  }

  // A null provider is replaced by a fresh FakeAIProvider, so tests that never inspect the
  // provider can call make_writer() with no argument.
  ProbeWriter make_writer(std::shared_ptr<FakeAIProvider> provider = nullptr) const {
    return ProbeWriter(config_with_root(root_),
                       provider ? provider : std::make_shared<FakeAIProvider>());
  }

  // Runs the generation coroutine to its end with the fixed language "Python" and kFocus, and
  // returns its optional answer.
  std::optional<std::string> generate(ProbeWriter& writer, const std::string& source) const {
    return run_to_completion(writer.generate_analysis_code(source, "Python", kFocus));
  }

  testing::TempDir temp_;
  // Members are initialised in declaration order, so temp_ exists before this initialiser reads
  // temp_.path().
  fs::path root_ = temp_.path() / "project";
};

// temp_dir is built as root_/.analysis_temp and exists after construction even though root_ did
// not, and a new writer has no recorded files.
TEST_F(ProbeWriterTest, ConstructorCreatesTheTemporaryDirectoryAndItsParents) {
  const ProbeWriter writer = make_writer();
  EXPECT_EQ(writer.temp_dir, (root_ / ".analysis_temp").string());
  EXPECT_TRUE(fs::is_directory(writer.temp_dir));
  EXPECT_TRUE(writer.generated_files().empty());
  // An existing directory is no error.
  EXPECT_NO_THROW(make_writer());
}

// Three constructor paths are checked. A root that is a regular file makes directory creation
// throw filesystem_error, and an unknown ai_provider name throws invalid_argument. The name
// "offline" is accepted, and the single-argument constructor picks the provider from the config.
TEST_F(ProbeWriterTest, ConstructorFailuresReachTheCaller) {
  temp_.write("file", "x");
  EXPECT_THROW(
      ProbeWriter(config_with_root(temp_.path() / "file"), std::make_shared<FakeAIProvider>()),
      fs::filesystem_error);

  AnalysisConfig unknown = config_with_root(root_);
  unknown.ai_provider = "no-such-provider";
  EXPECT_THROW(ProbeWriter{unknown}, std::invalid_argument);
  AnalysisConfig offline = config_with_root(root_);
  offline.ai_provider = "offline";
  EXPECT_NO_THROW(ProbeWriter{offline});
}

TEST_F(ProbeWriterTest, PromptHoldsLanguageFocusAndSource) {
  const auto provider = FakeAIProvider::answering("code");
  ProbeWriter writer = make_writer(provider);
  // The source holds braces that look like a placeholder and non-ASCII characters, so any
  // substitution or re-encoding while building the prompt would diverge from the golden file.
  const std::string source =
      "def main():\n    data = {\"relative_path\": \"{relative_path}\"}\n    return data  # é ✓\n";
  EXPECT_EQ(generate(writer, source), "code");
  ASSERT_EQ(provider->calls.size(), 1u);
  // The fake records which entry point was used; the writer goes through the retrying one.
  EXPECT_EQ(provider->calls[0].operation, "generate_content_with_retry");
  EXPECT_EQ(provider->calls[0].prompt,
            testing::golden_file("services/golden/analysis_code_prompt.txt"));
}

TEST_F(ProbeWriterTest, SourceIsCutToTenThousandCodePoints) {
  const auto provider = FakeAIProvider::answering("");
  ProbeWriter writer = make_writer(provider);
  // The 10 000th code point takes four bytes; the next one must not appear.
  const std::string source = std::string(9'999, 'a') + "𝄞" + "Z";
  // 9 999 one-byte code points plus the four-byte one make 10 000 code points in 10 003 bytes, so
  // a cut by bytes would split the clef instead of keeping it whole and dropping Z.
  generate(writer, source);
  // An empty source still produces a prompt, with an empty fenced block.
  generate(writer, "");
  const std::string& prompt = provider->calls.at(0).prompt;
  EXPECT_NE(prompt.find("```\n" + std::string(9'999, 'a') + "𝄞\n```\n"), std::string::npos);
  EXPECT_EQ(prompt.find('Z'), std::string::npos);
  EXPECT_NE(provider->calls.at(1).prompt.find("Code source à analyser:\n```\n\n```\n"),
            std::string::npos);
}

// Rules shown by the cases: the answer is trimmed, and a fence line at the very start is dropped.
// A closing fence line is dropped only when the answer also opened with one, so a prose first line
// leaves the text unchanged. Prose after the closing fence keeps that fence, giving "x = 1\n```".
// A lone fence becomes empty. The code left between the fences is not trimmed again, so "
// indenté\n" keeps its indentation and its newline.
TEST_F(ProbeWriterTest, AnswerIsTrimmedAndItsOuterFenceLinesDropped) {
  const struct {
    const char* answer;
    const char* code;
  } cases[] = {
      {"```python\nprint(1)\n```", "print(1)"},
      {"  \n\tprint(1)\n  \n", "print(1)"},
      {"```python", ""},
      {"```", ""},
      {"```\n```", ""},
      {"```python\nx = 1\n```\nVoilà le code.", "x = 1\n```"},
      {"Voici le code:\n```python\nx = 1\n```", "Voici le code:\n```python\nx = 1\n```"},
      {"", ""},
      {"\n```py\n  indenté\n\n```\n", "  indenté\n"},
  };
  for (const auto& c : cases) {
    // A fresh writer per case, since each fake provider always returns one fixed answer.
    ProbeWriter writer = make_writer(FakeAIProvider::answering(c.answer));
    EXPECT_EQ(generate(writer, "src"), std::optional<std::string>(c.code)) << c.answer;
  }
}

// A throwing provider is caught: one warning carrying the exception text is printed, nullopt is
// returned, and the next call on the same writer succeeds.
TEST_F(ProbeWriterTest, ProviderFailureWarnsOnceAndTheNextCallWorks) {
  const auto provider = std::make_shared<FakeAIProvider>();
  int call = 0;
  // The counter is captured by reference, so only the first call throws.
  provider->text_answer = [&call](const std::string&) -> std::string {
    if (++call == 1) throw std::runtime_error("quota dépassé");
    return "ok";
  };
  ProbeWriter writer = make_writer(provider);
  ::testing::internal::CaptureStdout();
  const std::optional<std::string> failed = generate(writer, "src");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "⚠️  Erreur lors de la génération de code d'analyse: quota dépassé\n");
  EXPECT_EQ(failed, std::nullopt);
  EXPECT_EQ(generate(writer, "src"), "ok");
}

// When warning_sink is set, the generation, save and cleanup warnings all land in it in call
// order, and nothing reaches stdout.
TEST_F(ProbeWriterTest, WarningsOfEveryOperationGoToTheRunsSinkWhenOneIsSet) {
  AnalysisConfig config = config_with_root(root_);
  const auto sink = std::make_shared<std::ostringstream>();
  config.warning_sink = sink;
  // failing makes every generation throw with the given message.
  ProbeWriter writer(config, FakeAIProvider::failing("quota dépassé"));
  const std::string recorded = *writer.save_temp_file("1", "py");
  // The saved file is swapped for a directory of the same name, so cleanup later meets a recorded
  // path it cannot remove as a file.
  fs::remove(recorded);
  fs::create_directory(recorded);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(generate(writer, "src"), std::nullopt);
  EXPECT_EQ(writer.save_temp_file("x", "py", "../evil"), std::nullopt);
  writer.cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(
      sink->str(),
      "⚠️  Erreur lors de la génération de code d'analyse: quota dépassé\n"
      "⚠️  Erreur lors de la sauvegarde du fichier temporaire: le préfixe ne doit contenir "
      "ni « / » ni caractère nul\n"
      "⚠️  Erreur lors du nettoyage: Is a directory\n");
}

TEST_F(ProbeWriterTest, CancellationReachesTheCaller) {
  const auto provider = FakeAIProvider::answering("late");
  // The hour-long delay keeps the provider call pending, so the coroutine is still suspended when
  // the signal is emitted.
  provider->delay = std::chrono::hours(1);
  ProbeWriter writer = make_writer(provider);

  boost::asio::io_context context;
  boost::asio::cancellation_signal signal;
  std::exception_ptr outcome;
  bool finished = false;
  boost::asio::co_spawn(
      context, writer.generate_analysis_code("src", "Python", kFocus),
      boost::asio::bind_cancellation_slot(
          signal.slot(), [&](std::exception_ptr error, std::optional<std::string>) {
            outcome = error;
            finished = true;
          }));
  // The short run lets the coroutine reach the provider, which the next assertion checks, while
  // the delay keeps it from finishing.
  context.run_for(std::chrono::milliseconds(20));
  ASSERT_EQ(provider->calls.size(), 1u);
  ASSERT_FALSE(finished);
  ::testing::internal::CaptureStdout();
  // A terminal cancellation has to end the coroutine with an exception instead of the
  // warning-and-nullopt path taken for other provider errors, which is why stdout must stay empty.
  signal.emit(boost::asio::cancellation_type::terminal);
  context.run();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(finished);
  ASSERT_TRUE(outcome);
  try {
    // If outcome held another exception type, it would escape this catch and fail the test.
    std::rethrow_exception(outcome);
  } catch (const boost::system::system_error& error) {
    EXPECT_TRUE(is_cancellation(error));
  }
}

// A name is the prefix, an underscore, eight lowercase hex digits, a dot and the extension as
// given, so ".js" yields a double dot. Content is written byte for byte, keeping the CRLF and the
// UTF-8, and empty content gives an empty file.
TEST_F(ProbeWriterTest, SavedFilesAreNamedByPrefixDigitsAndExtension) {
  ProbeWriter writer = make_writer();
  const std::optional<std::string> first = writer.save_temp_file("print('é')\r\n", "py");
  const std::optional<std::string> second = writer.save_temp_file("print(2)", "py");
  const std::optional<std::string> dotted = writer.save_temp_file("", ".js", "probe");
  ASSERT_TRUE(first && second && dotted);

  const auto named = [](const std::string& path, const char* pattern) {
    return text::Regex(pattern).find(fs::path(path).filename().string()).has_value();
  };
  EXPECT_TRUE(named(*first, R"(\Atemp_[0-9a-f]{8}\.py\z)")) << *first;
  EXPECT_TRUE(named(*dotted, R"(\Aprobe_[0-9a-f]{8}\.\.js\z)")) << *dotted;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(fs::path(*first).parent_path(), fs::path(writer.temp_dir));
  EXPECT_EQ(text::read_file_bytes(*first), "print('é')\r\n");
  EXPECT_EQ(fs::file_size(*dotted), 0u);
  // Every successful save is recorded, in call order.
  EXPECT_EQ(writer.generated_files(), (std::vector<std::string>{*first, *second, *dotted}));
}

TEST_F(ProbeWriterTest, NamesThatWouldLeaveTheDirectoryAreRefused) {
  ProbeWriter writer = make_writer();
  // Building the string with an explicit length keeps the NUL byte, where a plain literal would
  // end at it.
  const struct {
    std::string extension;
    std::string prefix;
    const char* message;
  } cases[] = {
      {"py", "../evil", "le préfixe ne doit contenir ni « / » ni caractère nul"},
      {"py", std::string("a\0b", 3), "le préfixe ne doit contenir ni « / » ni caractère nul"},
      {"py/../../x", "temp", "l'extension ne doit contenir ni « / » ni caractère nul"},
      {std::string("p\0y", 3), "temp", "l'extension ne doit contenir ni « / » ni caractère nul"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    // Any '/' or NUL in the prefix or the extension is refused before anything is created: a
    // warning is printed and nullopt is returned.
    EXPECT_EQ(writer.save_temp_file("x", c.extension, c.prefix), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("⚠️  Erreur lors de la sauvegarde du fichier temporaire: ") +
                  c.message + "\n");
  }
  EXPECT_TRUE(writer.generated_files().empty());
  EXPECT_TRUE(fs::is_empty(writer.temp_dir));
  // The TempDir root still holds just the project directory, so nothing was written above it
  // through "..".
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

// After cleanup has removed the directory, saving does not recreate it. The write fails with the
// system error text, and the earlier record stays, so one path is still listed.
TEST_F(ProbeWriterTest, SaveAfterCleanupRemovedTheDirectoryWarns) {
  ProbeWriter writer = make_writer();
  ASSERT_TRUE(writer.save_temp_file("x", "py"));
  writer.cleanup();
  ASSERT_FALSE(fs::exists(writer.temp_dir));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(writer.save_temp_file("x", "py"), std::nullopt);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "⚠️  Erreur lors de la sauvegarde du fichier temporaire: No such file or directory\n");
  EXPECT_EQ(writer.generated_files().size(), 1u);
}

// exclusive_file::create refuses a name that already exists even when it is a symbolic link,
// dangling or not, and reports EEXIST's message. The link target keeps its content, and the
// dangling link's target is not created.
TEST(ExclusiveFileTest, NeverWritesThroughAPlantedLink) {
  testing::TempDir temp;
  const fs::path outside = temp.write("outside.txt", "précieux");
  fs::create_directory(temp.path() / "dir");
  fs::create_symlink(outside, temp.path() / "dir" / "temp_0badc0de.py");
  fs::create_symlink(temp.path() / "missing", temp.path() / "dir" / "dangling.py");

  for (const char* name : {"temp_0badc0de.py", "dangling.py"}) {
    try {
      exclusive_file::create((temp.path() / "dir").string(), name, "écrasé");
      FAIL() << "wrote through " << name;
    } catch (const std::system_error& error) {
      EXPECT_STREQ(error.what(), "File exists");
    }
  }
  EXPECT_EQ(text::read_file_bytes(outside), "précieux");
  EXPECT_FALSE(fs::exists(temp.path() / "missing"));

  // A directory replaced by a link is refused as well.
  fs::create_directory_symlink(temp.path() / "dir", temp.path() / "linked");
  // A directory argument that is itself a symbolic link throws, so nothing lands in the real
  // directory behind it.
  EXPECT_THROW(exclusive_file::create((temp.path() / "linked").string(), "new.py", "x"),
               std::system_error);
  EXPECT_FALSE(fs::exists(temp.path() / "dir" / "new.py"));
}

// Cleanup deletes the recorded files that still exist and then removes the directory once it is
// empty. The record list is not cleared, yet a second call prints nothing.
TEST_F(ProbeWriterTest, CleanupDeletesRecordedFilesThenTheEmptyDirectory) {
  ProbeWriter writer = make_writer();
  const std::string first = *writer.save_temp_file("1", "py");
  const std::string second = *writer.save_temp_file("2", "py");
  fs::remove(first);  // deleted by someone else: skipped without a word
  ::testing::internal::CaptureStdout();
  writer.cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(writer.temp_dir));
  EXPECT_EQ(writer.generated_files().size(), 2u);

  // A second cleanup finds nothing to do and says nothing.
  ::testing::internal::CaptureStdout();
  writer.cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The directory is removed only when it is empty, so a file cleanup did not create keeps it in
// place. Once that file is gone, a later cleanup removes the directory, because the recorded file
// is already deleted.
TEST_F(ProbeWriterTest, CleanupKeepsTheDirectoryWhileItHoldsAForeignFile) {
  ProbeWriter writer = make_writer();
  const std::string saved = *writer.save_temp_file("1", "py");
  const fs::path foreign = fs::path(writer.temp_dir) / "notes.txt";
  // TempDir::write takes a path relative to its root, hence fs::relative.
  temp_.write(fs::relative(foreign, temp_.path()).string(), "à garder");
  writer.cleanup();
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_TRUE(fs::exists(foreign));

  fs::remove(foreign);
  writer.cleanup();  // nothing recorded is left; the directory is empty now
  EXPECT_FALSE(fs::exists(writer.temp_dir));
}

// A recorded path that is now a directory makes cleanup warn and stop there: the later recorded
// file and the directory both survive.
TEST_F(ProbeWriterTest, CleanupStopsAtARecordedPathThatIsADirectory) {
  ProbeWriter writer = make_writer();
  const std::string first = *writer.save_temp_file("1", "py");
  const std::string second = *writer.save_temp_file("2", "py");
  fs::remove(first);
  fs::create_directory(first);
  ::testing::internal::CaptureStdout();
  writer.cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "⚠️  Erreur lors du nettoyage: Is a directory\n");
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(writer.temp_dir));
}

// Cleanup does not follow links. A link in place of a recorded file is removed while its target
// stays, and a temp directory replaced by a directory link is refused with ENOTDIR's message.
TEST_F(ProbeWriterTest, CleanupNeverDeletesOutsideTheDirectory) {
  ProbeWriter writer = make_writer();
  const std::string recorded = *writer.save_temp_file("1", "py");
  const fs::path name = fs::path(recorded).filename();

  // The recorded file replaced by a link to a file outside: the link goes, the target stays.
  const fs::path target = temp_.write("target.py", "cible");
  fs::remove(recorded);
  fs::create_symlink(target, recorded);
  writer.cleanup();
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::is_symlink(recorded));

  // The directory replaced by a link to one holding a file of the recorded name.
  ProbeWriter second_writer = make_writer();
  const std::string second = *second_writer.save_temp_file("2", "py");
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  temp_.write(("elsewhere" / fs::path(second).filename()).string(), "à garder");
  fs::remove_all(second_writer.temp_dir);
  fs::create_directory_symlink(elsewhere, second_writer.temp_dir);
  ::testing::internal::CaptureStdout();
  second_writer.cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "⚠️  Erreur lors du nettoyage: Not a directory\n");
  EXPECT_TRUE(fs::exists(elsewhere / fs::path(second).filename()));
  // The link itself is left in place, and so is the file of the recorded name in the directory it
  // points to.
  EXPECT_TRUE(fs::is_symlink(second_writer.temp_dir));
}

}  // namespace
}  // namespace orvane
