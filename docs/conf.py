"""Sphinx configuration of curvalo's documentation site (`make docs`).

Sphinx with the PyData theme and sphinx-gallery, as NumPy, SciPy and
scikit-image build theirs, and MyST so that the Markdown pages of the
repository (the README, the guide) are pages of the site as they stand. The
API reference is autodoc against the installed module with the docstrings of
the type stubs (_ext/stub_docs.py); the gallery's examples run at every build."""

import importlib.util
import os
import sys
from importlib.metadata import version as installed_version
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE / "_ext"))
# The gallery reuses the measurements of examples/ (accuracy.py, robustness.py).
sys.path.insert(0, str(ROOT / "examples"))

from computed import substitutions  # noqa: E402

project = "curvalo"
author = "the curvalo developers"
copyright = "the curvalo developers"
release = installed_version("curvalo")
version = release

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "sphinx.ext.mathjax",
    "sphinx_gallery.gen_gallery",
    "stub_docs",
    "repo_links",
    "computed",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
# gallery/ holds the examples' sources; their pages are generated/gallery/.
exclude_patterns = ["_ext", "gallery", "site_test"]
# curvalo_fit's reference page waits for the module: built once it is
# installed beside curvalo (its own docstrings, as it has no stub package).
if importlib.util.find_spec("curvalo_fit") is None:
    exclude_patterns.append("api/curvalo_fit.md")

# Anchors for every heading down to ####, so the guide's `#errors` links hold.
myst_heading_anchors = 4
myst_enable_extensions = ["colon_fence", "dollarmath", "substitution"]
# Facts and counts the pages state, from the files that hold them
# (pyproject.toml, the recorded cases), as `{{ name }}`: _ext/computed.py.
myst_substitutions = substitutions()

autodoc_member_order = "bysource"
napoleon_google_docstring = True
napoleon_numpy_docstring = True
# A class's "Attributes:" as fields: its properties are documented as members.
napoleon_use_ivar = True

html_theme = "pydata_sphinx_theme"
# No module index: the two modules' reference pages are in the navigation bar.
html_domain_indices = False
html_title = f"curvalo {release}"
html_theme_options = {
    "navbar_align": "left",
    "show_toc_level": 2,
    "secondary_sidebar_items": ["page-toc"],
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version", "theme-version"],
}
html_show_sourcelink = False
html_static_path = []

sphinx_gallery_conf = {
    "examples_dirs": "gallery",
    "gallery_dirs": "generated/gallery",
    "filename_pattern": r"/plot_",
    "ignore_pattern": r"__init__\.py",
    "download_all_examples": False,
    # No pages of run times: they would be orphans, and change every build.
    "write_computation_times": False,
    "remove_config_comments": True,
    "within_subsection_order": "FileNameSortKey",
    # No links into other projects' inventories: the site builds offline.
    "reference_url": {},
    "matplotlib_animations": False,
    # A gallery example that raises fails the build.
    "only_warn_on_example_error": False,
    "abort_on_example_error": True,
}

# Links to the gallery's sources (the README's, the guide's) lead to the
# pages generated from them.
repo_links_folders = {"gallery": "generated/gallery"}

# The build reads nothing from the network: no intersphinx, no remote images.
os.environ.setdefault("MPLBACKEND", "Agg")


def results_listing(app, docname, source):
    """The measuring targets write docs/results/*.md; until one has, the
    results page says so instead of listing nothing."""
    if docname == "results/index" and not [p for p in (HERE / "results").glob("*.md") if p.name != "index.md"]:
        start = source[0].index("```{toctree}")
        source[0] = source[0][:start] + "No table has been recorded in this checkout yet.\n"


def front_page_listing(app, docname, source):
    """Pages other branches add to docs/ (a module's chapter, the benchmarks'
    performance page) are listed on the front page with the guide's
    chapters, after the API reference, until they are placed by hand."""
    if docname != "index":
        return
    start = source[0].index("```{toctree}")
    end = source[0].index("```", start + 3)
    listed = set(source[0][start:end].split())
    pages = sorted(p.stem for p in HERE.glob("*.md") if p.stem != "index" and p.stem not in listed)
    if pages:
        anchor = source[0].index("api/index\n", start) + len("api/index\n")
        source[0] = source[0][:anchor] + "".join(f"{page}\n" for page in pages) + source[0][anchor:]


def setup(app):
    app.connect("source-read", results_listing)
    app.connect("source-read", front_page_listing)
