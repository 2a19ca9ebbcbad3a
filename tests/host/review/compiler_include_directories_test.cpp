/*
 * Checks that include_search_list reads a compiler's verbose output. It takes both the quoted and
 * the angle-bracket search lists in order and drops everything before the first header and after
 * "End of search list.". Output with no list gives an empty result.
 */
#include "host/review/compiler_include_directories.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::review {
namespace {

TEST(CompilerIncludeDirectories, ReadsBothSearchListsOfTheVerboseOutput) {
  const std::string output =
      "Using built-in specs.\n"
      "ignoring nonexistent directory \"/usr/local/include/x86_64-linux-gnu\"\n"
      "#include \"...\" search starts here:\n"
      " /opt/quoted\n"
      "#include <...> search starts here:\n"
      " /usr/lib/gcc/x86_64-linux-gnu/12/../../../../include/c++/12\n"
      " /usr/include\n"
      " /System/Library/Frameworks (framework directory)\n"
      " /usr/include\n"
      "End of search list.\n"
      " /after/the/list\n"
      "# 0 \"/dev/null\"\n";
  // The expected list shows path normalisation: "../" segments collapse
  // (…/12/../../../../include/c++/12 becomes /usr/include/c++/12), the "(framework directory)"
  // note is stripped, and the repeated /usr/include is kept once.
  EXPECT_EQ(include_search_list(output),
            (std::vector<std::string>{"/opt/quoted", "/usr/include/c++/12", "/usr/include",
                                      "/System/Library/Frameworks"}));
  EXPECT_TRUE(include_search_list("cc: command failed\n").empty());
}

}  // namespace
}  // namespace orvane::review
