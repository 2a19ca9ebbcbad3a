#pragma once
// The source roots of the Python projects in a tree: the directories an installed or tested
// project puts on the import path, besides the tree's root.
//
// For each pyproject.toml, setup.cfg or setup.py listed, its directory is a root, and so are
// the directories it declares: pyproject.toml's [tool.setuptools] package-dir "" entry,
// [tool.setuptools.packages.find] where, [tool.poetry] packages' `from`, [tool.hatch.build.targets.
// wheel] packages' parents, [tool.pdm.build] package-dir, [tool.maturin] python-source and
// [tool.pytest.ini_options] pythonpath; setup.cfg's [options] package_dir "" entry and
// [options.packages.find] where. A `src` directory beside the file counts too, as packaging
// tools find that layout by themselves. A file that cannot be read or parsed declares nothing.
//
// Reads the listed files; returns absolute, normalised directories that exist, each once, in
// listing order.

#include <string>
#include <vector>

#include "host/project_files.hpp"

namespace orvane {

std::vector<std::string> python_source_roots(const ProjectFiles& files);

}  // namespace orvane
