"""Every Python example in the README and the docs pages runs and prints
what the text says. The convention: a ```python block is followed by a
```text block holding exactly what it prints to standard output, or, when it
prints nothing, by no output block. Each block runs alone in a fresh
interpreter, so each example is complete as a reader would copy it."""

import importlib.util
import os
import pathlib
import re
import subprocess
import sys

import pytest
from requires import missing

ROOT = pathlib.Path(__file__).resolve().parents[1]
# The README and every page of the site written by hand (docs/results/ and
# the gallery's pages are generated).
DOCUMENTS = ("README.md", *sorted(p.relative_to(ROOT).as_posix() for p in (ROOT / "docs").glob("*.md")))
FENCE = re.compile(r"^(`{3,})(\S*)\s*$")
# A comment after code that states a result (`f(x)  # [2.0, 0.0]`,
# `# -> 0.0`) would go unchecked: results belong in the output block.
RESULT_COMMENT = re.compile(r"^\s*(->|=>|\[|-?\d)")


def fenced_blocks(text):
    """(info string, body, line number, lines since the previous block)"""
    blocks, lines = [], text.splitlines()
    i, last_end = 0, 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        start = i
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != opening.group(1):
            body.append(lines[i])
            i += 1
        gap = lines[last_end:start]
        blocks.append((opening.group(2), "\n".join(body) + "\n", start + 1, gap))
        i += 1
        last_end = i
    return blocks


IMPORT = re.compile(r"^\s*(?:import|from)\s+([A-Za-z_]\w*)", re.MULTILINE)


def imported_modules(code):
    """The top-level packages an example imports: one that this interpreter
    lacks (pandas and pyarrow on 3.10, say) skips the example."""
    return sorted(set(IMPORT.findall(code)))


def installed(module):
    """Importable by the examples, which run with examples/ on the path."""
    return (ROOT / "examples" / f"{module}.py").exists() or importlib.util.find_spec(module) is not None


def examples():
    for name in DOCUMENTS:
        blocks = fenced_blocks((ROOT / name).read_text(encoding="utf-8"))
        for k, (info, body, line, _) in enumerate(blocks):
            if info != "python":
                continue
            output = None
            if k + 1 < len(blocks):
                next_info, next_body, _, gap = blocks[k + 1]
                if next_info == "text" and all(not g.strip() for g in gap):
                    output = next_body
            missing = [m for m in imported_modules(body) if not installed(m)]
            marks = [pytest.mark.skip(reason=f"{', '.join(missing)} not installed")] if missing else []
            yield pytest.param(body, output, id=f"{name}:{line}", marks=marks)


EXAMPLES = list(examples())


def test_the_documents_have_examples():
    names = {p.id.split(":")[0] for p in EXAMPLES}
    assert {"README.md", "docs/guide.md"} <= names


# Past the default: the example has a deadline of its own, which says more.
# Generous, since the sanitized build runs the examples several times slower.
@pytest.mark.timeout(960)
@pytest.mark.parametrize(("code", "output"), EXAMPLES)
def test_example_prints_what_the_text_says(code, output, tmp_path):
    for number, line in enumerate(code.splitlines(), 1):
        code_part, _, comment = line.partition("#")
        assert not (code_part.strip() and RESULT_COMMENT.match(comment)), (
            f"line {number} states a result in a comment; show it in an output block: {line!r}"
        )
    imported = re.findall(r"^\s*(?:import|from)\s+(\w+)", code, re.MULTILINE)
    ours = {"curvalo"} | {path.stem for path in (ROOT / "examples").glob("*.py")}
    if lacking := missing(*sorted(set(imported) - ours)):
        pytest.skip(f"needs {', '.join(lacking)}, not installed")
    try:
        completed = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            timeout=900,
            stdin=subprocess.DEVNULL,
            cwd=tmp_path,
            env={
                **os.environ,
                "PYTHONPATH": str(ROOT / "examples"),
                # The Dask example on a loaded machine: patience, not failure.
                "DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT": "300s",
            },
        )
    except subprocess.TimeoutExpired:
        pytest.fail("the example did not end within 900 s")
    stdout = completed.stdout.decode("utf-8", "replace")
    assert completed.returncode == 0, completed.stderr.decode("utf-8", "replace")
    assert stdout == (output or "")
