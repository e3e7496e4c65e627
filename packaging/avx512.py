"""Runs the C++ tests, and the recorded results of our own arithmetic, on an
emulated Intel processor with AVX-512, so that the AVX-512 circle kernels
run, and are chosen, on any x86-64 machine.

    python packaging/avx512.py --tests build/cpp/curvalo_core_tests

Run it with the Python whose packages the recorded results need (the test
venv's: numpy, pytest and the installed curvalo). qemu does not emulate
AVX-512; Debian's Bochs does (its EVEX instructions), as a whole PC:

1. Debian's own kernel, from the package linux-image-amd64 depends on,
   is kept in build/avx512/vmlinuz.
2. An initramfs holds busybox (the shell that runs the steps), the C++
   tests and this Python, each with the shared libraries it loads, at the
   paths they have here, the packages the recorded results import, and
   the tests folder. It boots from an ISO image through ISOLINUX.
3. Bochs runs it as a Skylake-X; everything the guest prints goes to its
   serial port, build/avx512/serial.log. The guest reports each step's
   exit status and then powers off.

It fails unless the guest's processor reports avx512f, every C++ test
passes, the AVX-512 variants ran (none skipped) and were the ones chosen,
and the recorded results of our own arithmetic hold.

Bochs's processor models differ from real ones in ways the kernel checks,
so the kernel is told to leave out what Bochs describes wrongly (the
CLEARED features): memory protection keys, whose XSAVE area Bochs lists
without a size, and the compacted XSAVE forms, whose size it gives as the
standard one's. Nothing the kernels use depends on either."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import time
from importlib import metadata
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "build" / "avx512"
MODEL = "corei7_skylake_x"
CLEARED = "pku,ospke,xsavec,xsaves"
BOCHS_BIOS = Path("/usr/share/bochs/BIOS-bochs-latest")
VGA_BIOS = Path("/usr/share/vgabios/vgabios.bin")
ISOLINUX = [Path("/usr/lib/ISOLINUX/isolinux.bin"), Path("/usr/lib/syslinux/modules/bios/ldlinux.c32")]
BUSYBOX = Path("/bin/busybox")
# The guest's whole run; Bochs takes about ten minutes on a 2027 server.
TIMEOUT = 1800
# The distributions the recorded results import, and what they require.
PACKAGES = ["numpy", "pytest", "pytest-timeout", "curvalo"]
RECORDED = "tests/test_recorded_results.py::test_same_bits_as_recorded"


def run(cmd, **kwargs):
    print("+ " + " ".join(str(c) for c in cmd), flush=True)
    return subprocess.run([str(c) for c in cmd], check=True, **kwargs)


def kernel():
    """Debian's kernel image, unpacked from its package once."""
    image = OUT / "vmlinuz"
    if image.exists():
        return image

    def depends():
        listed = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True)
        return re.search(r"Depends: (linux-image-\S+)", listed.stdout)

    found = depends()
    if not found:
        # apt's lists may not have been fetched on this machine yet.
        run(["apt-get", "update", "-qq"])
        found = depends()
    if not found:
        sys.exit("apt-cache knows no kernel package that linux-image-amd64 depends on: run apt-get update")
    download = OUT / "kernel-deb"
    shutil.rmtree(download, ignore_errors=True)
    download.mkdir(parents=True)
    run(["apt-get", "download", found.group(1)], cwd=download)
    (deb,) = download.glob("*.deb")
    unpacked = download / "tree"
    unpacked.mkdir()
    tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
    run(["tar", "-x", "-C", unpacked, "--wildcards", "./boot/vmlinuz-*"], stdin=tar.stdout)
    if tar.wait():
        sys.exit(f"dpkg-deb could not read {deb}")
    (vmlinuz,) = (unpacked / "boot").glob("vmlinuz-*")
    shutil.move(vmlinuz, image)
    shutil.rmtree(download)
    return image


def libraries(program):
    """The shared libraries `program` loads, the dynamic loader included."""
    listed = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return [Path(p) for p in re.findall(r"(/\S+) \(0x", listed)]


def place(tree, path):
    """Copies `path` into `tree` at the path it has here."""
    target = tree / path.relative_to("/")
    target.parent.mkdir(parents=True, exist_ok=True)
    if path.is_dir():
        shutil.copytree(path, target, symlinks=True, dirs_exist_ok=True)
    else:
        shutil.copy2(path, target)


def distributions(names):
    """The installed distributions `names` name, with what they require
    (extras left out)."""
    seen, queue = {}, list(names)
    while queue:
        name = re.split(r"[ ;<>=!~\[(]", queue.pop(), maxsplit=1)[0]
        key = name.lower().replace("_", "-")
        if key in seen:
            continue
        try:
            dist = metadata.distribution(name)
        except metadata.PackageNotFoundError:
            continue  # a requirement of another platform or version
        seen[key] = dist
        queue += [r for r in dist.requires or [] if "extra ==" not in r]
    return list(seen.values())


def python_tree(tree):
    """This Python's interpreter, standard library and the packages the
    recorded results need; returns the guest's PYTHONPATH."""
    place(tree, Path(sys._base_executable).resolve())
    stdlib = Path(sysconfig.get_paths()["stdlib"])
    # Not the tests, the packages installed beside it, the GUI or the
    # static library for embedding.
    skipped = {"test", "site-packages", "idlelib", "tkinter", "turtledemo", "ensurepip", "lib2to3"}
    shutil.copytree(
        stdlib,
        tree / stdlib.relative_to("/"),
        symlinks=True,
        ignore=lambda d, names: [n for n in names if Path(d) == stdlib and (n in skipped or n.startswith("config-"))],
    )
    site = tree / "site"
    for dist in distributions(PACKAGES):
        for file in dist.files or []:
            source = Path(dist.locate_file(file)).resolve()
            if source.is_file():
                try:
                    relative = source.relative_to(Path(dist.locate_file("")).resolve())
                except ValueError:
                    continue  # a script in bin/
                (site / relative).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source, site / relative)
    return "/site"


def with_libraries(tree):
    """Adds to `tree` every shared library that a program or library in it
    loads, at the path it has here."""
    programs = [
        p
        for p in tree.rglob("*")
        if p.is_file() and not p.is_symlink() and (p.suffix == ".so" or os.access(p, os.X_OK))
    ]
    for program in programs:
        for lib in libraries(program):
            # One that the library's own folder gives (RPATH $ORIGIN) is in
            # the tree already.
            if not lib.is_relative_to(tree) and not (tree / lib.relative_to("/")).exists():
                place(tree, lib)


INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
export GTEST_COLOR=no PY_COLORS=0 OPENBLAS_NUM_THREADS=1 PYTHONPATH={pythonpath} PYTHONDONTWRITEBYTECODE=1 HOME=/tmp
# No tmpfs on /tmp: the tree may be there (a clone in /tmp), and the root
# is in memory and writable already.
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
step() {{ name=$1; shift; echo "avx512: start $name"; "$@"; echo "avx512: exit $name $?"; }}
echo "avx512: flags $(grep -m1 '^flags' /proc/cpuinfo)"
cd /tmp
step cpp {tests} --gtest_brief=1
step variants {tests} --gtest_filter='*KernelVariant*'
cd {root}
step recorded {python} -m pytest -q \\
  -p no:cacheprovider {recorded}
sync
# The serial port's last lines go out before the power does.
sleep 2
poweroff -f
"""


def initramfs(tests):
    """The guest's root, as a newc cpio archive (written here: the kernel
    reads it uncompressed)."""
    tree = OUT / "root"
    shutil.rmtree(tree, ignore_errors=True)
    for folder in ("bin", "proc", "sys", "dev", "tmp"):
        (tree / folder).mkdir(parents=True)
    shutil.copy2(BUSYBOX, tree / "bin" / "busybox")
    place(tree, tests)
    pythonpath = python_tree(tree)
    with_libraries(tree)
    for path in ("tests", "pyproject.toml"):
        place(tree, ROOT / path)
    init = tree / "init"
    init.write_text(
        INIT.format(
            tests=tests,
            root=ROOT,
            pythonpath=pythonpath,
            python=Path(sys._base_executable).resolve(),
            recorded=RECORDED,
        )
    )
    init.chmod(0o755)
    archive = OUT / "iso" / "initrd"
    archive.parent.mkdir(parents=True, exist_ok=True)
    with archive.open("wb") as out:
        write_cpio(tree, out)
    return archive


def write_cpio(tree, out):
    """The files under `tree` in the newc format the kernel unpacks."""

    inode = iter(range(1, 1 << 31))

    def entry(name, mode, data=b""):
        fields = [next(inode), mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        out.write(header + name + b"\0")
        out.write(b"\0" * (-(len(header) + len(name) + 1) % 4))
        out.write(data)
        out.write(b"\0" * (-len(data) % 4))

    for path in sorted(tree.rglob("*")):
        name = str(path.relative_to(tree)).encode()
        st = path.lstat()
        if path.is_symlink():
            entry(name, st.st_mode, os.readlink(path).encode())
        elif path.is_dir():
            entry(name, st.st_mode)
        else:
            entry(name, st.st_mode, path.read_bytes())
    entry(b"TRAILER!!!", 0)


def iso(vmlinuz):
    folder = OUT / "iso"
    boot = folder / "isolinux"
    boot.mkdir(parents=True, exist_ok=True)
    for file in ISOLINUX:
        shutil.copy(file, boot)
    shutil.copy(vmlinuz, folder / "vmlinuz")
    (boot / "isolinux.cfg").write_text(
        "DEFAULT linux\nPROMPT 0\nLABEL linux\n  KERNEL /vmlinuz\n"
        f"  APPEND initrd=/initrd console=ttyS0 quiet panic=-1 clearcpuid={CLEARED}\n"
    )
    image = OUT / "boot.iso"
    run(
        ["xorriso", "-as", "mkisofs", "-quiet", "-o", image, "-b", "isolinux/isolinux.bin", "-c", "isolinux/boot.cat"]
        + ["-no-emul-boot", "-boot-load-size", "4", "-boot-info-table", folder]
    )
    return image


def bochs(image):
    """Runs the guest to its power-off; returns what it printed."""
    serial = OUT / "serial.log"
    serial.unlink(missing_ok=True)
    config = OUT / "bochsrc"
    settings = [
        "megs: 2048",
        f"cpu: model={MODEL}, ips=400000000",
        f"romimage: file={BOCHS_BIOS}",
        f"vgaromimage: file={VGA_BIOS}",
        f"ata0-master: type=cdrom, path={image}, status=inserted",
        "boot: cdrom",
        # SDL's display with no window (SDL_VIDEODRIVER below): nobody
        # looks at the screen. (The terminal display can stop the run when
        # its terminal stalls, and the VNC one waits on a viewer.)
        "display_library: sdl2",
        f"com1: enabled=1, mode=file, dev={serial}",
        f"log: {OUT / 'bochs.log'}",
        # The guest's power-off ends Bochs, through a panic.
        "panic: action=fatal",
        "error: action=report",
        "info: action=ignore",
        # The guest's clock follows the instructions it ran, not the host's.
        "clock: sync=none",
    ]
    config.write_text("\n".join(settings) + "\n")
    # Debian's Bochs has its debugger built in: it starts at a prompt, told
    # here to go on.
    commands = OUT / "debugger"
    commands.write_text("c\nquit\n")
    started = time.monotonic()
    print(f"avx512: Bochs {MODEL} boots the guest and runs the tests (about ten minutes)", flush=True)
    with (OUT / "bochs.out").open("wb") as printed:
        proc = subprocess.Popen(
            ["bochs", "-q", "-f", config, "-rc", commands],
            stdin=subprocess.DEVNULL,
            stdout=printed,
            stderr=subprocess.STDOUT,
            cwd=OUT,
            env={**os.environ, "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"},
            start_new_session=True,
        )
    try:
        proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        print(f"avx512: the guest did not end within {TIMEOUT} s", flush=True)
    finally:
        # Bochs ignores SIGTERM; nothing of it outlives this run.
        proc.kill()
        proc.wait()
    print(f"avx512: Bochs ran {time.monotonic() - started:.0f} s", flush=True)
    return serial.read_text(errors="replace") if serial.exists() else ""


def verdict(output):
    """What failed, from the guest's output; [] when all holds."""
    failed = []
    flags = re.search(r"^avx512: flags (.*)$", output, re.M)
    if not flags or "avx512f" not in flags.group(1).split():
        failed.append("the guest's processor does not report avx512f")
    exits = dict(re.findall(r"^avx512: exit (\w+) (\d+)", output, re.M))
    for step in ("cpp", "variants", "recorded"):
        if exits.get(step) != "0":
            failed.append(f"{step}: " + (f"exit status {exits[step]}" if step in exits else "did not end"))
    variants = output.partition("avx512: start variants")[2].partition("avx512: exit variants")[0]
    ran = re.findall(r"^\[       OK \] (\S*avx512\S*)", variants, re.M)
    skipped = re.findall(r"^\[  SKIPPED \] (\S+)", variants, re.M)
    if not ran:
        failed.append("no AVX-512 variant test ran")
    if skipped:
        failed.append("skipped: " + ", ".join(skipped))
    if not re.search(r"^\[       OK \] KernelVariant\.TheChosenOneIsTheWidestThatRunsHere", variants, re.M):
        failed.append("the choice of the widest variant was not shown")
    return failed, ran


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tests", type=Path, required=True, help="the C++ test program")
    args = parser.parse_args()
    started = time.monotonic()
    OUT.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(OUT / "iso", ignore_errors=True)
    initramfs(args.tests.resolve())
    output = bochs(iso(kernel()))
    shutil.rmtree(OUT / "root", ignore_errors=True)
    shutil.rmtree(OUT / "iso", ignore_errors=True)
    (OUT / "boot.iso").unlink(missing_ok=True)
    failed, ran = verdict(output)
    summary = re.findall(r"^(\[  PASSED  \].*|\d+ passed.*|\d+ failed.*)$", output, re.M)
    for line in summary:
        print(f"avx512: guest: {line}")
    print(f"avx512: AVX-512 variant tests run: {len(ran)}")
    if failed:
        print(output[-20000:])
    took = time.monotonic() - started
    print(f"avx512: {'failed: ' + '; '.join(failed) if failed else 'passed'}, {took:.0f} s in all")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
