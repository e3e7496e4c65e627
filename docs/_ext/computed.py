"""Figures the build works out itself, from files and scripts of the
repository, so that no page types one in: the facts of pyproject.toml and
the counts of the recorded cases as MyST substitutions
(`{{ python_versions }}`), the `{recorded-kernels}` table of how far each
OpenBLAS kernel's recorded bits are from the reference, and
`{script-output}`, what a script of the repository prints when the page is
built. Each says what it was computed from or printed by, where and when."""

import json
import math
import subprocess
import sys
from collections import Counter
from pathlib import Path

from docutils import nodes
from docutils.parsers.rst import directives
from docutils.statemachine import StringList
from provenance import stamp
from sphinx.util.docutils import SphinxDirective

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
sys.path.insert(0, str(ROOT / "packaging"))
sys.path.insert(0, str(DATA))

# The scripts that write each machine's kernel records.
RECORDED_BY = {
    "x86_64": "python tests/data/recorded_cases.py --kernels",
    "aarch64": "python packaging/aarch64.py --record",
}
NAMES = {"taubin_svd": "`taubin_svd`", "check_ellipsoid_intersection": "the overlap test"}


def _recorded():
    """{case id: {"case", "result", "stderr"}} of the reference records."""
    return json.loads((DATA / "recorded_results.json").read_text(encoding="utf-8"))


def _last_change(path):
    """The date of the commit that last wrote `path`, or None outside a clone."""
    try:
        out = subprocess.run(
            ["git", "log", "-1", "--format=%cs", "--", str(path)],
            cwd=ROOT,
            capture_output=True,
            text=True,
            check=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None
    return out or None


def substitutions():
    """The values the pages write as `{{ name }}`."""
    import facts

    import compare_recorded

    versions = facts.versions()
    functions = Counter(entry["case"]["function"] for entry in _recorded().values())
    openblas = json.loads((DATA / "recorded_with.json").read_text(encoding="utf-8"))["scipy-openblas32"]
    return {
        "python_versions": f"{versions[0]} to {versions[-1]}",
        "python_first": versions[0],
        "python_last": versions[-1],
        "exact_cases": str(functions["fit_geometrical"] + functions["fit_lsq"]),
        "lapack_cases": str(functions["taubin_svd"] + functions["check_ellipsoid_intersection"]),
        "recorded_openblas": openblas,
        "plain_ulps": str(compare_recorded.PLAIN_ULPS),
    }


def _relative(expected, got):
    """The largest relative difference of two results, over their finite pairs."""
    import compare_recorded

    worst = 0.0
    for x, y in zip(compare_recorded.as_floats(expected["result"]), compare_recorded.as_floats(got["result"])):
        if math.isfinite(x) and math.isfinite(y) and x != y:
            worst = max(worst, abs(x - y) / max(abs(x), abs(y)))
    return worst


def kernel_rows(machine):
    """One row per set of kernels with the same bits: how many LAPACK cases
    differ from the reference, and the largest move on plain inputs."""
    import compare_recorded
    import recorded_cases

    recorded = _recorded()
    reference = {i: {k: v for k, v in e.items() if k != "case"} for i, e in recorded.items()}
    raw = json.loads(recorded_cases.KERNEL_RECORDS.read_text(encoding="utf-8")).get(machine, {})
    records = recorded_cases.kernel_records().get(machine, {})
    order = [k for k in recorded_cases.KERNELS.get(machine, {}) if k in records]
    groups = {}
    for kernel in order:
        head = raw[kernel].get("same_as", kernel)
        groups.setdefault(head, []).append(kernel)
    rows = []
    for head, kernels in groups.items():
        differs = records[head]["differs"]
        cells = []
        for function in recorded_cases.LAPACK:
            moved, degenerate, ulps, relative = 0, 0, 0, 0.0
            for case_id, got in differs.items():
                case = recorded[case_id]["case"]
                if case["function"] != function:
                    continue
                moved += 1
                verdict, distance = compare_recorded.judge(case, reference[case_id], got)
                if verdict == "rounding":
                    ulps = max(ulps, distance)
                    relative = max(relative, _relative(reference[case_id], got))
                elif verdict in ("singular", "moved"):
                    degenerate += 1
            plain = f"{ulps} ulps (relative {relative:.1e})" if ulps else "the same bits"
            cells.append(f"{moved} | {plain} | {degenerate}")
        runs = ", ".join(f"{k} ({records[k]['corename']})" for k in kernels)
        rows.append(f"| {runs} | " + " | ".join(cells) + " |")
    return rows


class RecordedKernels(SphinxDirective):
    """```{recorded-kernels} x86_64``` : the table of that machine's kernels."""

    required_arguments = 1

    def run(self):
        machine = self.arguments[0]
        import recorded_cases

        self.env.note_dependency(str(recorded_cases.KERNEL_RECORDS))
        self.env.note_dependency(str(DATA / "recorded_results.json"))
        columns = []
        for function in recorded_cases.LAPACK:
            name = NAMES[function]
            columns += [f"{name}: cases that differ", "largest move on plain inputs", "degenerate cases moved"]
        rows = kernel_rows(machine)
        if not rows:
            raise self.error(f"no kernel records for {machine} in {recorded_cases.KERNEL_RECORDS.name}")
        values = substitutions()
        changed = _last_change(recorded_cases.KERNEL_RECORDS)
        text = [
            f"| kernels pinned (the kernel OpenBLAS runs) | {' | '.join(columns)} |",
            "|---" * (1 + len(columns)) + "|",
            *rows,
            "",
            f"Against the reference records ({recorded_cases.REFERENCE_KERNEL} on "
            f"{recorded_cases.REFERENCE_MACHINE}), of {values['lapack_cases']} LAPACK cases. Computed "
            f"when this page was built ({stamp()}) by `docs/_ext/computed.py` from `tests/data/kernel_records.json`, "
            f"the bits that `{RECORDED_BY.get(machine, 'python tests/data/recorded_cases.py --kernels')}` "
            f"recorded on {machine} with scipy-openblas32 {values['recorded_openblas']}"
            + (f" (last recorded {changed})" if changed else "")
            + ".",
        ]
        container = nodes.container()
        self.state.nested_parse(StringList(text), self.content_offset, container)
        return container.children


class ScriptOutput(SphinxDirective):
    """```{script-output} examples/accuracy.py``` : the script's standard
    output, run with this interpreter from the repository's root, as a
    literal block. `:section: TITLE` keeps only the table that the line
    starting with TITLE heads (that line, the header and rule under it, up to
    a blank line); `:rows: A B` keeps only its rows whose first word is one
    of those."""

    required_arguments = 1
    optional_arguments = 20
    option_spec = {"section": directives.unchanged_required, "rows": directives.unchanged_required}

    def run(self):
        script, *arguments = self.arguments
        path = ROOT / script
        if not path.is_file():
            raise self.error(f"no script {script} in the repository")
        self.env.note_dependency(str(path))
        done = subprocess.run(
            [sys.executable, str(path), *arguments],
            cwd=ROOT,
            capture_output=True,
            text=True,
            stdin=subprocess.DEVNULL,
            timeout=600,
        )
        if done.returncode != 0:
            raise self.error(f"{script} failed ({done.returncode}):\n{done.stderr}")
        lines = done.stdout.rstrip("\n").splitlines()
        if "section" in self.options:
            title = self.options["section"]
            start = next((i for i, line in enumerate(lines) if line.startswith(title)), None)
            if start is None:
                raise self.error(f"{script} printed no line that starts with {title!r}")
            end = next((i for i in range(start + 1, len(lines)) if not lines[i].strip()), len(lines))
            lines = lines[start:end]
            if "rows" in self.options:
                keep = set(self.options["rows"].split())
                lines = lines[:3] + [line for line in lines[3:] if line.split()[0] in keep]
        command = " ".join(["python", script, *arguments])
        caption = nodes.paragraph()
        caption += nodes.Text("One table of what " if "section" in self.options else "Printed by ")
        caption += nodes.literal(text=command)
        printed = " prints, printed" if "section" in self.options else ""
        caption += nodes.Text(f"{printed} when this page was built ({stamp()}).")
        block = nodes.literal_block("\n".join(lines), "\n".join(lines))
        block["language"] = "text"
        return [block, caption]


def setup(app):
    app.add_directive("recorded-kernels", RecordedKernels)
    app.add_directive("script-output", ScriptOutput)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
