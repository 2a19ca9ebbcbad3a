/*
 * Tests the progress display: a status line of files done out of total, files in flight, failures,
 * elapsed time, ETA, tokens, optional cost, and the most recently started file still running. On a
 * terminal one line is redrawn with "\r" and erase-to-end "\x1b[K", at most once per 100 ms except
 * at `finish`. Elsewhere a plain "progress:" line is written when ten seconds or five percent of
 * the files have passed. Time comes from an injected clock reading the fixture's `now`, and width
 * from an injected function, so tests control both. Verbosity -1 silences everything, and 1 adds
 * model reasoning above the line.
 */
#include "host/progress/terminal_progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "text/utf8.hpp"

namespace orvane::progress {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

class TerminalProgressTest : public ::testing::Test {
 protected:
  // The fake clock; tests move it forward by hand between calls.
  TimePoint now{};
  std::ostringstream out;

  TerminalProgress make(bool terminal, int verbosity = 0, std::size_t width = 200,
                        bool show_progress = true) {
    ProgressOptions options;
    options.terminal = terminal;
    options.verbosity = verbosity;
    options.show_progress = show_progress;
    options.terminal_width = [width] { return width; };
    // The display keeps references to `out` and to this fixture through the clock lambda, so the
    // fixture must outlive it.
    return TerminalProgress(
        out, [this] { return now; }, options);
  }

  // What was written since the last call.
  std::string written() {
    std::string text = out.str();
    out.str("");
    return text;
  }
};

TEST_F(TerminalProgressTest, OnATerminalOneLineIsRedrawnInPlace) {
  TerminalProgress progress = make(true);
  progress.start(4);
  // `start` draws at once, even with nothing done.
  EXPECT_EQ(written(), "\r[0/4 files] 0 in flight, 0 failed, 0:00 elapsed, 0 tokens\x1b[K");

  now += 200ms;
  progress.file_started("a.py");
  EXPECT_EQ(written(), "\r[0/4 files] 1 in flight, 0 failed, 0:00 elapsed, 0 tokens  a.py\x1b[K");
  now += 200ms;
  progress.file_started("b.py");
  now += 1600ms;
  progress.file_finished("b.py", false);
  progress.set_tokens(1234);
  // Throttled: the tokens come with the next redraw.
  EXPECT_EQ(written(),
            "\r[0/4 files] 2 in flight, 0 failed, 0:00 elapsed, 0 tokens  b.py\x1b[K"
            "\r[1/4 files] 1 in flight, 1 failed, 0:02 elapsed, ETA 0:06, 0 tokens  a.py\x1b[K");
  now += 1s;
  progress.tick();
  EXPECT_EQ(written(),
            "\r[1/4 files] 1 in flight, 1 failed, 0:03 elapsed, ETA 0:09, 1234 tokens  a.py\x1b[K");

  now += 62s;
  progress.file_finished("a.py", true);
  progress.finish();
  EXPECT_EQ(written(),
            "\r[2/4 files] 0 in flight, 1 failed, 1:05 elapsed, ETA 1:05, 1234 tokens\x1b[K"
            "\r[2/4 files] 1 failed, 1:05 elapsed, 1234 tokens\x1b[K\n");
  progress.file_started("late.py");
  progress.tick();
  EXPECT_EQ(written(), "");
}

TEST_F(TerminalProgressTest, RedrawsAtMostTenTimesASecondButAlwaysAtFinish) {
  TerminalProgress progress = make(true);
  progress.start(1000);
  for (int i = 0; i < 1000; ++i) {
    now += 1ms;
    const std::string name = std::to_string(i) + ".py";
    progress.file_started(name);
    progress.file_finished(name, true);
  }
  const std::string during = written();
  // One draw at start, then one per 100 ms over one second.
  EXPECT_EQ(std::count(during.begin(), during.end(), '\r'), 1 + 10);
  progress.finish();
  EXPECT_EQ(written(), "\r[1000/1000 files] 0 failed, 0:01 elapsed, 0 tokens\x1b[K\n");
}

TEST_F(TerminalProgressTest, TheLineIsCutToTheWidthWithoutSplittingACharacter) {
  TerminalProgress progress = make(true, 0, 50);
  progress.start(1);
  written();
  now += 1s;
  const std::string path = "dossier/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC/fichier.py";
  progress.file_started(path);
  const std::string text = written();
  ASSERT_TRUE(text.starts_with("\r"));
  ASSERT_TRUE(text.ends_with("\x1b[K"));
  // Strips the leading "\r" and the three-character erase sequence to leave the visible text.
  const std::string line = text.substr(1, text.size() - 1 - 3);
  EXPECT_TRUE(text::is_valid_utf8(line));
  EXPECT_EQ(text::code_point_count(line), 49u);
  // A width of 50 leaves 49 code points, so the line ends before the tokens and the path.
  EXPECT_EQ(line, "[0/1 files] 1 in flight, 0 failed, 0:01 elapsed, ");

  // At each width the cut must still land between characters of the multi-byte path, never inside
  // one.
  for (std::size_t width = 60; width < 90; ++width) {
    TerminalProgress narrow = make(true, 0, width);
    narrow.start(1);
    narrow.file_started(path);
    const std::string drawn = written();
    EXPECT_TRUE(text::is_valid_utf8(drawn)) << width;
    EXPECT_LE(text::code_point_count(drawn), width - 1 + 4 + 2) << width;  // + "\r", "\x1b[K"
  }
}

TEST_F(TerminalProgressTest, ElsewherePlainLinesEveryTenSecondsOrFivePercent) {
  TerminalProgress progress = make(false);
  progress.start(100);
  for (int i = 0; i < 4; ++i) {
    now += 1s;
    progress.file_started("f.py");
    progress.file_finished("f.py", true);
  }
  EXPECT_EQ(written(), "");
  now += 1s;
  // `g.py` was never started but still counts as done and failed, which makes 5 of 100: five
  // percent. One second per file with 95 files left gives an ETA of 1:35.
  progress.file_finished("g.py", false);
  EXPECT_EQ(written(),
            "progress: [5/100 files] 0 in flight, 1 failed, 0:05 elapsed, ETA 1:35, 0 tokens\n");
  now += 9s;
  progress.tick();
  // Nine seconds after the last line is not yet ten, so nothing is written.
  EXPECT_EQ(written(), "");
  now += 1s;
  progress.set_tokens(99);
  // At ten seconds the token update itself triggers the line: 3 s per file × 95 files left gives
  // 4:45.
  EXPECT_EQ(written(),
            "progress: [5/100 files] 0 in flight, 1 failed, 0:15 elapsed, ETA 4:45, 99 tokens\n");
  now += 1s;
  progress.set_cost(0.01234);
  progress.finish();
  // The cost appears in brackets only once it has been set.
  EXPECT_EQ(written(), "progress: [5/100 files] 1 failed, 0:16 elapsed, 99 tokens (~0.0123 USD)\n");
}

TEST_F(TerminalProgressTest, ReasoningShowsAboveTheLineOnlyWhenVerbose) {
  TerminalProgress verbose = make(true, 1);
  verbose.start(2);
  verbose.file_started("a.py");
  written();
  verbose.print_reasoning("First thought.\r\nSecond \x1b[2J thought.\n", "model-x");
  // The status line is erased before reasoning is printed and redrawn after it. "\r\n" becomes a
  // line break, each line gets the model's name, and the escape byte is shown as '?'.
  EXPECT_EQ(written(),
            "\r\x1b[K[model-x] First thought.\n[model-x] Second ?[2J thought.\n"
            "\r[0/2 files] 1 in flight, 0 failed, 0:00 elapsed, 0 tokens  a.py\x1b[K");

  TerminalProgress normal = make(true, 0);
  normal.start(2);
  written();
  normal.print_reasoning("hidden", "model-x");
  EXPECT_EQ(written(), "");

  // With progress turned off, a non-terminal display writes only reasoning lines, even at
  // `finish`.
  TerminalProgress plain = make(false, 1, 80, false);
  plain.start(2);
  plain.file_started("a.py");
  plain.print_reasoning("one line", "m");
  plain.finish();
  EXPECT_EQ(written(), "[m] one line\n");
}

TEST_F(TerminalProgressTest, QuietPrintsNothing) {
  for (const bool terminal : {true, false}) {
    // A verbosity of -1 suppresses the start line, updates, reasoning and the final line alike.
    TerminalProgress progress = make(terminal, -1);
    progress.start(1);
    progress.file_started("a.py");
    now += 20s;
    progress.file_finished("a.py", false);
    progress.print_reasoning("thinking", "m");
    progress.finish();
    EXPECT_EQ(written(), "") << terminal;
  }
}

TEST_F(TerminalProgressTest, ControlCharactersInAPathAreShownAsQuestionMarks) {
  TerminalProgress progress = make(true);
  progress.start(1);
  written();
  now += 1s;
  progress.file_started(
      "evil\x1b]0;title\x07\n\xC2\x9B"
      "name\xFF.py");
  // Escape, bell, newline and the two-byte control sequence each become '?', and the invalid byte
  // becomes the U+FFFD replacement character.
  EXPECT_EQ(written(),
            "\r[0/1 files] 1 in flight, 0 failed, 0:01 elapsed, 0 tokens  "
            "evil?]0;title???name\xEF\xBF\xBD.py\x1b[K");
}

}  // namespace
}  // namespace orvane::progress
