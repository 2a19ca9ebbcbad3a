#pragma once
// Reading whole files.
//
// Both functions block on the file system and throw std::system_error on failure, whose what()
// is the operating system's plain message (for example "No such file or directory").

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace orvane::text {

// The raw bytes of the file at `path`.
std::string read_file_bytes(const std::filesystem::path& path);

// The raw bytes of the file at `path`, read into `buffer`, whose storage is reused from one
// call to the next (a loop over many files allocates only when its largest file grows); the
// view borrows from `buffer`.
std::string_view read_file_bytes_into(const std::string& path, std::string& buffer);

// The file at `path` decoded as text (see `decode_text`).
std::string read_text_file(const std::filesystem::path& path, InvalidUtf8 mode);

// The most bytes of one file read for its text where the file comes from an untrusted tree
// (the file skills, the analysis of a source file).
inline constexpr std::size_t kMaxSourceFileBytes = std::size_t{64} << 20;

// The regular file at `path` decoded as text, for files of an untrusted tree: opened without
// blocking, so that a FIFO or a device is refused instead of waited on or read for ever; read up
// to the size seen at the open, so a file growing meanwhile costs no more. Throws
// std::system_error as above, with EFBIG ("File too large") past kMaxSourceFileBytes and
// std::runtime_error "not a regular file" for anything else than a regular file.
std::string read_source_text_file(const std::filesystem::path& path, InvalidUtf8 mode);

}  // namespace orvane::text
