#!/usr/bin/env bash
# The OpenAI-compatible provider's requests against those of the official `openai` npm client
# for the same calls: both talk to one local HTTP listener, which records what arrives; the
# paths, the headers that matter and the JSON bodies must be the same. Installs the client into
# the build directory on first use; skips (with a message) without node and npm.
set -euo pipefail

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIP: node and npm are needed to compare with the official client"
  exit 0
fi
calls="${ORVANE_TOOLS_DIR:?}/openai_calls"
npm_dir="${ORVANE_BINARY_DIR:?}/npm/openai-client"
mkdir -p "$npm_dir"
if [[ ! -f "$npm_dir/node_modules/openai/package.json" ]]; then
  # Version 5 still runs on node 20.
  npm install --prefix "$npm_dir" --no-audit --no-fund --silent openai@5 >/dev/null
fi

cat >"$npm_dir/compare.mjs" <<'JS'
import http from 'node:http';
import { spawn } from 'node:child_process';
import { isDeepStrictEqual } from 'node:util';
import OpenAI from 'openai';

const [calls] = process.argv.slice(2);
const key = 'sk-shape-test-0123456789';
const model = 'qwen3:8b';
const prompt = 'Analyse « ce fichier ».';
const schema = {
  type: 'object',
  properties: { objective: { type: 'string' }, risks: { type: 'array', items: { type: 'string' } } },
  required: ['objective', 'risks'],
  additionalProperties: false,
};
const answer = {
  id: 'chatcmpl-1', object: 'chat.completion', created: 0, model,
  choices: [{ index: 0, finish_reason: 'stop',
              message: { role: 'assistant', content: '{"objective": "x", "risks": []}',
                         reasoning_content: 'pensée' } }],
  usage: { prompt_tokens: 3, completion_tokens: 4, total_tokens: 7 },
};

const seen = [];
const server = http.createServer((request, response) => {
  let body = '';
  request.setEncoding('utf8');
  request.on('data', (chunk) => { body += chunk; });
  request.on('end', () => {
    seen.push({ method: request.method, path: request.url, headers: request.headers, body });
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(answer));
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const baseURL = `http://127.0.0.1:${server.address().port}/v1`;

// The official client, given the same calls.
const client = new OpenAI({ apiKey: key, baseURL, maxRetries: 0 });
const messages = [{ role: 'user', content: prompt }];
await client.chat.completions.create({ model, messages });
await client.chat.completions.create({ model, messages });
await client.chat.completions.create({
  model, messages,
  response_format: { type: 'json_schema', json_schema: { name: 'answer', schema, strict: true } },
});
const official = seen.splice(0);

// Ours.
const output = await new Promise((resolve, reject) => {
  const child = spawn(calls, ['--base-url', baseURL, '--model', model, '--schema',
                              JSON.stringify(schema), '--prompt', prompt],
                      { env: { ...process.env, OPENAI_API_KEY: key } });
  let text = '';
  child.stdout.on('data', (chunk) => { text += chunk; });
  child.stderr.on('data', (chunk) => { text += chunk; });
  child.on('error', reject);
  child.on('close', (code) => (code === 0 ? resolve(text) : reject(new Error(`openai_calls exit ${code}: ${text}`))));
});
server.close();
const ours = seen.splice(0);

let failures = 0;
const fail = (what) => { console.error(`FAIL: ${what}`); failures += 1; };
if (ours.length !== official.length)
  fail(`${ours.length} requests sent, the official client sent ${official.length} (the code-execution call must send none)`);
if (!/^code execution: .*openai/m.test(output)) fail(`code execution must fail naming the provider: ${output}`);
const names = ['plain', 'thinking', 'structured'];
for (let i = 0; i < Math.min(ours.length, official.length); ++i) {
  const [a, b] = [ours[i], official[i]];
  const call = names[i];
  for (const field of ['method', 'path'])
    if (a[field] !== b[field]) fail(`${call}: ${field} ${a[field]} instead of ${b[field]}`);
  for (const header of ['authorization', 'content-type', 'accept'])
    if (a.headers[header] !== b.headers[header])
      fail(`${call}: header ${header} ${JSON.stringify(a.headers[header])} instead of ${JSON.stringify(b.headers[header])}`);
  const [ourBody, theirBody] = [JSON.parse(a.body), JSON.parse(b.body)];
  if (!isDeepStrictEqual(ourBody, theirBody))
    fail(`${call}: body ${JSON.stringify(ourBody)} instead of ${JSON.stringify(theirBody)}`);
}
if (failures > 0) process.exit(1);
console.log(`the ${ours.length} requests match the official client's`);
JS
node "$npm_dir/compare.mjs" "$calls"
