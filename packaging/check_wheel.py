"""Checks what auditwheel does not: the extension in a wheel exports its init
function and nothing else, and carries its own C++ runtime (no libstdc++
among the libraries it needs), so that it neither needs a newer libstdc++
than the system has nor lends its own to other extensions.

    python packaging/check_wheel.py WHEEL...

Needs pyelftools (auditwheel brings it)."""

import io
import sys
import zipfile

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile

EXPORTED = {"PyInit_curvalo"}


def problems(wheel):
    found = []
    with zipfile.ZipFile(wheel) as archive:
        modules = [name for name in archive.namelist() if name.startswith("curvalo.") and name.endswith(".so")]
        if len(modules) != 1:
            return [f"expected one extension module, found {modules}"]
        elf = ELFFile(io.BytesIO(archive.read(modules[0])))
        symbols = elf.get_section_by_name(".dynsym")
        exported = {
            symbol.name
            for symbol in symbols.iter_symbols()
            if symbol.name and symbol["st_shndx"] != "SHN_UNDEF" and symbol["st_info"]["bind"] != "STB_LOCAL"
        }
        if exported != EXPORTED:
            extra = sorted(exported - EXPORTED)
            found.append(f"exports {len(extra)} symbols besides {sorted(EXPORTED)}: {extra[:10]}")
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
            print(f"{wheel}: exports only {sorted(EXPORTED)[0]}; the C++ runtime is linked in")
    sys.exit(status)


if __name__ == "__main__":
    main()
