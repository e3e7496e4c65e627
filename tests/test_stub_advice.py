"""The stubs' docstrings are what an editor shows, so they give the user
guide's advice and no other: the spread the scaling recipe aims at, and what
each fit's accuracy is said to be. Each claim a docstring makes is found in
the guide's Accuracy section, and no docstring names a spread the guide does
not advise (the withdrawn 1e3 above all)."""

import ast
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUBS = ROOT / "stubs" / "curvalo-stubs" / "__init__.pyi"
GUIDE = (ROOT / "docs" / "guide.md").read_text(encoding="utf-8")
ACCURACY = GUIDE[GUIDE.index("\n## Accuracy") : GUIDE.index("\n## Errors")]


def docstrings():
    """{qualified name: docstring, whitespace folded} of every stub docstring."""
    found = {}

    def visit(node, prefix):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.ClassDef | ast.FunctionDef):
                name = prefix + child.name
                text = ast.get_docstring(child)
                if text:
                    # A property's getter and setter share a name; the getter holds the text.
                    found.setdefault(name, " ".join(text.split()))
                visit(child, name + ".")

    visit(ast.parse(STUBS.read_text(encoding="utf-8")), "")
    return found


DOCSTRINGS = docstrings()
GUIDE_TEXT = " ".join(ACCURACY.replace("–", "-").split())

# (stub, what its docstring says, where the guide's Accuracy section says it)
CLAIMS = [
    ("fit_lsq", "Use `taubin_svd`", "**Use `taubin_svd`.**"),
    ("taubin_svd", "the most accurate", "It is the most accurate here"),
    (
        "fit_lsq",
        "it can return the centroid or a centre millions of radii away, without a sign",
        "there it can return the centroid or a centre millions of radii away, without a sign",
    ),
    ("fit_lsq", "small coordinates stay at the centroid", "it returns the centroid (to 10^-9 of the radius)"),
    ("fit_lsq", "large ones on arcs of 90 degrees or less run away", "on arcs of 90° or less it runs away"),
    ("fit_lsq", "scale them to a spread", "scaled to a spread of about 1**"),
    ("fit_lsq", "Nelder-Mead too only scaled to unit size", "Nelder-Mead only scaled to unit size"),
]


@pytest.mark.parametrize(("stub", "claim", "guide"), CLAIMS, ids=[f"{s}: {c}" for s, c, _ in CLAIMS])
def test_each_claim_of_a_stub_is_the_guides(stub, claim, guide):
    assert claim in DOCSTRINGS[stub]
    assert guide in GUIDE_TEXT


SPREAD = re.compile(r"spread\b[^.;]*?\bof about ([0-9][0-9e.^+]*)")


def test_the_stubs_name_only_the_spread_the_guide_advises():
    advised = set(SPREAD.findall(GUIDE_TEXT[GUIDE_TEXT.index("The advice that follows") :]))
    assert advised == {"1"}
    named = {name: SPREAD.findall(text) for name, text in DOCSTRINGS.items() if "spread" in text}
    assert named, "no stub gives the scaling recipe"
    assert {value for values in named.values() for value in values} <= advised, named
    # The spread the guide withdrew is named by no docstring, in any spelling.
    assert "The spread of 10^3** this guide recommended before" in GUIDE_TEXT and "it is withdrawn" in GUIDE_TEXT
    withdrawn = re.compile(r"1e3|1e\+03|10\^3|10\*\*3|\b1000\b")
    assert not [name for name, text in DOCSTRINGS.items() if "spread" in text and withdrawn.search(text)]
