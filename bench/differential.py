#!/usr/bin/env python3
"""Differential check: the monitor against a baseline built from a fixed commit.

Runs both monitors on the same inputs, each in a directory of its own, and
compares byte for byte what they print and every file they leave behind (the
intermediate files above all):
  - every console session under tests/console (its files and typed commands);
  - every example under examples/, compiled, dumped and run;
  - generated sources: plain comment lines, macros with includes and
    conditions, long and CR LF lines, a last line without a line break, and
    one big source (100 MB by default) with macros, includes and conditions.

Usage: bench/differential.py MONITOR [--base COMMIT] [--big-mb N] [--keep]
The baseline is built once per commit under /tmp/veldrin-baseline-COMMIT.
Exit status 0 when everything is identical, 1 otherwise.
"""

import argparse
import filecmp
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BASE = "2511618ae42e2c981f0b99a17b6df13c78b6fb9f"
PROMPT = ":) "


def build_baseline(commit):
    target = f"/tmp/veldrin-baseline-{commit[:12]}"
    monitor = os.path.join(target, "build", "veldrin")
    if os.path.exists(monitor):
        return monitor
    os.makedirs(target, exist_ok=True)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True,
                             stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", target], input=archive, check=True)
    subprocess.run(["cmake", "-S", target, "-B", os.path.join(target, "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DVELDRIN_TESTS=OFF",
                    "-DVELDRIN_BENCHMARKS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(target, "build"), "--target", "veldrin"],
                   check=True, stdout=subprocess.DEVNULL)
    return monitor


def decode(lines):
    text = ""
    for line in lines:
        if line.endswith("<NOEOL>"):
            text += line[: -len("<NOEOL>")]
        else:
            text += line + "\n"
    return text.replace("<CR>", "\r").replace("<NUL>", "\0")


def session_case(path):
    """Files, environment and typed input of a console session file."""
    sections = []
    with open(path, encoding="latin-1") as f:
        for line in f.read().split("\n")[:-1] if True else []:
            if line.startswith("=== "):
                kind, _, argument = line[4:].partition(" ")
                sections.append([kind, argument, []])
            elif sections:
                sections[-1][2].append(line)
    files, env, typed = {}, {}, ""
    for kind, argument, lines in sections:
        if kind == "file":
            files[argument] = decode(lines).encode("latin-1")
        elif kind == "copy":
            name, _, source = argument.partition(" ")
            with open(os.path.join(ROOT, source), "rb") as f:
                files[name] = f.read()
        elif kind == "env":
            key, _, value = argument.partition("=")
            env[key] = value
        elif kind == "session":
            transcript = decode(lines)
            at = 0
            while True:
                prompt = transcript.find(PROMPT, at)
                if prompt < 0:
                    break
                command = prompt + len(PROMPT)
                if transcript.startswith("<EOF>", command):
                    break
                end = transcript.find("\n", command)
                if end < 0:
                    typed += transcript[command:]
                    break
                line = transcript[command:end + 1]
                if line.endswith("<NOLF>\n"):
                    line = line[: -len("<NOLF>\n")]
                typed += line
                at = end + 1
    return files, env, typed.encode("latin-1")


def run(monitor, directory, typed, env):
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    environment.update(env)
    result = subprocess.run([monitor], cwd=directory, input=typed, env=environment,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    return result.stdout


def same_trees(a, b):
    """Names of the files that differ between two directories, or are missing."""
    differences = []
    for here, _, names in os.walk(a):
        for name in names:
            left = os.path.join(here, name)
            right = os.path.join(b, os.path.relpath(left, a))
            if not os.path.exists(right) or not filecmp.cmp(left, right, shallow=False):
                differences.append(os.path.relpath(left, a))
    for here, _, names in os.walk(b):
        for name in names:
            right = os.path.join(here, name)
            if not os.path.exists(os.path.join(a, os.path.relpath(right, b))):
                differences.append(os.path.relpath(right, b))
    return differences


def check(name, new, old, files, typed, env, scratch):
    outputs = []
    for label, monitor in (("new", new), ("old", old)):
        directory = os.path.join(scratch, label)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        for file_name, content in files.items():
            path = os.path.join(directory, file_name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        outputs.append(run(monitor, directory, typed, env))
    problems = []
    if outputs[0] != outputs[1]:
        problems.append("standard output")
    problems += same_trees(os.path.join(scratch, "new"), os.path.join(scratch, "old"))
    digest = hashlib.sha1(outputs[0]).hexdigest()[:10]
    print(f"{'SAME' if not problems else 'DIFF'}  {name}  (output {len(outputs[0])} bytes, {digest})"
          + ("" if not problems else "  differs in: " + ", ".join(problems)))
    return not problems


def examples():
    files = {}
    for here, _, names in os.walk(os.path.join(ROOT, "examples")):
        for name in names:
            path = os.path.join(here, name)
            if not name.endswith(",opp"):
                with open(path, "rb") as f:
                    files[os.path.relpath(path, os.path.join(ROOT, "examples"))] = f.read()
    for name in sorted(files):
        if name.endswith(".asm"):
            yield name, files, f"C{name}\nM0:400\nU0:200\nG\nQ\n".encode()


def generated(big_bytes):
    """(name, files, typed input, environment) of generated sources."""
    rng = random.Random(14)
    words = ["alpha", "beta", "gamma", "delta", "ADD", "SUB", "CITE", "{", "}", "#", "x(1)"]

    def comment_lines(count):
        return "".join(f"; line {i} {' '.join(rng.choice(words) for _ in range(6))}\n"
                       for i in range(count))

    cases = []
    plain = comment_lines(20000) + "".join(f"l{i}: ADD l{i}, l{(i * 7) % 500}\n" for i in range(500))
    cases.append(("plain comments and code", {"p.asm": plain.encode()}, b"Cp.asm\nM0:100\nQ\n", {}))
    crlf = plain.replace("\n", "\r\n") + "STOP ; no final line break"
    cases.append(("CR LF lines and no final line break", {"c.asm": crlf.encode()},
                  b"Cc.asm\nM0:100\nQ\n", {}))
    long_lines = "".join("; " + "y" * n + "\n" for n in (10236, 10237, 10238, 10239, 10240, 25000))
    long_lines += "x" * 10238 + "\r\n" + "ADD 1,2\n"
    cases.append(("lines about the piece size", {"l.asm": long_lines.encode()},
                  b"Cl.asm\nM0:10\nQ\n", {}))
    nul = b"ADD 1,2 ; a\0b\nSUB 3,4\n\0\nNAND 5,6\n"
    cases.append(("zero bytes", {"z.asm": nul}, b"Cz.asm\nM0:10\nQ\n", {}))
    cases.append(("macro source", {"m.asm": macro_source(1 << 20, rng).encode(),
                                   **include_files()}, b"Cm.asm\nM0:200\nQ\n", {"PP_ON": "1"}))
    line = "; a comment line of plain text, 64 bytes long, nothing special\n"
    cases.append(("big plain source", {"bp.asm": (line * (big_bytes // len(line))).encode()
                                       + b"ADD 1,2\n"}, b"Cbp.asm\nM0:10\nQ\n", {}))
    cases.append(("big macro source", {"big.asm": macro_source(big_bytes, rng).encode(),
                                       **include_files()}, b"Cbig.asm\nM0:200\nQ\n",
                  {"PP_ON": "1"}))
    return cases


def include_files():
    return {
        "inc/defs.inc": b"##:INCM [#0|#1]\n; included definitions\n##_ ##{ ##}\n",
        "inc/cond.inc": b"##~(~PP_ON.~).~\nADD 9,9\n##@~(~PP_OFF.~).~\nSUB 9,9\n##.\n",
    }


def macro_source(size, rng):
    head = []
    for i in range(300):
        head.append(f"##:M{i} <#1|#0> CITE #\"#0..n\n")
    head.append("##<inc/defs\\.inc.\n")
    head.append("##:E ##,##_\n")
    body = []
    total = sum(len(h) for h in head)
    i = 0
    while total < size:
        m = i % 300
        if i % 997 == 0:
            line = "##<inc/cond\\.inc.\n"
        elif i % 101 == 0:
            line = "; ##~(~PP_OFF.~).~ dropped M1(a,b) ##. kept E() {x}\n"
        elif i % 13 == 0 and i < 40000:
            line = f"ADD {i % 50}, {m} ; M{m}(a,b) INCM(q,r)\n"
        else:
            line = f"; text {i} M{m}(a, b,c) and N{m}(x) {{ ok }} # ##{{ ##i\n"
        body.append(line)
        total += len(line)
        i += 1
    return "".join(head) + "".join(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("monitor")
    parser.add_argument("--base", default=DEFAULT_BASE)
    parser.add_argument("--big-mb", type=int, default=100)
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    args = parser.parse_args()
    new = os.path.abspath(args.monitor)
    old = build_baseline(args.base)
    scratch = tempfile.mkdtemp(prefix="veldrin-differential-")
    # The random directive is seeded with the time: both monitors must see
    # the same second, so the sources that use it are run quickly in turn.
    ok = True
    try:
        sessions = os.path.join(ROOT, "tests", "console")
        for name in sorted(os.listdir(sessions)):
            if name.endswith(".session"):
                files, env, typed = session_case(os.path.join(sessions, name))
                ok &= check("session " + name, new, old, files, typed, env, scratch)
        for name, files, typed in examples():
            ok &= check("example " + name, new, old, files, typed, {}, scratch)
        for name, files, typed, env in generated(args.big_mb << 20):
            ok &= check("generated " + name, new, old, files, typed, env, scratch)
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)
    print("all identical" if ok else "DIFFERENCES FOUND")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
