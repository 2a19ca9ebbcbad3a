#!/usr/bin/env bash
# `orvane mcp` against a client this project did not write: the official TypeScript SDK's
# Client over StdioClientTransport lists the tools, reads, searches, is denied outside the root,
# and writes with --allow-write. The SDK is installed with npm into the build directory once.
set -euo pipefail

orvane="${ORVANE_BINARY_DIR:?}/orvane"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sdk_version="1.32.2"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIP: node and npm are needed to run the MCP SDK client"
  exit 0
fi

client_dir="$ORVANE_BINARY_DIR/mcp-sdk-client"
installed="$client_dir/node_modules/@modelcontextprotocol/sdk/package.json"
if [[ ! -f "$installed" ]] || ! grep -q "\"version\": \"$sdk_version\"" "$installed"; then
  mkdir -p "$client_dir"
  [[ -f "$client_dir/package.json" ]] || echo '{"private": true}' >"$client_dir/package.json"
  npm install --prefix "$client_dir" --no-audit --no-fund --silent \
    "@modelcontextprotocol/sdk@$sdk_version"
fi
# Next to its node_modules, so that the SDK's imports resolve.
cp "$here/mcp_sdk_client.mjs" "$client_dir/"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/src" "$work/outside"
printf 'first\nsecond\nthird\n' >"$work/root/notes.txt"
printf 'int helper();\nint main() { return helper(); }\n' >"$work/root/src/main.cpp"
printf 'not for clients\n' >"$work/outside/secret.txt"
ln -s "$work/outside" "$work/root/escape"

status=0
node "$client_dir/mcp_sdk_client.mjs" "$orvane" "$work/root" "$work/outside/secret.txt" || status=$?
if [[ -e "$work/outside/planted.txt" ]]; then
  echo "FAIL: a write through the link reached outside the root" >&2
  status=1
fi
if [[ "$(cat "$work/root/made/by-client.txt" 2>/dev/null)" != "written by the SDK" ]]; then
  echo "FAIL: the written file is not on disk with its content" >&2
  status=1
fi
exit "$status"
