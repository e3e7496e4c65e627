"""Checks what auditwheel does not: each extension in a wheel (curvalo and
curvalo_fit._core) exports its init function and nothing else, and carries its own C++ runtime (no libstdc++
among the libraries it needs), so that it neither needs a newer libstdc++
than the system has nor lends its own to other extensions.

    python packaging/check_wheel.py WHEEL...

Needs pyelftools (auditwheel brings it)."""

import io
import sys
import zipfile

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile

# The extensions, by the start of their file name in the wheel, and the one
# symbol each exports.
EXTENSIONS = {"curvalo.": "PyInit_curvalo", "curvalo_fit/_core.": "PyInit__core"}


def problems(wheel):
    found = []
    with zipfile.ZipFile(wheel) as archive:
        for prefix, init in EXTENSIONS.items():
            modules = [name for name in archive.namelist() if name.startswith(prefix) and name.endswith(".so")]
            if len(modules) != 1:
                found.append(f"expected one extension module {prefix}*.so, found {modules}")
            else:
                found += [f"{modules[0]}: {p}" for p in module_problems(archive.read(modules[0]), init)]
    return found


def module_problems(image, init):
    """What is wrong with one extension whose ELF image is `image`."""
    found = []
    elf = ELFFile(io.BytesIO(image))
    symbols = elf.get_section_by_name(".dynsym")
    exported = {
        symbol.name
        for symbol in symbols.iter_symbols()
        if symbol.name and symbol["st_shndx"] != "SHN_UNDEF" and symbol["st_info"]["bind"] != "STB_LOCAL"
    }
    if exported != {init}:
        extra = sorted(exported - {init})
        found.append(f"exports {len(extra)} symbols besides {init}: {extra[:10]}")
    needed = [
        tag.needed
        for section in elf.iter_sections()
        if isinstance(section, DynamicSection)
        for tag in section.iter_tags()
        if tag.entry.d_tag == "DT_NEEDED"
    ]
    if any(name.startswith("libstdc++") for name in needed):
        found.append(f"needs the shared C++ runtime: {needed}")
    return found


def main():
    status = 0
    for wheel in sys.argv[1:]:
        found = problems(wheel)
        for problem in found:
            print(f"{wheel}: {problem}")
        if found:
            status = 1
        else:
            inits = ", ".join(EXTENSIONS.values())
            print(f"{wheel}: each extension exports only its init function ({inits}); the C++ runtime is linked in")
    sys.exit(status)


if __name__ == "__main__":
    main()
