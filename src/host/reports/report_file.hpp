#pragma once
// Writing a report so that readers see either the previous file or the new one, never a part.
//
// Blocks on the file system. Failures throw std::system_error whose what() names the path and
// gives the operating system's reason, e.g. "cannot write report 'out/r.json': Permission
// denied"; the previous file at `path`, if any, is then left as it was and no temporary file
// remains.

#include <string>
#include <string_view>

namespace orvane::reports {

// Writes `content` to `path`. "-" writes to standard output. Otherwise the bytes go to a new
// temporary file beside `path` (created exclusively, same directory, so the rename cannot cross
// file systems), which is flushed to disk and renamed over `path`. The new file's mode is 0666
// less the process's umask; a symbolic link at `path` is replaced, not followed.
void write_report_file(const std::string& path, std::string_view content);

}  // namespace orvane::reports
