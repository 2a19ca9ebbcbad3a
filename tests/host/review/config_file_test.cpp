/*
 * Tests parse_config_text and read_config_file, which turn TOML text into ConfigFileSettings whose
 * fields stay unset unless the file sets them, and apply_config, which copies only the set fields
 * onto ReviewOptions. Keys may sit at the top level or in a [review] table, but not in both. Every
 * failure is a ConfigFileError that names the file and line on one line. ConfigOrigin decides
 * whether a file found in the project may set the model endpoint and prices.
 */
#include "host/review/config_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvane::review {
namespace {

// Fixes the file name so every expected message starts with ".orvane.toml". The origin defaults to
// named_by_user, which accepts every known key.
ConfigFileSettings parse(std::string_view text, ConfigOrigin origin = ConfigOrigin::named_by_user) {
  return parse_config_text(text, ".orvane.toml", origin);
}

TEST(ConfigFile, ReadsEverySettingAtTheTopOrInTheReviewTable) {
  ConfigFileSettings expected;
  expected.provider = "offline";
  expected.model = "m-1";
  expected.base_url = "http://127.0.0.1:9/";
  expected.timeout_seconds = 30.0;
  expected.max_retries = 0;
  expected.jobs = 4;
  expected.include = std::vector<std::string>{"src/**", "lib"};
  expected.exclude = std::vector<std::string>{};
  expected.max_file_size = 5'000'000'000;
  expected.deep = true;
  expected.thinking = false;
  expected.code_generation = true;
  expected.fail_on = "high";
  // The "m-1" price sets only input, so output and cached_input read as 0. The other model name
  // holds dots and must be quoted in the body to stay one key.
  expected.prices = std::map<std::string, ModelPriceSetting>{
      {"gemini-2.5-flash", {.input = 0.3, .output = 2.5, .cached_input = 0.075}},
      {"m-1", {.input = 1, .output = 0, .cached_input = 0}}};
  expected.system_include_directories = std::vector<std::string>{"/opt/sdk/include"};
  expected.impact_conditional_includes = true;
  // The body covers several TOML forms. The integer 30 is accepted for a floating timeout, 'm-1'
  // is a literal string, and the underscores in 5_000_000_000 are digit separators giving a value
  // above 32 bits.
  const std::string body =
      "provider = \"offline\"\n"
      "model = 'm-1'\n"
      "base-url = \"http://127.0.0.1:9/\"\n"
      "timeout-seconds = 30\n"
      "max-retries = 0\n"
      "jobs = 4\n"
      "include = [\"src/**\", \"lib\"]\n"
      "exclude = []\n"
      "max-file-size = 5_000_000_000\n"
      "deep = true\n"
      "thinking = false\n"
      "code-generation = true\n"
      "fail-on = \"high\"\n"
      "system-include-dir = [\"/opt/sdk/include\"]\n"
      "impact-conditional-includes = true\n"
      "prices = { \"gemini-2.5-flash\" = { input = 0.3, output = 2.5, cached-input = 0.075 }, "
      "m-1 = { input = 1 } }\n";
  EXPECT_EQ(parse(body), expected);
  // The same settings under a [review] table, after a comment line, must give an identical result.
  EXPECT_EQ(parse("# settings\n[review]\n" + body), expected);

  ConfigFileSettings timeout_only;
  timeout_only.timeout_seconds = 2.5;
  // Comparing with an otherwise default object shows that a single key leaves every other field
  // unset.
  EXPECT_EQ(parse("timeout-seconds = 2.5"), timeout_only);
  // Empty text gives a default ConfigFileSettings, with nothing set.
  EXPECT_EQ(parse(""), ConfigFileSettings{});
}

TEST(ConfigFile, ErrorsNameTheFileAndTheLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"jobs = 2\njobs = = 3\n", ".orvane.toml:2: "},  // TOML's own message follows
      {"model = \"m\"\n\nwhatever = 1\n", ".orvane.toml:3: unknown key 'whatever'"},
      {"max_file_size = 1\n",
       ".orvane.toml:1: unknown key 'max_file_size' (did you mean 'max-file-size'?)"},
      {"[other]\njobs = 1\n", ".orvane.toml:1: unknown key 'other'"},
      {"review = 1\n", ".orvane.toml:1: 'review' must be a table"},
      {"jobs = \"4\"\n", ".orvane.toml:1: 'jobs' must be an integer"},
      {"jobs = 0\n", ".orvane.toml:1: 'jobs' must be between 1 and 10000, not 0"},
      {"max-retries = -1\n", ".orvane.toml:1: 'max-retries' must be between 0 and 1000, not -1"},
      {"max-file-size = -5\n",
       ".orvane.toml:1: 'max-file-size' must be between 0 and 9223372036854775807, not -5"},
      {"timeout-seconds = 0\n", ".orvane.toml:1: 'timeout-seconds' must be above 0"},
      {"timeout-seconds = nan\n", ".orvane.toml:1: 'timeout-seconds' must be above 0"},
      {"timeout-seconds = true\n", ".orvane.toml:1: 'timeout-seconds' must be a number"},
      {"deep = \"yes\"\n", ".orvane.toml:1: 'deep' must be true or false"},
      {"model = 3\n", ".orvane.toml:1: 'model' must be a string"},
      {"include = \"src\"\n", ".orvane.toml:1: 'include' must be an array of strings"},
      {"exclude = [\n  \"a\",\n  2,\n]\n", ".orvane.toml:3: 'exclude' must be an array of strings"},
      {"jobs = 1\n[review]\njobs = 2\n", ".orvane.toml:3: 'jobs' is already set on line 1"},
      {"search-dir = [\"src\", \"../x\"]\n",
       ".orvane.toml:1: search-dir '../x' must be a folder inside the project"},
      {"prices = 1\n", ".orvane.toml:1: 'prices' must be a table of models"},
      {"[prices]\nm = 2\n", ".orvane.toml:2: 'prices.m' must be a table"},
      {"[prices.m]\ninput = -1\n", ".orvane.toml:2: 'prices.m.input' must not be negative"},
      {"[prices.gemini-2.5-flash]\ninput = 1\n",
       ".orvane.toml:1: unknown key 'prices.gemini-2.5-flash' (known: input, output, cached-input; "
       "quote a model name holding dots: [prices.\"gemini-2.5-flash\"])"},
      {"search-dir = [\"/usr/include\"]\n",
       ".orvane.toml:1: search-dir '/usr/include' must be a folder inside the project"},
  };
  for (const Case& row : cases) {
    try {
      parse(row.text);
      ADD_FAILURE() << "no error for " << row.text;
    } catch (const ConfigFileError& error) {
      const std::string what = error.what();
      // A message ending in ": " is only a prefix, since the TOML parser's own wording follows;
      // the full text must be longer than the prefix.
      if (row.message.ends_with(": ")) {
        EXPECT_TRUE(what.starts_with(row.message)) << what;
        EXPECT_GT(what.size(), row.message.size()) << what;
      } else {
        EXPECT_EQ(what, row.message);
      }
      // Every message, the parser's included, must fit on one line.
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// Every key-like name, at the top or in [review], is refused with a fixed message pointing to the
// environment. The check on "abc" ensures the value given is never echoed into the error text.
TEST(ConfigFile, NeverReadsAKey) {
  for (const std::string key : {"api-key", "api_key", "key", "gemini-api-key", "GOOGLE_API_KEY",
                                "apikey", "token", "secret", "OPENAI_API_KEY"}) {
    for (const std::string& text : {key + " = \"abc\"\n", "[review]\n" + key + " = \"abc\"\n"}) {
      try {
        parse(text);
        ADD_FAILURE() << "no error for " << text;
      } catch (const ConfigFileError& error) {
        const std::string what = error.what();
        // Under "[review]" the key sits on the second line of the text.
        const std::string line = text.starts_with("[") ? "2" : "1";
        EXPECT_EQ(what, ".orvane.toml:" + line + ": '" + key +
                            "': the API key is never read from a file; set GEMINI_API_KEY (or "
                            "GOOGLE_API_KEY), or OPENAI_API_KEY for the openai provider, in the "
                            "environment");
        EXPECT_EQ(what.find("abc"), std::string::npos);
      }
    }
  }
}

TEST(ConfigFile, AProjectsOwnFileCannotRedirectTheModelCalls) {
  // For a file found in the project, base-url and any price, even zero, are refused, while
  // ordinary keys such as jobs still apply.
  EXPECT_THROW(parse("base-url = \"https://elsewhere.invalid\"\n", ConfigOrigin::found_in_project),
               ConfigFileError);
  // Prices from the project's own file could lift the user's --max-cost.
  EXPECT_THROW(parse("[prices.m]\ninput = 0\n", ConfigOrigin::found_in_project), ConfigFileError);
  EXPECT_EQ(parse("jobs = 3\n", ConfigOrigin::found_in_project).jobs, 3);
}

TEST(ConfigFile, ReadsAFileAndSaysWhenItCannot) {
  const testing::TempDir dir;
  const auto path = dir.write("conf.toml", "jobs = 2\n").string();
  EXPECT_EQ(read_config_file(path, ConfigOrigin::named_by_user).jobs, 2);
  const std::string missing = (dir.path() / "missing.toml").string();
  try {
    read_config_file(missing, ConfigOrigin::named_by_user);
    FAIL() << "no error";
  } catch (const ConfigFileError& error) {
    // A file that cannot be opened gives the path, ": " and the system's reason.
    EXPECT_EQ(std::string(error.what()), missing + ": No such file or directory");
  }
  dir.write("bad.toml", "a = 1\nb = [\n");
  try {
    read_config_file((dir.path() / "bad.toml").string(), ConfigOrigin::named_by_user);
    FAIL() << "no error";
  } catch (const ConfigFileError& error) {
    // Parse errors from a read file start with its real path rather than the fixed name used by
    // parse().
    EXPECT_TRUE(std::string(error.what()).starts_with((dir.path() / "bad.toml").string() + ":"))
        << error.what();
  }
}

TEST(ConfigFile, ApplyingChangesOnlyWhatTheFileSets) {
  ReviewOptions options;
  options.jobs = 8;
  options.model = "default-model";
  options.include = {"keep"};
  ConfigFileSettings settings;
  settings.jobs = 2;
  settings.exclude = std::vector<std::string>{"tests"};
  settings.deep = true;
  // Fields set in settings overwrite options; unset ones (model, include, thinking) keep their
  // earlier values.
  apply_config(settings, options);
  EXPECT_EQ(options.jobs, 2);
  EXPECT_EQ(options.model, "default-model");
  EXPECT_EQ(options.include, std::vector<std::string>{"keep"});
  EXPECT_EQ(options.exclude, std::vector<std::string>{"tests"});
  EXPECT_TRUE(options.deep);
  EXPECT_FALSE(options.thinking);

  ReviewOptions untouched;
  // Applying default settings must leave every option at its default.
  apply_config(ConfigFileSettings{}, untouched);
  EXPECT_EQ(untouched.model, ReviewOptions{}.model);
  EXPECT_EQ(untouched.max_file_size, ReviewOptions{}.max_file_size);
}

}  // namespace
}  // namespace orvane::review
