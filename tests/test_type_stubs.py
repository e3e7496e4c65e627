"""The installed stubs describe the module to type checkers: mypy and
pyright in strict mode accept a typed use of everything and flag exactly the
marked mistakes. Every public name has a docstring there for editors to
show, and their examples run."""

import ast
import doctest
import importlib.metadata
import io
import pathlib
import re
import subprocess
import sys

import pytest
from requires import missing

import curvalo

SAMPLES = pathlib.Path(__file__).with_name("typing")
TYPED_USE = SAMPLES / "typed_use.py"
MISUSE = SAMPLES / "typed_misuse.py"

CHECKERS = {
    "mypy": [sys.executable, "-m", "mypy", "--strict", "--no-incremental"],
    # strict by the comment atop each sample (pyright has no --strict); the
    # interpreter that runs the tests is the one whose packages it reads
    "pyright": [sys.executable, "-m", "pyright", "--warnings", "--pythonpath", sys.executable],
}


def flagged_lines(text, sample):
    # mypy: "path:6: error: ..."; pyright: "path:6:1 - error: ..."
    return sorted({int(n) for n in re.findall(rf"{re.escape(sample.name)}:(\d+):(?:\d+ -)? error", text)})


# Past the default: the checker has a deadline of its own, which says more.
@pytest.mark.timeout(660)
@pytest.mark.parametrize("checker", sorted(CHECKERS))
def test_checker_accepts_typed_use_and_flags_each_mistake(checker, tmp_path):
    if missing(checker):
        pytest.skip(f"needs {checker}, not installed")
    # run outside the source tree so that only the installed package is seen
    completed = subprocess.run(
        [*CHECKERS[checker], str(TYPED_USE), str(MISUSE)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
        stdin=subprocess.DEVNULL,
    )
    output = completed.stdout + completed.stderr
    marked = [n for n, line in enumerate(MISUSE.read_text().splitlines(), 1) if "# flagged" in line]
    assert flagged_lines(output, TYPED_USE) == [], output
    assert flagged_lines(output, MISUSE) == marked, output
    assert completed.returncode == 1, output


def stub_tree():
    """The installed stubs, parsed."""
    (stub,) = [f for f in importlib.metadata.files("curvalo") if f.name == "__init__.pyi"]
    return ast.parse(pathlib.Path(str(stub.locate())).read_text(encoding="utf-8"))


def stub_docstrings():
    """{public name or Class.attribute: its docstring in the stubs}"""
    docs = {}
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef | ast.ClassDef) and node.name in curvalo.__all__:
            docs[node.name] = ast.get_docstring(node)
            for item in node.body if isinstance(node, ast.ClassDef) else ():
                if isinstance(item, ast.FunctionDef) and any(
                    isinstance(d, ast.Name) and d.id == "property" for d in item.decorator_list
                ):
                    docs[f"{node.name}.{item.name}"] = ast.get_docstring(item)
    return docs


DOCSTRINGS = stub_docstrings()


def test_every_public_name_and_attribute_has_a_docstring_in_the_stubs():
    assert {name for name in DOCSTRINGS if "." not in name} == set(curvalo.__all__)
    assert [name for name, doc in DOCSTRINGS.items() if not doc] == []


@pytest.mark.parametrize("name", [name for name, doc in DOCSTRINGS.items() if doc and ">>>" in doc])
def test_stub_docstring_example_runs(name):
    test = doctest.DocTestParser().get_doctest(
        DOCSTRINGS[name], {n: getattr(curvalo, n) for n in curvalo.__all__}, name, None, 0
    )
    report = io.StringIO()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test, out=report.write)
    assert runner.failures == 0, report.getvalue()
