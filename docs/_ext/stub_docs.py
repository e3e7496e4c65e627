"""autodoc with the type stubs' words: the compiled module's own docstrings
are fixed texts, and the stubs (stubs/<module>-stubs/__init__.pyi) hold what
an editor shows, so the API reference shows that too.

autodoc imports the installed module, so only what exists is documented
(stubtest keeps the stubs true to it); this extension then replaces each
docstring and signature with the stub's, before napoleon reads the Google
sections. A module without stubs keeps its own docstrings. The private type
aliases of the signatures (`_Coordinates`, ...) are shown without their
underscore, and the directive `stub-types` lists them with the comment the
stub gives each."""

import ast
from pathlib import Path

from docutils import nodes
from docutils.parsers.rst import Directive
from sphinx.util import logging

LOGGER = logging.getLogger(__name__)

STUBS = Path(__file__).resolve().parents[2] / "stubs"


class Stub:
    """One stub file: {qualified name: (docstring, signature, return type)}
    and the private aliases with their comments."""

    def __init__(self, path):
        source = path.read_text(encoding="utf-8")
        self.lines = source.splitlines()
        self.entries = {}
        self.aliases = []  # (name, definition, comment)
        tree = ast.parse(source)
        self._visit(tree, "")

    def _comment(self, node):
        """The comment lines just above a statement, joined."""
        words, line = [], node.lineno - 2
        while line >= 0 and self.lines[line].lstrip().startswith("#"):
            words.insert(0, self.lines[line].lstrip()[1:].strip())
            line -= 1
        return " ".join(words)

    def _visit(self, node, prefix):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.Assign) and not prefix:
                (target,) = child.targets
                if isinstance(target, ast.Name) and target.id.startswith("_"):
                    self.aliases.append((target.id, child.value, self._comment(child)))
            elif isinstance(child, ast.ClassDef):
                name = prefix + child.name
                if child.name.startswith("_"):
                    self.aliases.append((child.name, None, self._comment(child)))
                    continue
                new = next((n for n in child.body if isinstance(n, ast.FunctionDef) and n.name == "__new__"), None)
                signature = self._signature(new, skip_first=True) if new else None
                self.entries[name] = (ast.get_docstring(child), signature, None)
                self._visit(child, name + ".")
            elif isinstance(child, ast.FunctionDef) and not child.name.startswith("__"):
                name = prefix + child.name
                # A property's getter holds the text; its setter shares the name.
                if name in self.entries:
                    continue
                is_property = any(isinstance(d, ast.Name) and d.id == "property" for d in child.decorator_list)
                returns = shown(child.returns) if child.returns else None
                signature = None if is_property else self._signature(child)
                self.entries[name] = (ast.get_docstring(child), signature, returns)

    def _signature(self, function, skip_first=False):
        arguments = function.args
        if skip_first:
            arguments.args = arguments.args[1:]
        return f"({shown(arguments)})"


def shown(tree):
    """A stub's annotation (or argument list) as the reference shows it:
    private names lose their underscore (`stub-types` says what they are)."""
    for node in ast.walk(tree):
        if isinstance(node, ast.Name) and node.id.startswith("_"):
            node.id = node.id.lstrip("_")
    return ast.unparse(tree)


_CACHE = {}


def stub_for(module):
    top = module.split(".")[0]
    if top not in _CACHE:
        path = STUBS / f"{top}-stubs" / "__init__.pyi"
        _CACHE[top] = Stub(path) if path.exists() else None
    return _CACHE[top]


def _split(name):
    module, _, qualified = name.partition(".")
    return stub_for(module), qualified


ATTRIBUTES = ("attribute", "property")


def process_docstring(app, what, name, obj, options, lines):
    stub, qualified = _split(name)
    if stub is None or what == "module":
        return
    if qualified not in stub.entries or not stub.entries[qualified][0]:
        # A public name without a stub docstring is a gap in the stubs.
        LOGGER.warning(f"{name} has no docstring in the stubs", type="stub_docs")
        return
    text, _, returns = stub.entries[qualified]
    lines[:] = text.splitlines()
    if what in ATTRIBUTES and returns:
        lines += ["", f":type: {returns}"]


def before_napoleon(app, what, name, obj, options, lines):
    """Functions and classes: napoleon then reads their Google sections."""
    if what not in ATTRIBUTES:
        process_docstring(app, what, name, obj, options, lines)


def after_napoleon(app, what, name, obj, options, lines):
    """Attributes: plain text, which napoleon would read as "type: text"."""
    if what in ATTRIBUTES:
        process_docstring(app, what, name, obj, options, lines)


def process_signature(app, what, name, obj, options, signature, return_annotation):
    stub, qualified = _split(name)
    if stub is None or qualified not in stub.entries:
        return None
    _, stub_signature, returns = stub.entries[qualified]
    if what in ("function", "method", "class") and stub_signature is not None:
        return stub_signature, returns
    if what == "property":
        return signature, returns
    return None


class StubTypes(Directive):
    """`.. stub-types:: curvalo`: the private aliases of the module's stub,
    as a definition list of name, comment and definition."""

    required_arguments = 1

    def run(self):
        stub = stub_for(self.arguments[0])
        listing = nodes.definition_list()
        for name, definition, comment in stub.aliases:
            item = nodes.definition_list_item()
            item += nodes.term("", "", nodes.literal(text=name.lstrip("_")))
            body = nodes.paragraph(text=comment)
            if definition is not None:
                body += nodes.Text(" ")
                body += nodes.literal(text=shown(definition))
            item += nodes.definition("", body)
            listing += item
        return [listing]


def setup(app):
    # Around napoleon (priority 500), which reads the Google sections.
    app.connect("autodoc-process-docstring", before_napoleon, priority=100)
    app.connect("autodoc-process-docstring", after_napoleon, priority=900)
    app.connect("autodoc-process-signature", process_signature)
    app.add_directive("stub-types", StubTypes)
    return {"parallel_read_safe": True}
