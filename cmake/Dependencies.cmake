# Every dependency is a Debian package installed by scripts/setup. The libraries' public
# interfaces need the first six; cmake/orvaneConfig.cmake.in finds the same ones for consumers.
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tomlplusplus 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(CLI11 REQUIRED)
find_package(SQLite3 REQUIRED)
if(ORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVANE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Tools the report tests run on real output (python3-jsonschema for the JSON schema, cmark-gfm
# for Markdown as GitHub renders it). Optional: a test whose tool is missing skips.
find_program(ORVANE_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ORVANE_CMARK_GFM cmark-gfm)
