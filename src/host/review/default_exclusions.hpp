#pragma once
// The files a review leaves out unless told otherwise: what people do not write by hand.
//
//  - lock files: package-lock.json, npm-shrinkwrap.json, yarn.lock, pnpm-lock.yaml,
//    Cargo.lock, poetry.lock, Pipfile.lock, composer.lock, Gemfile.lock, pubspec.lock,
//    packages.lock.json, bun.lockb, go.sum and any *.lock;
//  - anything under a directory (at any depth) named: vendor, third_party, third-party,
//    node_modules, bower_components, jspm_packages, dist, build, out, target, .venv, venv,
//    __pycache__, .mypy_cache, .pytest_cache, .ruff_cache, .tox, .dart_tool, .pub-cache,
//    .analysis_temp, .gradle, .next, .nuxt, .svelte-kit, .terraform, Pods, coverage,
//    generated, __generated__, .git;
//  - minified and mapped files: *.min.js, *.min.mjs, *.min.cjs, *.min.css, *.map;
//  - generated sources: *.g.dart, *.freezed.dart, *.pb.go, *.pb.cc, *.pb.h, *_pb2.py,
//    *_pb2_grpc.py.
//
// Names compare case-sensitively. Pure and thread-safe.

#include <string_view>

namespace orvane::review {

// Whether `relative_file_path` ("/" separators, relative to the reviewed root) is one of the
// files above.
bool is_default_exclusion(std::string_view relative_file_path);

}  // namespace orvane::review
