#pragma once
// Helpers for the skill tests: running a skill, reading files back, changing the working
// directory for one test, and running a check under an unprivileged user.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "skills/disk_tools.hpp"
#include "support/run_unprivileged.hpp"

namespace orvane::testing {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::shared_ptr<SandboxValidator> sandbox_at(const std::filesystem::path& root,
                                                    BeneathOpen how = BeneathOpen::kernel_first) {
  return std::make_shared<SandboxValidator>(std::vector<std::filesystem::path>{root}, how);
}

// Makes `directory` the working directory until the end of the scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// "STATUS|error|output" of a result, for checks that cross a process boundary.
inline std::string summary(const SkillResult& result) {
  const char* status = result.status == SkillResultStatus::SUCCESS ? "SUCCESS"
                       : result.status == SkillResultStatus::ERROR ? "ERROR"
                                                                   : "DENIED";
  return std::string(status) + "|" + result.error + "|" + result.output;
}

}  // namespace orvane::testing
