/*
 * Tests the project dependency analyzer, which reads the import statements of Python, JavaScript
 * and TypeScript, C-family and Dart files and resolves each one to a file in the tree, marks it
 * missing, or leaves it out. Each test writes a small tree into a fresh temporary directory,
 * builds an analyzer through the fixture's analyzer() helper, and compares records rendered by
 * described() as one string each. Tests that read the whole graph call scan_project() first, then
 * query files(), dependencies_map(), scanned_file() or the dependents. extract_dependencies also
 * answers on an analyzer that was never scanned. The last test checks how a language name and a
 * path choose the import syntax.
 */
#include "host/project_dependency_analyzer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/wave_planner.hpp"
#include "support/temp_dir.hpp"
#include "text/paths.hpp"
#include "text/source_languages.hpp"

namespace orvane {
namespace {

using Files = std::vector<std::string>;

// Each test gets its own temporary project directory, and every expected absolute path is spelled
// from root through at().
class ProjectDependencyAnalyzerTest : public ::testing::Test {
 protected:
  testing::TempDir project;
  // This must stay declared after project: it is initialized from project's path, and members are
  // initialized in declaration order.
  std::string root = project.path().string();

  // Joins with a plain slash, so at("src/a.ts") is root + "/src/a.ts", the spelling the analyzer
  // reports for files under an absolute root.
  std::string at(const std::string& relative) const { return root + "/" + relative; }

  // Search directories are given relative to the project, as {"include"} in the C test. An empty
  // lister gives no system include directories.
  ProjectDependencyAnalyzer analyzer(std::vector<std::string> search_directories = {},
                                     SystemHeaders::DirectoryLister system_directories = {}) const {
    ProjectDependencyOptions options;
    options.root = root;
    options.search_directories = std::move(search_directories);
    // The lister is a callable rather than a list. The quoted-system-header test shows that a scan
    // plus a later extraction call it once, and that a scan calls it not at all when every quoted
    // include resolves.
    options.system_include_directories = std::move(system_directories);
    return ProjectDependencyAnalyzer(options);
  }

  // "line:import_path -> relative resolved path" (or "-> missing"), then " (conditional)" and
  // " (generated)" for the marks.
  Files described(const std::vector<DependencyRecord>& records) const {
    Files out;
    for (const DependencyRecord& record : records) {
      std::string target = "missing";
      // A path is shown relative to root so that expected strings stay independent of the
      // temporary directory.
      if (record.exists) target = text::relative_path_text(record.resolved_path, root);
      // Checks the record invariant that exists holds exactly when resolved_path is non-empty; the
      // import path is printed on a failure.
      EXPECT_EQ(record.exists, !record.resolved_path.empty()) << record.import_path;
      out.push_back(std::to_string(record.line_number) + ":" + record.import_path + " -> " +
                    target + (record.conditional ? " (conditional)" : "") +
                    (record.possibly_generated ? " (generated)" : ""));
    }
    return out;
  }

  Files extract(const ProjectDependencyAnalyzer& graph, const std::string& relative,
                const std::string& language) const {
    // Reads the bytes from disk as a scan would. The language name is passed on as given, so tests
    // can feed names such as "Unknown" or "Rust".
    const std::string content = read(relative);
    return described(graph.extract_dependencies(at(relative), content, language));
  }

  std::string read(const std::string& relative) const {
    // Binary mode keeps bytes such as \r and invalid UTF-8 unchanged. A file that is missing reads
    // as an empty string.
    std::ifstream in(project.path() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ProjectDependencyAnalyzerTest, PythonImportsResolveModulesPackagesAndRelativeNames) {
  project.write("pkg/__init__.py", "");
  project.write("pkg/util.py", "");
  project.write("pkg/sub/__init__.py", "");
  project.write("pkg/sub/deep.py",
                "from .. import util, helper\nfrom ..missing import y\nfrom . import *\n");
  project.write("ns/mod.py", "");
  project.write("main.py",
                "import os\nimport pkg.util as u, sys\nfrom pkg import util, not_a_module\n"
                "from pkg.sub import deep\nimport pkg.nothere\n\"\"\"\nimport pkg.sub\n\"\"\"\n"
                "from ns import mod, ghost\nimport ns\nfrom requests import get\n");

  const ProjectDependencyAnalyzer graph = analyzer();

  // "from pkg.sub import deep" gives two records on one line, the package's __init__.py and then
  // the module, and "import pkg.util as u, sys" keeps only the project name.
  EXPECT_EQ(
      extract(graph, "main.py", "Python"),
      (Files{"2:pkg.util -> pkg/util.py", "3:pkg -> pkg/__init__.py", "3:pkg.util -> pkg/util.py",
             "4:pkg.sub -> pkg/sub/__init__.py", "4:pkg.sub.deep -> pkg/sub/deep.py",
             "5:pkg.nothere -> missing", "9:ns.mod -> ns/mod.py", "9:ns.ghost -> missing"}));
  // Relative names keep their leading dots. ".." resolves to pkg/__init__.py, and "from . import
  // *" resolves to the current package's __init__.py.
  EXPECT_EQ(extract(graph, "pkg/sub/deep.py", "Python"),
            (Files{"1:.. -> pkg/__init__.py", "1:..util -> pkg/util.py", "2:..missing -> missing",
                   "3:. -> pkg/sub/__init__.py"}));
}

// Only the import path counts here: src/flask itself is not on it, so "import typing", "import
// json" and "import logging" inside the package stay unresolved and unlisted even though
// same-named modules sit beside them.
TEST_F(ProjectDependencyAnalyzerTest, PythonAbsoluteImportsResolveOnlyOnTheImportPath) {
  // A src layout whose package holds modules named like standard-library ones.
  project.write("pyproject.toml", "[project]\nname = 'flask'\n");
  project.write("src/flask/__init__.py",
                "from . import json\nfrom .app import Flask\nfrom . import __version__\n");
  project.write("src/flask/app.py",
                "import typing\nimport json\nimport logging\nfrom flask import json as j\n"
                "import flask.logging\n");
  project.write("src/flask/typing.py", "");
  project.write("src/flask/logging.py", "import logging\nfrom flask import logging as me\n");
  project.write("src/flask/json/__init__.py", "from . import provider\n");
  project.write("src/flask/json/provider.py", "import json\n");
  // Test scripts outside any package see their own folder first, as pytest and Python give.
  project.write("tests/conftest.py", "");
  // conftest resolves next to the test script, but "import typing" here still does not reach
  // src/flask/typing.py.
  project.write("tests/test_app.py", "import flask\nimport conftest\nimport typing\n");
  // A sub-project declaring its source root in setup.cfg, and one in pyproject.toml.
  project.write("tools/setup.cfg", "[metadata]\nname = t\n[options]\npackage_dir =\n    =lib\n");
  project.write("tools/lib/toolkit/__init__.py", "");
  // The poetry "from" entry adds web/code and the pytest pythonpath entry adds web/helpers. The
  // malformed web/broken/pyproject.toml must not stop the scan.
  project.write("web/pyproject.toml",
                "[tool.poetry]\npackages = [{ include = 'site', from = 'code' }]\n"
                "[tool.pytest.ini_options]\npythonpath = ['helpers']\n");
  project.write("web/code/site/__init__.py", "");
  project.write("web/helpers/fixtures.py", "");
  project.write("web/broken/pyproject.toml", "[tool\n");
  project.write("main.py", "import toolkit\nimport site\nimport fixtures\n");

  ProjectDependencyAnalyzer graph = analyzer();
  // Scanned first, so the extractions below run with the whole tree, its configuration files
  // included, already read.
  graph.scan_project();

  // "from . import __version__" in the package __init__.py is absent because __version__ is not a
  // module file.
  const std::vector<std::pair<std::string, Files>> cases = {
      {"src/flask/__init__.py",
       {"1:.json -> src/flask/json/__init__.py", "2:.app -> src/flask/app.py"}},
      {"src/flask/app.py",
       {"4:flask -> src/flask/__init__.py", "4:flask.json -> src/flask/json/__init__.py",
        "5:flask.logging -> src/flask/logging.py"}},
      {"src/flask/logging.py", {"2:flask -> src/flask/__init__.py"}},
      {"src/flask/json/__init__.py", {"1:.provider -> src/flask/json/provider.py"}},
      {"src/flask/json/provider.py", {}},
      {"tests/test_app.py",
       {"1:flask -> src/flask/__init__.py", "2:conftest -> tests/conftest.py"}},
      {"main.py",
       {"1:toolkit -> tools/lib/toolkit/__init__.py", "2:site -> web/code/site/__init__.py",
        "3:fixtures -> web/helpers/fixtures.py"}},
  };
  for (const auto& [file, expected] : cases) {
    // The file name is streamed so that a failure says which case broke.
    EXPECT_EQ(extract(graph, file, "Python"), expected) << file;
  }
  // No file of the package depends on itself.
  for (const auto& [file, dependencies] : graph.dependencies_map()) {
    // logging.py's "from flask import logging as me" names the file itself. Its records above keep
    // only "flask", and this check makes sure no map entry lists its own key. The C self-include
    // in the cycle test, by contrast, is kept.
    EXPECT_EQ(std::count(dependencies.begin(), dependencies.end(), file), 0) << file;
  }
}

// The same four specifiers resolve differently by importer. JavaScript importers take the .js file
// over the .d.ts beside it. TypeScript importers take the .d.ts, and map "./lib/z.js" to z.ts. A
// file that exists only as .d.ts is found by both.
TEST_F(ProjectDependencyAnalyzerTest, JavaScriptImportersPreferCodeAndTypeScriptImportersTypes) {
  for (const char* file : {"lib/x/index.js", "lib/x/index.d.ts", "lib/y.js", "lib/y.d.ts",
                           "lib/z.js", "lib/z.ts", "lib/only.d.ts"}) {
    project.write(file, "");
  }
  const std::string imports =
      "import x from './lib/x';\nimport y from './lib/y';\nimport z from './lib/z.js';\n"
      "import type { O } from './lib/only';\n";
  // All four importers share one text, so only the importer's language changes the outcome.
  for (const char* importer : {"app.js", "app.mjs", "app.ts", "app.tsx"}) {
    project.write(importer, imports);
  }
  const ProjectDependencyAnalyzer graph = analyzer();

  const Files javascript = {"1:./lib/x -> lib/x/index.js", "2:./lib/y -> lib/y.js",
                            "3:./lib/z.js -> lib/z.js", "4:./lib/only -> lib/only.d.ts"};
  const Files typescript = {"1:./lib/x -> lib/x/index.d.ts", "2:./lib/y -> lib/y.d.ts",
                            "3:./lib/z.js -> lib/z.ts", "4:./lib/only -> lib/only.d.ts"};
  EXPECT_EQ(extract(graph, "app.js", "JavaScript"), javascript);
  // "Unknown" falls back on the .mjs extension and gets the JavaScript rules.
  EXPECT_EQ(extract(graph, "app.mjs", "Unknown"), javascript);
  EXPECT_EQ(extract(graph, "app.ts", "TypeScript"), typescript);
  EXPECT_EQ(extract(graph, "app.tsx", "TypeScript (React)"), typescript);
}

// Bare package specifiers ('react', '@scope/pkg') are left out. The rest try extensions and index
// files, and count require() and dynamic import() as imports.
TEST_F(ProjectDependencyAnalyzerTest, JavaScriptAndTypeScriptSpecifiersTryExtensionsAndIndexes) {
  for (const char* file : {"src/a.ts", "src/types.d.ts", "src/side.css", "src/lib/index.ts",
                           "src/cjs.js", "src/lazy.ts", "src/view.tsx"}) {
    project.write(file, "");
  }
  project.write("src/app.tsx",
                "import React from 'react';\nimport { a } from './a';\n"
                "import type { T } from \"./types\";\nimport './side.css?inline';\n"
                "export * from './lib';\nconst x = require('./cjs');\n"
                "const later = await import('./lazy.js');\nimport View from './view';\n"
                "import {\n  b,\n} from '../outside/missing';\nimport '@scope/pkg';\n");

  const ProjectDependencyAnalyzer graph = analyzer();

  EXPECT_EQ(extract(graph, "src/app.tsx", "TypeScript (React)"),
            (Files{"2:./a -> src/a.ts", "3:./types -> src/types.d.ts",
                   "4:./side.css?inline -> src/side.css", "5:./lib -> src/lib/index.ts",
                   "6:./cjs -> src/cjs.js", "7:./lazy.js -> src/lazy.ts",
                   "8:./view -> src/view.tsx", "9:../outside/missing -> missing"}));
}

// Quoted includes are tried beside the including file, then at the root and in the search
// directories. Angled ones that resolve nowhere are left out instead of being listed as missing.
TEST_F(ProjectDependencyAnalyzerTest, CIncludesSearchTheFileTheRootAndSearchDirectories) {
  project.write("src/util.h", "");
  project.write("include/common.h", "");
  project.write("include/proj/api.h", "");
  project.write("config.h", "");
  project.write(
      "src/main.c",
      "#include <stdio.h>\n#include \"util.h\"\n#include \"common.h\"\n"
      "# include <proj/api.h>\n#include \"nothere.h\"\n#include <nothere.h>\n"
      "/* #include \"util.h\" */\n#include <config.h>\n#include \"../include/common.h\"\n");

  const ProjectDependencyAnalyzer graph = analyzer({"include"});

  // <stdio.h> and <nothere.h> are absent while "nothere.h" is missing. The include inside the
  // block comment is skipped, "# include" with a space still counts, and <config.h> resolves at
  // the root.
  EXPECT_EQ(extract(graph, "src/main.c", "C"),
            (Files{"2:util.h -> src/util.h", "3:common.h -> include/common.h",
                   "4:proj/api.h -> include/proj/api.h", "5:nothere.h -> missing",
                   "8:config.h -> config.h", "9:../include/common.h -> include/common.h"}));
  // Without the search directory the quoted include is missing and the angled one unlisted.
  EXPECT_EQ(extract(analyzer(), "src/main.c", "C++"),
            (Files{"2:util.h -> src/util.h", "3:common.h -> missing", "5:nothere.h -> missing",
                   "8:config.h -> config.h", "9:../include/common.h -> include/common.h"}));
}

// Quoted includes found in a system directory (stdlib.h, sys/types.h) are dropped. Those named as
// build outputs in CMakeLists.txt or Makefile.am are listed missing but marked generated.
TEST_F(ProjectDependencyAnalyzerTest, QuotedSystemHeadersAreLeftOutAndGeneratedOnesMarked) {
  testing::TempDir system;
  system.write("stdlib.h", "");
  system.write("sys/types.h", "");
  int listings = 0;
  // The lister also returns a directory that does not exist, which must simply find nothing.
  const auto lister = [&] {
    ++listings;
    return std::vector<std::string>{"/nonexistent/include", system.path().string()};
  };
  project.write("CMakeLists.txt", "configure_file(version.h.in ${CMAKE_BINARY_DIR}/version.h)\n");
  project.write("src/Makefile.am", "BUILT_SOURCES = $(srcdir)/gen/tables.h\n");
  project.write("own.h", "");
  project.write("src/main.c",
                "#include \"stdlib.h\"\n#include \"version.h\"\n#include \"tables.h\"\n"
                "#include \"absent.h\"\n#include \"sys/types.h\"\n#include \"myversion.h\"\n"
                "#include \"own.h\"\n#include <stdlib.h>\n");
  project.write("src/other.c", "#include \"stdlib.h\"\n#include \"own.h\"\n");

  ProjectDependencyAnalyzer graph = analyzer({}, lister);
  const ScanSummary summary = graph.scan_project();

  // myversion.h is not marked generated even though its name ends like version.h, so only the
  // exact output name counts.
  EXPECT_EQ(extract(graph, "src/main.c", "C"),
            (Files{"2:version.h -> missing (generated)", "3:tables.h -> missing (generated)",
                   "4:absent.h -> missing", "6:myversion.h -> missing", "7:own.h -> own.h"}));
  // Four unresolved, all from main.c: version.h, tables.h, absent.h and myversion.h. Of those,
  // version.h and tables.h count as possibly generated.
  EXPECT_EQ(summary.unresolved, 4u);
  EXPECT_EQ(summary.possibly_generated, 2u);
  EXPECT_EQ(listings, 1);

  // Without a lister the system header is an ordinary missing include; a tree whose includes
  // all resolve never asks for the directories.
  EXPECT_EQ(extract(analyzer(), "src/other.c", "C"),
            (Files{"1:stdlib.h -> missing", "2:own.h -> own.h"}));
  // A lister that fails lists nothing.
  const ProjectDependencyAnalyzer failing =
      analyzer({}, []() -> std::vector<std::string> { throw std::runtime_error("no cc"); });
  // The thrown exception does not escape: the include is just missing, as when there is no lister.
  EXPECT_EQ(extract(failing, "src/main.c", "C").front(), "1:stdlib.h -> missing");

  // With main.c gone and other.c's only quoted include resolvable, nothing calls for the
  // directories. The angled <stdlib.h> alone does not trigger a listing.
  std::filesystem::remove(at("src/main.c"));
  project.write("src/other.c", "#include \"own.h\"\n#include <stdlib.h>\n");
  ProjectDependencyAnalyzer quiet = analyzer({}, [&] {
    ADD_FAILURE() << "listed without need";
    return std::vector<std::string>{};
  });
  quiet.scan_project();
}

// Includes under #if or #ifdef are marked conditional. Impact queries can skip those edges, while
// the scan's map keeps them.
TEST_F(ProjectDependencyAnalyzerTest, ImpactFollowsUnconditionalIncludesUnlessAskedForAll) {
  project.write("a.h", "#ifndef A_H\n#define A_H\n#endif\n");
  project.write("b.h",
                "#ifndef B_H\n#define B_H\n#ifdef USE_A\n#include \"a.h\"\n#endif\n#endif\n");
  project.write("c.c", "#include \"b.h\"\n");
  // d.c includes a.h twice, once conditionally. Both records are kept, and the unconditional one
  // is what keeps d.c in the narrower query.
  project.write("d.c", "#if X\n#include \"a.h\"\n#endif\n#include \"a.h\"\n");
  project.write("e.c", "#include \"d.c\"\n");
  ProjectDependencyAnalyzer graph = analyzer();
  const ScanSummary summary = graph.scan_project();

  EXPECT_EQ(summary.conditional, 2u);
  EXPECT_EQ(extract(graph, "d.c", "C"), (Files{"2:a.h -> a.h (conditional)", "4:a.h -> a.h"}));
  const DependentsByDepth all = {{1, {at("b.h"), at("d.c")}}, {2, {at("c.c"), at("e.c")}}};
  // Skipping the conditional edge cuts b.h off, and c.c with it. d.c stays at depth 1, and e.c,
  // which includes d.c, at depth 2.
  EXPECT_EQ(graph.get_dependents_through(at("a.h"), 3, DependentEdges::unconditional),
            (DependentsByDepth{{1, {at("d.c")}}, {2, {at("e.c")}}}));
  EXPECT_EQ(graph.get_dependents_through(at("a.h"), 3, DependentEdges::all), all);
  // get_dependents gives the same answer as asking for all edges.
  EXPECT_EQ(graph.get_dependents(at("a.h"), 3), all);
  // The schedule keeps every edge: a configuration may enable the block.
  EXPECT_EQ(graph.dependencies_map()[1], (std::pair<std::string, Files>{at("b.h"), {at("a.h")}}));
}

// With a root given relative to the working directory, every path is shown as the normalized root
// spelling plus the file's path, even for a file reached through "..".
TEST_F(ProjectDependencyAnalyzerTest, FilesOutsideTheRootAreShownThroughDotDot) {
  project.write("shared/x.h", "");
  project.write("proj/main.c", "#include \"../shared/x.h\"\n");
  // The relative root climbs from the working directory to the temporary tree, so the test works
  // wherever it runs.
  const std::string relative_root =
      text::relative_path_text(at("proj"), std::filesystem::current_path().string());
  ProjectDependencyOptions options;
  options.root = relative_root;
  ProjectDependencyAnalyzer graph(options);
  graph.scan_project();

  const std::string shown_main = text::normalize_path_text(relative_root + "/main.c");
  const std::string shown_x = text::normalize_path_text(relative_root + "/../shared/x.h");
  EXPECT_EQ(graph.dependencies_map(), (DependenciesMap{{shown_main, {shown_x}}}));
  EXPECT_EQ(graph.scanned_file(shown_main)->dependencies.front().resolved_path, shown_x);
  // The query takes the absolute path but answers in the shown spelling.
  EXPECT_EQ(graph.get_dependents(at("shared/x.h"), 1), (DependentsByDepth{{1, {shown_main}}}));

  // An absolute root keeps absolute paths.
  options.root = at("proj");
  ProjectDependencyAnalyzer absolute(options);
  absolute.scan_project();
  EXPECT_EQ(absolute.dependencies_map(),
            (DependenciesMap{{at("proj/main.c"), {at("shared/x.h")}}}));
}

// Dart URIs in the dart: scheme and other packages' package: URIs are left out. package:my_app
// resolves under lib/ because pubspec.yaml names the package my_app, with its trailing comment
// stripped.
TEST_F(ProjectDependencyAnalyzerTest, DartImportsResolveOwnPackageAndRelativeUris) {
  project.write("pubspec.yaml", "# app\nname: my_app # the app\nversion: 1.0.0\n");
  project.write("lib/src/model.dart", "");
  project.write("lib/main.dart",
                "import 'dart:async';\nimport 'package:flutter/material.dart';\n"
                "import 'package:my_app/src/model.dart';\nimport 'src/model.dart' show Model;\n"
                "export \"src/gone.dart\";\npart 'main.g.dart';\npart of 'x.dart';\n"
                "// import 'src/commented.dart';\nimport 'package:my_app/missing.dart';\n");

  EXPECT_EQ(extract(analyzer(), "lib/main.dart", "Dart"),
            (Files{"3:package:my_app/src/model.dart -> lib/src/model.dart",
                   "4:src/model.dart -> lib/src/model.dart", "5:src/gone.dart -> missing",
                   "6:main.g.dart -> missing", "9:package:my_app/missing.dart -> missing"}));
}

TEST_F(ProjectDependencyAnalyzerTest, UnknownLanguageNameFallsBackOnTheExtension) {
  project.write("a.hpp", "");
  project.write("b.hpp", "#include \"a.hpp\"\n");
  const ProjectDependencyAnalyzer graph = analyzer();
  EXPECT_EQ(extract(graph, "b.hpp", "Unknown"), (Files{"1:a.hpp -> a.hpp"}));
  EXPECT_EQ(extract(graph, "b.hpp", "Rust").size(), 1u);
  project.write("notes.txt", "#include \"a.hpp\"\n");
  // A .txt file has no syntax, so an include in it is never read.
  EXPECT_TRUE(extract(graph, "notes.txt", "Unknown").empty());
}

// The scan lists every file but keeps only source files. It skips tool and output folders such as
// node_modules, .git and build, and skips build at any depth, as sub/build shows.
TEST_F(ProjectDependencyAnalyzerTest, ScanBuildsTheDependenciesMapAndSkipsToolFolders) {
  project.write("a.h", "");
  project.write("b.h", "#include \"a.h\"\n#include \"a.h\"\n#include \"gone.h\"\n");
  project.write("c.c", "#include \"b.h\"\n#include \"a.h\"\n");
  project.write("README.md", "#include \"a.h\"\n");
  for (const char* skipped : {"node_modules/x.js", "build/gen.c", ".git/hooks/h.py",
                              ".analysis_temp/probe.py", ".dart_tool/t.dart", "sub/build/y.c"}) {
    project.write(skipped, "#include \"../a.h\"\n");
  }

  ProjectDependencyAnalyzer graph = analyzer();
  // Worked counts: 4 files listed (a.h, b.h, c.c, README.md), 3 of them source, 5 imports (b.h's
  // three with the duplicate, plus c.c's two), and 1 unresolved (gone.h).
  const ScanSummary summary = graph.scan_project();

  EXPECT_EQ(graph.files(), (Files{at("a.h"), at("b.h"), at("c.c")}));
  const DependenciesMap expected = {
      {at("a.h"), {}}, {at("b.h"), {at("a.h")}}, {at("c.c"), {at("b.h"), at("a.h")}}};
  // The map drops the unresolved gone.h and b.h's duplicate a.h, and keeps c.c's dependencies in
  // the order they appear.
  EXPECT_EQ(graph.dependencies_map(), expected);
  EXPECT_EQ(summary.files_listed, 4u);
  EXPECT_EQ(summary.source_files, 3u);
  EXPECT_EQ(summary.imports, 5u);
  EXPECT_EQ(summary.unresolved, 1u);
  // c.c is at depth 1, not 2, because it also includes a.h directly.
  EXPECT_EQ(graph.get_dependents(at("a.h"), 3), (DependentsByDepth{{1, {at("b.h"), at("c.c")}}}));
}

// Each scanned file's records must match what extract gives for the same file and the language its
// path implies, so the scan and a single extraction cannot drift apart.
TEST_F(ProjectDependencyAnalyzerTest, TheScanKeepsWhatExtractingFromEachFileWouldGive) {
  project.write("lib/util.py", "import os\n");
  project.write("lib/__init__.py", "");
  project.write("app.py", "from lib import util\nfrom . import gone\n");
  project.write("web/a.ts", "import { b } from './b';\nimport x from './missing';\n");
  project.write("web/b.ts", "export const b = 1;\n");
  project.write("src/main.c", "#include \"util.h\"\n#include \"nowhere.h\"\n");
  project.write("src/util.h", " \t\r\n\xff\xfe\n");  // white space once invalid bytes go
  project.write("notes.txt", "#include \"util.h\"\n");

  ProjectDependencyAnalyzer graph = analyzer();
  graph.scan_project();
  for (const std::string& file : graph.files()) {
    SCOPED_TRACE(file);
    const ScannedFile* scanned = graph.scanned_file(file);
    ASSERT_NE(scanned, nullptr);
    const std::string relative = text::relative_path_text(file, root);
    const std::string language(source_languages::language_of_path(file));
    EXPECT_EQ(described(scanned->dependencies), extract(graph, relative, language));
    // blank holds for the empty __init__.py and for util.h, whose content is only white space once
    // the invalid bytes are dropped.
    EXPECT_EQ(scanned->blank, relative == "src/util.h" || relative == "lib/__init__.py");
  }
  // notes.txt is not a source file, so the scan keeps no entry for it.
  EXPECT_EQ(graph.scanned_file(at("notes.txt")), nullptr);
}

TEST_F(ProjectDependencyAnalyzerTest, ScanFeedsTheSchedulerImportersBeforeWhatTheyImport) {
  project.write("app.py", "import models\nfrom util import helpers\n");
  project.write("models.py", "from util import helpers\nimport os\n");
  project.write("util/__init__.py", "");
  project.write("util/helpers.py", "");
  project.write("tool.py", "import json\n");
  ProjectDependencyAnalyzer graph = analyzer();
  graph.scan_project();

  // The map's edges point from importer to imported, and the batches put each importer before what
  // it imports.
  const auto batches =
      wave_planner::get_parallelizable_batches(graph.files(), graph.dependencies_map(), 10);
  std::vector<Files> relative;
  for (const auto& batch : batches) {
    Files names;
    for (const auto& file : batch) names.push_back(text::relative_path_text(file, root));
    // Sorted because only which files share a batch is compared, not their order inside it.
    std::sort(names.begin(), names.end());
    relative.push_back(names);
  }
  // "from util import helpers" runs the package's __init__.py too, so both wait for their
  // importers.
  EXPECT_EQ(relative,
            (std::vector<Files>{
                {"app.py", "tool.py"}, {"models.py"}, {"util/__init__.py", "util/helpers.py"}}));
}

// Dependents are found breadth first up to the given depth. A file reached along several paths is
// listed once, at its shortest distance.
TEST_F(ProjectDependencyAnalyzerTest, DependentsOfADiamondListEachFileOnceAtItsSmallestDepth) {
  project.write("a.h", "");
  project.write("b.h", "#include \"a.h\"\n");
  project.write("c.h", "#include \"a.h\"\n");
  project.write("d.c", "#include \"b.h\"\n#include \"c.h\"\n#include \"a.h\"\n");
  project.write("e.c", "#include \"d.c\"\n");
  ProjectDependencyAnalyzer graph = analyzer();
  graph.scan_project();

  // Worked cases: depth 3 reaches e.c through d.c, depth 1 stops before it, and a depth of 0 or
  // less gives nothing.
  const std::vector<std::pair<int, DependentsByDepth>> cases = {
      {3, {{1, {at("b.h"), at("c.h"), at("d.c")}}, {2, {at("e.c")}}}},
      {1, {{1, {at("b.h"), at("c.h"), at("d.c")}}}},
      {0, {}},
      {-1, {}},
  };
  for (const auto& [depth, expected] : cases) {
    EXPECT_EQ(graph.get_dependents(at("a.h"), depth), expected) << depth;
  }
  EXPECT_EQ(graph.get_dependents(at("b.h"), 3),
            (DependentsByDepth{{1, {at("d.c")}}, {2, {at("e.c")}}}));
  EXPECT_TRUE(graph.get_dependents(at("e.c"), 3).empty());
  // An unknown path and an empty path give an empty result instead of an error.
  EXPECT_TRUE(graph.get_dependents(at("unknown.h"), 3).empty());
  EXPECT_TRUE(graph.get_dependents("", 3).empty());
  // Other spellings of the same file.
  EXPECT_EQ(graph.get_dependents(root + "//sub/../b.h", 1), (DependentsByDepth{{1, {at("d.c")}}}));
}

// On the cycle x.h, y.h, z.h, the walk returns to x.h at depth 3 but leaves it out and stops.
TEST_F(ProjectDependencyAnalyzerTest, DependentsOnACycleTerminateWithoutTheFileItself) {
  project.write("x.h", "#include \"y.h\"\n");
  project.write("y.h", "#include \"z.h\"\n");
  project.write("z.h", "#include \"x.h\"\n");
  project.write("self.h", "#include \"self.h\"\n");
  ProjectDependencyAnalyzer graph = analyzer();
  graph.scan_project();

  EXPECT_EQ(graph.get_dependents(at("x.h"), 10),
            (DependentsByDepth{{1, {at("z.h")}}, {2, {at("y.h")}}}));
  // A file that only includes itself has no dependents.
  EXPECT_TRUE(graph.get_dependents(at("self.h"), 3).empty());
  // The scheduling map keeps the edges as they are, the self-include included.
  EXPECT_EQ(graph.dependencies_map().front(),
            (std::pair<std::string, Files>{at("self.h"), {at("self.h")}}));
}

// A root spelled with a trailing "/./" is normalized before paths are shown.
TEST_F(ProjectDependencyAnalyzerTest, PathsAreShownUnderTheRootAsGiven) {
  project.write("src/a.py", "");
  project.write("src/b.py", "from . import a\n");
  const std::string relative_root =
      text::relative_path_text(root, std::filesystem::current_path().string());
  ProjectDependencyOptions options;
  options.root = relative_root + "/./";
  ProjectDependencyAnalyzer graph(options);
  graph.scan_project();

  const std::string shown_a = text::normalize_path_text(relative_root + "/src/a.py");
  const std::string shown_b = text::normalize_path_text(relative_root + "/src/b.py");
  EXPECT_EQ(graph.files(), (Files{shown_a, shown_b}));
  EXPECT_EQ(graph.get_dependents(at("src/a.py"), 1), (DependentsByDepth{{1, {shown_b}}}));
  // Given the shown spelling, extract_dependencies resolves into the same spelling.
  const auto records = graph.extract_dependencies(shown_b, read("src/b.py"), "Python");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].resolved_path, shown_a);
}

TEST_F(ProjectDependencyAnalyzerTest, ScanOfAMissingRootFailsAndKeepsTheEarlierGraph) {
  project.write("a.h", "");
  ProjectDependencyAnalyzer graph = analyzer();
  graph.scan_project();
  std::filesystem::remove_all(project.path());
  // The failed scan throws the filesystem error and leaves the graph of the earlier scan in place.
  EXPECT_THROW(graph.scan_project(), std::filesystem::filesystem_error);
  EXPECT_EQ(graph.files(), (Files{at("a.h")}));
}

// A language name with its own syntax wins over the path, as "C++" on x.py shows. Otherwise the
// extension decides, without regard to case.
TEST(SourceLanguages, NamesAndExtensionsChooseTheImportSyntax) {
  using source_languages::ImportSyntax;
  const std::vector<std::tuple<std::string, std::string, ImportSyntax>> cases = {
      {"Python", "x", ImportSyntax::python},
      {"JavaScript (React)", "x", ImportSyntax::javascript},
      {"TypeScript", "x", ImportSyntax::javascript},
      {"C/C++ Header", "x", ImportSyntax::c_family},
      {"C++", "x.py", ImportSyntax::c_family},
      {"Dart", "x", ImportSyntax::dart},
      {"Unknown", "src/x.HPP", ImportSyntax::c_family},
      {"Unknown", "src/x.mjs", ImportSyntax::javascript},
      {"Unknown", "dir.py/README", ImportSyntax::none},
      {"Unknown", ".py", ImportSyntax::none},
      {"Go", "main.go", ImportSyntax::none},
  };
  for (const auto& [language, path, expected] : cases) {
    EXPECT_EQ(source_languages::syntax_of(language, path), expected) << language << " " << path;
  }
}

}  // namespace
}  // namespace orvane
