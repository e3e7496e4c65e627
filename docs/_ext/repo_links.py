"""Links in the Markdown pages to the repository's own paths: the README is
written for the repository (it links `docs/guide.md`, `CONTRIBUTING.md`),
the guide links `../examples/` and the README. On the site, a link into
docs/ becomes a link to that page, the README the front page (which
includes it), another file a download of that file, a folder the plain text
of its link, since the site has no page for it. Pages and the files they
`{include}` are rewritten alike."""

import os
import re
from pathlib import Path

LINK = re.compile(r"(?<!!)\[([^\]]+)\]\(([^)#\s:]+)(#[^)\s]*)?\)")


def rewrite(text, folder, app):
    srcdir = Path(app.srcdir).resolve()
    readme = srcdir.parent / "README.md"

    def replace(match):
        label, target, anchor = match.group(1), match.group(2), match.group(3) or ""
        path = (folder / target).resolve()
        if not path.exists():
            return match.group(0)
        if path == readme:
            return f"[{label}](/index.md{anchor})"
        if path.is_relative_to(srcdir) and path.suffix == ".md":
            return f"[{label}](/{path.relative_to(srcdir).as_posix()}{anchor})"
        inside = path.is_relative_to(srcdir)
        name = path.relative_to(srcdir).as_posix() if inside else ""
        parent = path.parent.relative_to(srcdir).as_posix() if inside else ""
        if inside and parent in app.config.repo_links_folders and path.suffix == ".py":
            # A gallery example's source: its generated page.
            return role("doc", label, f"/{app.config.repo_links_folders[parent]}/{path.stem}")
        if path.is_dir() and inside:
            # A folder of the site: its index page, or the generated one.
            return role("doc", label, f"/{app.config.repo_links_folders.get(name, name)}/index")
        if path.is_dir():
            return label
        # A download's path starting with "/" is taken from the site's folder.
        relative = Path(os.path.relpath(path, srcdir)).as_posix()
        return role("download", label, f"/{relative}")

    return LINK.sub(replace, text)


def role(name, label, target):
    """A MyST role, `label` flattened to plain text (roles take no markup)."""
    return "{" + name + "}`" + " ".join(label.replace("`", "").split()) + " <" + target + ">`"


def on_source(app, docname, source):
    source[0] = rewrite(source[0], (Path(app.srcdir) / docname).parent, app)


def on_include(app, relative_path, parent_docname, content):
    content[0] = rewrite(content[0], (Path(app.srcdir) / relative_path).parent, app)


def setup(app):
    # {folder of the site: the folder of pages generated from it} (the gallery).
    app.add_config_value("repo_links_folders", {}, "env")
    app.connect("source-read", on_source)
    app.connect("include-read", on_include)
    return {"parallel_read_safe": True}
