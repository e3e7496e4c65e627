"""Sphinx configuration of curvalo's documentation site (`make docs`).

Sphinx with the PyData theme and sphinx-gallery, as NumPy, SciPy and
scikit-image build theirs, and MyST so that the Markdown pages of the
repository (the README, the guide) are pages of the site as they stand. The
API reference is autodoc against the installed module with the docstrings of
the type stubs (_ext/stub_docs.py); the gallery's examples run at every build."""

import os
import sys
from importlib.metadata import version as installed_version
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE / "_ext"))
# The gallery reuses the measurements of examples/ (accuracy.py, robustness.py).
sys.path.insert(0, str(ROOT / "examples"))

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
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
# gallery/ holds the examples' sources; their pages are generated/gallery/.
exclude_patterns = ["_ext", "gallery"]

# Anchors for every heading down to ####, so the guide's `#errors` links hold.
myst_heading_anchors = 4
myst_enable_extensions = ["colon_fence", "dollarmath"]

autodoc_member_order = "bysource"
napoleon_google_docstring = True
napoleon_numpy_docstring = True
# A class's "Attributes:" as fields: its properties are documented as members.
napoleon_use_ivar = True

html_theme = "pydata_sphinx_theme"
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


def setup(app):
    app.connect("source-read", results_listing)
