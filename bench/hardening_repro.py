#!/usr/bin/env python3
"""Runs the hostile inputs that once crashed, hung or exhausted memory, and prints one table row
per case: the wall time, the peak resident memory (GNU time's -v) and the outcome.

Usage: bench/hardening_repro.py [--build DIR] [--only SUBSTRING]   (DIR defaults to build)

The file skills are driven through `orvane mcp` (DIR/orvane) with JSON-RPC lines on stdin, so
each case runs the program a user runs. Cases that need another user (permissions), a mount or
a filling disk are skipped, with the reason, where the machine does not allow them. List
extraction and durations run the fuzz replay programs on generated inputs; the provider's
retry delay and the agent's special files run their unit tests. Needs root for setpriv and
mount, and /usr/bin/time.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
TIMEOUT = 180


def measured(command, stdin_path=None, timeout=TIMEOUT, env=None, preexec=None):
    """Runs `command` under /usr/bin/time -v: (seconds, peak MiB, stdout, returncode)."""
    with tempfile.NamedTemporaryFile("r") as report:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        started = time.monotonic()
        try:
            done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command,
                                  stdin=stdin, capture_output=True, timeout=timeout, env=env,
                                  preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            return timeout, None, b"", "timed out"
        finally:
            if stdin_path:
                stdin.close()
        elapsed = time.monotonic() - started
        text = report.read()
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    return elapsed, int(peak.group(1)) / 1024 if peak else None, done.stdout, done.returncode


def tool_outcome(stdout):
    """The last tool result of an MCP session, in a few words."""
    lines = [line for line in stdout.decode("utf-8", "replace").splitlines() if line.strip()]
    if not lines:
        return "no answer"
    answer = json.loads(lines[-1])
    if "error" in answer:
        return "protocol error: " + answer["error"]["message"][:90]
    result = answer["result"]
    data = result.get("structuredContent", {})
    text = result["content"][0]["text"].replace("\n", " ")
    if result.get("isError"):
        return f"{data.get('status', '?')}: {text[:100]}"
    picked = {key: value for key, value in data.items()
              if key in ("total_matches", "files_left_out", "lines_read", "bytes_written")}
    if "matches" in data:
        picked["first"] = [match["path"] for match in data["matches"][:2]]
    return f"SUCCESS: {text[:60]} {json.dumps(picked, ensure_ascii=False)}"


def mcp_session(orvane, root, calls, allow_write=False, user=None, wrapper=None, timeout=TIMEOUT):
    requests = os.path.join(os.path.dirname(root), "requests.jsonl")
    with open(requests, "w") as out:
        for number, (tool, arguments) in enumerate(calls, 1):
            out.write(json.dumps({"jsonrpc": "2.0", "id": number, "method": "tools/call",
                                  "params": {"name": tool, "arguments": arguments}}) + "\n")
    command = [orvane, "mcp", "--root", root] + (["--allow-write"] if allow_write else [])
    if user:
        command = NOBODY + command
    if wrapper:
        command = wrapper + command
    seconds, peak, stdout, code = measured(command, requests, timeout=timeout)
    return seconds, peak, tool_outcome(stdout) if code != "timed out" else "timed out"


def deep_tree(root, depth):
    path = root
    for level in range(depth):
        path = os.path.join(path, f"d{level}")
        os.makedirs(path)
        with open(os.path.join(path, "f.txt"), "w") as out:
            out.write("x\n")


class Cases:
    def __init__(self, build, work):
        self.orvane = os.path.join(build, "orvane")
        self.build = build
        self.work = work
        self.rows = []

    def fresh_root(self, name):
        base = os.path.join(self.work, name)
        root = os.path.join(base, "root")
        os.makedirs(root)
        os.chmod(base, 0o755)
        os.chmod(root, 0o777)
        return root

    def row(self, item, case, command, seconds, peak, outcome):
        peak_text = f"{peak:.0f}" if peak is not None else "-"
        self.rows.append((item, case, command, f"{seconds:.2f}", peak_text, outcome))
        print(f"| {item} | {case} | `{command}` | {seconds:.2f} | {peak_text} | {outcome} |",
              flush=True)

    def search(self, item, case, root, pattern, content=None, user=None):
        arguments = {"pattern": pattern, "max_results": 1000}
        if content:
            arguments["content_pattern"] = content
        seconds, peak, outcome = mcp_session(self.orvane, root, [("search_files", arguments)],
                                             user=user)
        self.row(item, case, "orvane mcp: search_files", seconds, peak, outcome)

    def glob_cases(self):
        root = self.fresh_root("glob")
        deep_tree(root, 30)
        self.search(1, '"**/" x 100000 + "x"', root, "**/" * 100000 + "x")
        self.search(1, '"../" x 1000000 + "x"', root, "../" * 1000000 + "x")
        self.search(2, '"../" x 250 + "x" (within the 256-component limit)', root,
                    "../" * 250 + "x")
        self.search(2, '"../" x 10000 + "x"', root, "../" * 10000 + "x")
        self.search(2, '"../" x 100000 + "x"', root, "../" * 100000 + "x")
        self.search(3, 'six "**" + "/f.txt", 30-deep tree', root, "**/" * 6 + "f.txt")
        self.search(3, 'eight "**" + "/f.txt", 30-deep tree', root, "**/" * 8 + "f.txt")

    def regex_case(self):
        root = self.fresh_root("regex")
        with open(os.path.join(root, "runs.txt"), "w") as out:
            # A "b" close after each run defeats the engine's required-character shortcut.
            run = "a" * 22 + "!b\n"
            out.write(run * (100 * 1024 // len(run)))
        self.search(4, "(a+)+b over 100 KB of 22-a runs, each followed by !b", root, "*.txt", content="(a+)+b")

    def read_cases(self):
        root = self.fresh_root("read")
        sparse = os.path.join(root, "sparse.bin")
        with open(sparse, "wb") as out:
            out.write(b"first line\n")
            out.truncate(4 << 30)
        seconds, peak, outcome = mcp_session(
            self.orvane, root, [("read_file", {"path": "sparse.bin", "start_line": 1,
                                               "end_line": 1})])
        self.row(5, "read_file lines 1-1 of a 4 GiB sparse file", "orvane mcp: read_file",
                 seconds, peak, outcome)
        seconds, peak, outcome = mcp_session(self.orvane, root,
                                             [("read_file", {"path": "sparse.bin"})])
        self.row(5, "read_file whole 4 GiB sparse file", "orvane mcp: read_file", seconds, peak,
                 outcome)
        growing = os.path.join(root, "growing.txt")
        with open(growing, "w") as out:
            out.write("line\n" * 1000)
        # About 100 MB/s, at most 2 GB.
        writer = subprocess.Popen([sys.executable, "-c", (
            "import sys, time\n"
            "with open(sys.argv[1], 'ab') as out:\n"
            "    for _ in range(2000):\n"
            "        out.write(b'line\\n' * 200000); out.flush(); time.sleep(0.01)\n"),
            growing])
        try:
            deadline = time.monotonic() + 10
            while os.path.getsize(growing) < (8 << 20) and time.monotonic() < deadline:
                time.sleep(0.01)
            seconds, peak, outcome = mcp_session(self.orvane, root,
                                                 [("read_file", {"path": "growing.txt"})])
        finally:
            writer.kill()
            writer.wait()
        size = os.path.getsize(growing) >> 20
        os.unlink(growing)
        self.row(5, f"read_file of a file growing during the read (reached {size} MiB)",
                 "orvane mcp: read_file", seconds, peak, outcome)

    def permission_cases(self):
        root = self.fresh_root("perm")
        target = os.path.join(root, "readonly.txt")
        with open(target, "w") as out:
            out.write("keep me\n")
        os.chmod(target, 0o444)
        shell = subprocess.run(NOBODY + ["sh", "-c", f"echo x > '{target}'"], capture_output=True)
        seconds, peak, outcome = mcp_session(
            self.orvane, root, [("write_file", {"path": "readonly.txt", "content": "x"})],
            allow_write=True, user=True)
        with open(target) as kept:
            kept_whole = kept.read() == "keep me\n"
        self.row(6, "overwrite of a 0444 file by another user (sh refuses: "
                 f"{'yes' if shell.returncode else 'no'})", "setpriv nobody orvane mcp: write_file",
                 seconds, peak, f"{outcome}; content kept: {kept_whole}")

        root = self.fresh_root("eacces")
        closed = os.path.join(root, "closed")
        os.makedirs(os.path.join(closed, "inner"))
        os.symlink("closed/inner/target", os.path.join(root, "link"))
        with open(os.path.join(root, "seen.txt"), "w") as out:
            out.write("x\n")
        os.chmod(closed, 0o700)
        self.search(7, 'symlink whose target gives EACCES, "**/*" as another user', root, "**/*",
                    user=True)

        root = self.fresh_root("names")
        with open(os.path.join(os.fsencode(root), b"bad\xff\xfename.txt"), "w") as out:
            out.write("x\n")
        self.search(8, 'file name with bytes ff fe, "**/*"', root, "**/*")

    def append_cases(self):
        root = self.fresh_root("append")
        target = os.path.join(root, "log.txt")
        with open(target, "w") as out:
            out.write("o" * 1000)
        # RLIMIT_FSIZE makes the append fail part way with EFBIG, as a full disk does with ENOSPC.
        wrapper = ["bash", "-c", "trap '' XFSZ; ulimit -f 20; exec \"$@\"", "limit"]
        seconds, peak, outcome = mcp_session(
            self.orvane, root,
            [("write_file", {"path": "log.txt", "content": "n" * 60000, "mode": "append"})],
            allow_write=True, wrapper=wrapper)
        size = os.path.getsize(target)
        self.row(9, "append of 60 000 bytes past RLIMIT_FSIZE 20 KiB",
                 "ulimit -f 20; orvane mcp: write_file append", seconds, peak,
                 f"{outcome}; size after: {size} (before 1000)")

        mount_root = self.fresh_root("enospc")
        small = os.path.join(mount_root, "small")
        os.makedirs(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k", "tmpfs", small],
                          capture_output=True).returncode != 0:
            self.row(9, "append on a full 32 KiB tmpfs", "-", 0, None, "skipped: mount refused")
            return
        try:
            with open(os.path.join(small, "log.txt"), "w") as out:
                out.write("o" * 1000)
            seconds, peak, outcome = mcp_session(
                self.orvane, mount_root,
                [("write_file", {"path": "small/log.txt", "content": "n" * 60000,
                                 "mode": "append"})], allow_write=True)
            size = os.path.getsize(os.path.join(small, "log.txt"))
            self.row(9, "append of 60 000 bytes on a 32 KiB tmpfs (ENOSPC)",
                     "orvane mcp: write_file append", seconds, peak,
                     f"{outcome}; size after: {size} (before 1000)")
        finally:
            subprocess.run(["umount", small])

    def kill_case(self):
        root = self.fresh_root("kill")
        target = os.path.join(root, "big.txt")
        with open(target, "w") as out:
            out.write("old\n")
        requests = os.path.join(os.path.dirname(root), "big.jsonl")
        with open(requests, "w") as out:
            out.write(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {
                "name": "write_file", "arguments": {"path": "big.txt",
                                                    "content": "n" * (60 << 20)}}}) + "\n")
        kills = 0
        torn = 0
        started = time.monotonic()
        for attempt in range(10):
            with open(requests, "rb") as stdin:
                server = subprocess.Popen([self.orvane, "mcp", "--root", root, "--allow-write"],
                                          stdin=stdin, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                time.sleep(0.1 + 0.1 * attempt)
                if server.poll() is None:
                    server.send_signal(signal.SIGKILL)
                    kills += 1
                server.wait()
            size = os.path.getsize(target)
            if size not in (4, 60 << 20):
                torn += 1
        left = [name for name in os.listdir(root) if name != "big.txt"]
        self.row(10, f"kill -9 during a 60 MiB overwrite, {kills} of 10 killed",
                 "orvane mcp: write_file, SIGKILL", time.monotonic() - started, None,
                 f"files left beside the target: {len(left)}; torn targets: {torn}")

    def mount_case(self):
        root = self.fresh_root("xdev")
        inner = os.path.join(root, "mounted")
        os.makedirs(inner)
        requests = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {
            "name": "read_file", "arguments": {"path": "mounted/f.txt"}}}) + "\n"
        for when in ("before", "after"):
            # The validator notes the mounts below its root when it is made: a root that spans
            # mounts already is followed into them; a mount that appears later is not.
            server = None
            if when == "after":
                server = subprocess.Popen(["/usr/bin/time", "-v", "-o", inner + ".time",
                                           self.orvane, "mcp", "--root", root],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
                server.stderr.readline()  # "serving ..."
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", inner],
                              capture_output=True).returncode != 0:
                self.row(11, "file on a mount inside the root", "-", 0, None,
                         "skipped: mount refused")
                if server:
                    server.kill()
                return
            try:
                with open(os.path.join(inner, "f.txt"), "w") as out:
                    out.write("on another mount\n")
                case = f"read_file of a file on a tmpfs mounted inside the root {when} the start"
                if server:
                    started = time.monotonic()
                    stdout, _ = server.communicate(requests.encode(), timeout=60)
                    seconds = time.monotonic() - started
                    with open(inner + ".time") as report:
                        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                         report.read())
                    self.row(11, case, "orvane mcp: read_file", seconds,
                             int(peak.group(1)) / 1024 if peak else None, tool_outcome(stdout))
                else:
                    seconds, peak, outcome = mcp_session(
                        self.orvane, root, [("read_file", {"path": "mounted/f.txt"})])
                    self.row(11, case, "orvane mcp: read_file", seconds, peak, outcome)
            finally:
                subprocess.run(["umount", inner])

    def replay(self, item, case, program, content):
        path = os.path.join(self.work, f"input-{item}-{len(self.rows)}")
        with open(path, "wb") as out:
            out.write(content)
        binary = os.path.join(self.build, "fuzz", program)
        seconds, peak, stdout, code = measured([binary, path])
        self.row(item, case, f"{os.path.relpath(binary)} FILE", seconds, peak,
                 "finished" if code == 0 else f"exit {code}")

    def agent_cases(self):
        for count in (100000, 300000):
            bullets = ("## Risques\n" + "".join(f"- risque é{i}\n" for i in range(count)) +
                       "## Suggestions\n- une\n").encode()
            self.replay(12, f"list items of {count} bullet lines", "sections_fuzz_replay", bullets)
        self.gtest(13, "analyze_file on a FIFO and on /dev/zero", "agents_tests",
                   "AnalyzeFileTest.WhatIsNotAModestRegularFileGivesAFailureRecord")
        # The gemini target's first byte picks the reader: "2" durations, "1" error bodies.
        self.replay(14, 'parse_duration("6" x 400 + "s")', "gemini_fuzz_replay",
                    b"2" + b"6" * 400 + b"s")
        body = json.dumps({"error": {"code": 429, "status": "RESOURCE_EXHAUSTED", "details": [
            {"@type": "type.googleapis.com/google.rpc.RetryInfo", "retryDelay": "1e10s"},
            {"@type": "type.googleapis.com/google.rpc.RetryInfo", "retryDelay": "10000000000s"}]}})
        self.replay(14, "429 error body with retryDelay 1e10 s", "gemini_fuzz_replay",
                    b"1" + body.encode())
        self.gtest(14, "429 with retryDelay 60 s, 1e10 s and 6 x 400 s against a 2 s time-out",
                   "providers_tests",
                   "GeminiProviderTest.GivesUpAtOnceWhenTheServerAsksToWaitPastTheTimeOut")

    def gtest(self, item, case, program, test):
        binary = os.path.join(self.build, "tests", program)
        seconds, peak, stdout, code = measured([binary, f"--gtest_filter={test}"])
        passed = b"[  PASSED  ] 1 test" in stdout
        self.row(item, case, f"{os.path.relpath(binary)} --gtest_filter={test}", seconds, peak,
                 "test passed" if passed else f"test failed (exit {code})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="orvane-repro-")
    os.chmod(work, 0o755)
    cases = Cases(os.path.abspath(options.build), work)
    print("| # | case | command | wall s | peak MiB | outcome |")
    print("| --- | --- | --- | --- | --- | --- |", flush=True)
    try:
        for name in ("glob_cases", "regex_case", "read_cases", "permission_cases",
                     "append_cases", "kill_case", "mount_case", "agent_cases"):
            if options.only in name:
                getattr(cases, name)()
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", work])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
