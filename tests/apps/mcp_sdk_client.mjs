// Drives `orvane mcp` with the official TypeScript SDK's client over stdio.
// Usage: node mcp_sdk_client.mjs ORVANE ROOT OUTSIDE_FILE
// Exits non-zero, naming the failed check, when the server does not behave.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [orvane, root, outsideFile] = process.argv.slice(2);

async function connect(extraArgs) {
  const transport = new StdioClientTransport({
    command: orvane,
    args: ["mcp", "--root", root, ...extraArgs],
    stderr: "inherit",
  });
  const client = new Client({ name: "orvane-script-test", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

async function check(name, body) {
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (error) {
    console.error(`FAIL: ${name}: ${error.stack ?? error}`);
    process.exitCode = 1;
  }
}

const names = (tools) => tools.map((tool) => tool.name);

const reader = await connect([]);
await check("server identifies itself", async () => {
  assert.equal(reader.getServerVersion().name, "orvane");
  assert.ok(reader.getServerCapabilities().tools);
});
await check("read-only server lists read and search only", async () => {
  const { tools } = await reader.listTools();
  assert.deepEqual(names(tools), ["read_file", "search_files"]);
  for (const tool of tools) assert.equal(tool.annotations.readOnlyHint, true);
  const read = tools[0];
  assert.equal(read.inputSchema.type, "object");
  assert.deepEqual(read.inputSchema.required, ["path"]);
});
await check("reads a file by its path under the root", async () => {
  const result = await reader.callTool({ name: "read_file", arguments: { path: "notes.txt" } });
  assert.equal(result.isError, false);
  assert.deepEqual(result.content, [{ type: "text", text: "first\nsecond\nthird\n" }]);
  assert.equal(result.structuredContent.lines_read, 3);
});
await check("reads a range of lines", async () => {
  const result = await reader.callTool({
    name: "read_file",
    arguments: { path: "notes.txt", start_line: 2, end_line: 2 },
  });
  assert.equal(result.content[0].text, "second\n");
});
await check("searches by glob and content", async () => {
  const result = await reader.callTool({
    name: "search_files",
    arguments: { pattern: "**/*.cpp", content_pattern: "helper\\(" },
  });
  assert.equal(result.isError, false);
  assert.deepEqual(
    result.structuredContent.matches.map((match) => match.path),
    ["src/main.cpp"],
  );
});
for (const [label, path] of [
  ["an absolute path", outsideFile],
  ["a relative path with ..", `../${outsideFile.split("/").slice(-2).join("/")}`],
  ["a link leading out", "escape/secret.txt"],
]) {
  await check(`denies reading outside the root through ${label}`, async () => {
    const result = await reader.callTool({ name: "read_file", arguments: { path } });
    assert.equal(result.isError, true);
    assert.equal(result.structuredContent.status, "DENIED");
    assert.doesNotMatch(result.content[0].text, /not for clients/);
  });
}
await check("a read-only server does not know write_file", async () => {
  await assert.rejects(
    reader.callTool({ name: "write_file", arguments: { path: "x.txt", content: "x" } }),
    (error) => error.code === -32602,
  );
});
await check("still serving after the refusals", async () => {
  await reader.ping();
});
await reader.close();

const writer = await connect(["--allow-write"]);
await check("--allow-write lists write_file, not read-only", async () => {
  const { tools } = await writer.listTools();
  assert.deepEqual(names(tools), ["read_file", "search_files", "write_file"]);
  assert.equal(tools[2].annotations.readOnlyHint, false);
});
await check("writes a new file under the root and reads it back", async () => {
  const written = await writer.callTool({
    name: "write_file",
    arguments: { path: "made/by-client.txt", content: "written by the SDK\n" },
  });
  assert.equal(written.isError, false, JSON.stringify(written));
  const read = await writer.callTool({
    name: "read_file",
    arguments: { path: "made/by-client.txt" },
  });
  assert.equal(read.content[0].text, "written by the SDK\n");
});
await check("denies writing through a link leading out", async () => {
  const result = await writer.callTool({
    name: "write_file",
    arguments: { path: "escape/planted.txt", content: "x" },
  });
  assert.equal(result.isError, true);
  assert.equal(result.structuredContent.status, "DENIED");
});
await writer.close();
