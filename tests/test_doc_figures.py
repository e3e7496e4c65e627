"""The documentation's figures come from scripts, never from a hand: each
measured table in docs/results/ names the script that wrote it and the date
it ran, every page that includes one includes a part that is there, and no
picture is committed into docs/ (the gallery draws them at build time)."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
DOCS = ROOT / "docs"
RESULTS = sorted(p for p in (DOCS / "results").glob("*.md") if p.name != "index.md")
SCRIPT = re.compile(r"\b((?:benchmarks|examples|packaging|tests|tools)/[\w/.-]+\.py)\b")
DATE = re.compile(r"\b20\d\d-[01]\d-[0-3]\d\b")
INCLUDE = re.compile(r"```\{include\}\s+(\S+)\n((?::[\w-]+:.*\n)*)```")
# The head of a results file: its heading and the line that says where and when.
HEAD_LINES = 8

pytestmark = pytest.mark.skipif(not DOCS.is_dir(), reason="the documentation is not beside these tests")


def pages():
    return sorted(p for p in DOCS.rglob("*.md") if "generated" not in p.relative_to(DOCS).parts)


def test_there_are_results():
    assert RESULTS, "docs/results/ holds no measured table"


@pytest.mark.parametrize("path", RESULTS, ids=lambda p: p.name)
def test_results_name_their_script_and_date(path):
    head = "\n".join(path.read_text(encoding="utf-8").splitlines()[:HEAD_LINES])
    scripts = [s for s in SCRIPT.findall(head) if (ROOT / s).is_file()]
    assert scripts, f"{path.name} does not name, in its first lines, a script of the repository that wrote it"
    assert DATE.search(head), f"{path.name} does not say, in its first lines, the date it was measured (YYYY-MM-DD)"


@pytest.mark.parametrize("page", pages(), ids=lambda p: p.relative_to(DOCS).as_posix())
def test_included_results_are_there(page):
    for target, options in INCLUDE.findall(page.read_text(encoding="utf-8")):
        path = (page.parent / target).resolve()
        assert path.is_file(), f"{page.name} includes {target}, which does not exist"
        for marker in re.findall(r":(?:start-after|end-before):\s*(.+)", options):
            assert marker.strip() in path.read_text(encoding="utf-8"), f"{page.name}: {target} lacks {marker!r}"


def test_no_picture_is_committed_into_the_docs():
    pictures = [
        p.relative_to(ROOT).as_posix()
        for p in DOCS.rglob("*")
        if p.suffix.lower() in {".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp"}
        and "generated" not in p.relative_to(DOCS).parts
    ]
    assert not pictures, f"pictures drawn by hand or kept from an old run: {pictures}; draw them in docs/gallery/"
