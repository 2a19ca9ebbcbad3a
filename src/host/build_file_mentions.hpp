#pragma once
// The file names that the build files of a tree mention, to tell a header the build generates
// (config.h, version.h) from one that is simply missing.
//
// Build files: CMakeLists.txt, *.cmake, Makefile, makefile, GNUmakefile, Makefile.am,
// Makefile.in, *.mk, *.mak, configure.ac, configure.in, meson.build, BUILD, BUILD.bazel, *.bzl,
// SConstruct, SConscript, *.gyp, *.gypi. Their words (runs of letters, digits and `_ . - + /`)
// are taken by their last path component: "$(srcdir)/src/version.h" mentions "version.h".
// Reads the listed files; a file that cannot be read mentions nothing.

#include <string>
#include <string_view>
#include <unordered_set>

#include "host/project_files.hpp"

namespace orvane {

// True for a path whose file name is one of the build files above.
bool is_build_file(std::string_view path);

std::unordered_set<std::string> names_in_build_files(const ProjectFiles& files);

}  // namespace orvane
