"""A Debian sid system in build/debian-sid/root, for the CPython versions
this machine lacks: sid carries the newest ones as packages (pythonX.Y with
its -dev and -venv), and a compiler.

    python packaging/debian_root.py --remove    # undoes its mounts, deletes it

Made once with debootstrap (minbase, from the Debian mirror this machine's
apt uses), then kept: each interpreter is installed into it when first
needed. Commands run in it with chroot, under `env -i` with a short
environment of their own, and reach PyPI and Debian as this machine does:
its resolv.conf, its extra CA certificates, its apt proxy and its pip index
and proxy settings are passed on. /proc, /sys, /dev, /dev/pts and a tmpfs
/dev/shm are mounted for each command and undone after it; nothing is
deleted while anything is mounted under the root."""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HOME = ROOT / "build" / "debian-sid"
SYSROOT = HOME / "root"
SUITE = "sid"
# What every build needs; each interpreter comes on demand.
BASE_PACKAGES = ["ca-certificates", "g++"]
SUDO = [] if os.geteuid() == 0 else ["sudo"]
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# pip's settings that say where packages come from and how to reach them;
# paths and file: URLs name this machine's disk and stay out.
PIP_SETTINGS = ["index-url", "extra-index-url", "trusted-host", "proxy", "timeout", "default-timeout", "retries"]
PROXY_VARIABLES = ["http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"]


def log(text):
    print(f"debian-sid: {text}", flush=True)


def sudo(cmd, quiet=False, **kwargs):
    cmd = [str(c) for c in cmd]
    if not quiet:
        print("+ " + " ".join(cmd), flush=True)
    return subprocess.run(SUDO + cmd, check=True, **kwargs)


def debian_mirror(suite=None):
    """The first Debian mirror (not the security one) this machine's apt uses;
    with `suite`, of its one-line entries only those for that suite."""
    suite_pattern = re.escape(suite) if suite else r"\S+"
    sources = [Path("/etc/apt/sources.list"), *sorted(Path("/etc/apt/sources.list.d").glob("*"))]
    for source in sources:
        if not source.is_file() or source.suffix not in (".list", ".sources", ""):
            continue
        for line in source.read_text().splitlines():
            deb822 = re.match(r"URIs:\s*(\S+)", line)
            one_line = re.match(r"deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+" + suite_pattern + r"\s", line)
            found = deb822 or one_line
            if found and "debian" in found.group(1) and "security" not in found.group(1):
                return found.group(1)
    return None


def apt_proxy_settings():
    """This machine's apt proxy lines (Acquire::http::Proxy and the like)."""
    if not shutil.which("apt-config"):
        return ""
    dump = subprocess.run(["apt-config", "dump"], capture_output=True, text=True).stdout
    return "".join(line + "\n" for line in dump.splitlines() if re.match(r"Acquire::\w+::Proxy", line))


def pip_settings():
    """This machine's effective pip settings of PIP_SETTINGS, from its
    configuration files and PIP_* variables, as pip.conf text; http(s)
    URLs only."""
    done = subprocess.run(
        [sys.executable, "-m", "pip", "config", "list"], capture_output=True, text=True, env=dict(os.environ)
    )
    values = {}
    for line in done.stdout.splitlines():
        found = re.match(r"[^.]*\.([\w-]+)='(.*)'$", line)
        if found and found.group(1) in PIP_SETTINGS:
            values[found.group(1)] = found.group(2)  # later lines (the environment) win
    kept = {}
    for key, value in values.items():
        if key.endswith("url"):
            value = " ".join(url for url in value.split() if url.startswith(("http://", "https://")))
        if value:
            kept[key] = value
    return "[global]\n" + "".join(f"{key} = {value}\n" for key, value in kept.items())


def mounts_under(path):
    """Mount points at or below `path`, deepest first."""
    points = []
    for line in Path("/proc/self/mountinfo").read_text().splitlines():
        point = line.split()[4].replace("\\040", " ")
        if point == str(path) or point.startswith(f"{path}/"):
            points.append(point)
    return sorted(points, key=len, reverse=True)


def unmount_all():
    for point in mounts_under(SYSROOT):
        # A process of the command just ended may still be closing its files.
        for _ in range(40):
            if subprocess.run(SUDO + ["umount", point], stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.25)
    left = mounts_under(SYSROOT)
    if left:
        sys.exit(f"debian-sid: still mounted, nothing deleted: {left}")


class Mounted:
    """The kernel's file systems mounted in the root for the time of a `with`."""

    def __enter__(self):
        unmount_all()  # any left by a run that was killed
        try:
            mount = ["mount", "-t", "proc", "proc", SYSROOT / "proc"]
            sudo(mount, quiet=True)
            sudo(["mount", "--bind", "/sys", SYSROOT / "sys"], quiet=True)
            sudo(["mount", "--bind", "/dev", SYSROOT / "dev"], quiet=True)
            sudo(["mount", "--bind", "/dev/pts", SYSROOT / "dev" / "pts"], quiet=True)
            # Nothing mounted below the root's /dev reaches this machine's.
            sudo(["mount", "--make-rslave", SYSROOT / "dev"], quiet=True)
            shm = ["mount", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "shm", SYSROOT / "dev" / "shm"]
            sudo(shm, quiet=True)
        except BaseException:
            unmount_all()
            raise
        return self

    def __exit__(self, *exc):
        unmount_all()
        return False


def environment(extra=None):
    """The environment commands get in the root: a fresh one, with this
    machine's proxy variables."""
    env = {"PATH": PATH, "HOME": "/root", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
    env.update({name: os.environ[name] for name in PROXY_VARIABLES if name in os.environ})
    env.update(extra or {})
    return env


def run(cmd, cwd="/", env=None, check=True, **kwargs):
    """Runs `cmd` in the root, in `cwd` (a path inside it). It runs in a
    process namespace of its own, with a /proc of that namespace, so that
    no process it started outlives it and keeps a mount busy. The shell
    stays the namespace's first process, which ignores the signals it has
    no handler for: the command does not."""
    variables = [f"{k}={v}" for k, v in environment(env).items()]
    script = f"cd {shlex.quote(str(cwd))} && " + " ".join(shlex.quote(str(c)) for c in cmd) + "; exit $?"
    print(f"+ [sid] {' '.join(str(c) for c in cmd)}", flush=True)
    namespace = ["unshare", "--pid", "--fork", "--kill-child", f"--mount-proc={SYSROOT / 'proc'}"]
    with Mounted():
        return subprocess.run(
            SUDO + namespace + ["chroot", str(SYSROOT), "/usr/bin/env", "-i", *variables, "/bin/sh", "-c", script],
            check=check,
            **kwargs,
        )


def inside(path):
    """The path in the root of `path`, a host path under SYSROOT."""
    return Path("/") / Path(path).relative_to(SYSROOT)


def outside(path):
    """The host path of `path`, a path inside the root."""
    return SYSROOT / Path(path).relative_to("/")


def configure():
    """The host's network settings, copied in: refreshed on every use."""
    etc = SYSROOT / "etc"
    sudo(["cp", "-L", "/etc/resolv.conf", etc / "resolv.conf"])
    certificates = Path("/usr/local/share/ca-certificates")
    if certificates.is_dir() and any(certificates.iterdir()):
        sudo(["cp", "-r", "-L", f"{certificates}/.", SYSROOT / "usr" / "local" / "share" / "ca-certificates"])
    write(etc / "apt" / "apt.conf.d" / "80host-proxy", apt_proxy_settings())
    write(etc / "pip.conf", pip_settings())


def write(path, text):
    subprocess.run(SUDO + ["tee", str(path)], input=text, text=True, check=True, stdout=subprocess.DEVNULL)


def create():
    """Makes the root unless it is there; returns None, or why it cannot be made."""
    if (HOME / ".ready").exists():
        configure()
        return None
    if not shutil.which("debootstrap"):
        return "debootstrap is not installed"
    mirror = debian_mirror()
    if mirror is None:
        return "no Debian mirror found in /etc/apt"
    remove()
    HOME.mkdir(parents=True, exist_ok=True)
    log(f"making a {SUITE} system in {SYSROOT}")
    started = time.monotonic()
    done = subprocess.run(
        SUDO + ["debootstrap", "--variant=minbase", f"--include={','.join(BASE_PACKAGES)}", SUITE, str(SYSROOT), mirror]
    )
    if done.returncode != 0:
        unmount_all()
        return f"debootstrap failed (exit {done.returncode})"
    configure()
    run(["update-ca-certificates"], stdout=subprocess.DEVNULL)
    (HOME / ".ready").touch()
    log(f"made in {time.monotonic() - started:.0f} s")
    return None


def install_python(version):
    """pythonX.Y with its headers and venv in the root; returns its path
    there, or None when sid does not have it."""
    exe = Path(f"/usr/bin/python{version}")
    stamp = HOME / f".python{version}"
    if stamp.exists() and outside(exe).exists():
        return exe
    started = time.monotonic()
    # The mirror may serve a Release file past its Valid-Until date.
    run(["apt-get", "-q", "-o", "Acquire::Check-Valid-Until=false", "update"], stdout=subprocess.DEVNULL)
    packages = [f"python{version}-dev", f"python{version}-venv"]
    done = run(["apt-get", "install", "-y", "-q", "--no-install-recommends", *packages], check=False)
    if done.returncode != 0:
        log(f"no {' '.join(packages)} in {SUITE}")
        return None
    stamp.touch()
    log(f"python{version} installed in {time.monotonic() - started:.0f} s")
    return exe


# Free-threaded CPython: no Debian package has one, so it is compiled from
# the upstream sources in Debian's source package (the .orig tarball, without
# Debian's patches, which lay the interpreter out for /usr) of the suite
# named, configured with --disable-gil, installed under /opt and kept.
FREE_THREADED_SOURCES = {"3.13": "trixie"}
FREE_THREADED_BUILD_DEPENDS = [
    "dpkg-dev",
    "make",
    "pkg-config",
    "xz-utils",
    "libssl-dev",
    "zlib1g-dev",
    "libffi-dev",
    "libbz2-dev",
    "liblzma-dev",
    "libsqlite3-dev",
    "libmpdec-dev",
]


def build_free_threaded(version):
    """CPython X.Y built with --disable-gil in the root; returns the path of
    pythonX.Yt there, or None with the reason logged."""
    prefix = Path(f"/opt/python{version}t")
    exe = prefix / "bin" / f"python{version}t"
    stamp = HOME / f".python{version}t"
    if stamp.exists() and outside(exe).exists():
        return exe
    suite = FREE_THREADED_SOURCES.get(version)
    mirror = debian_mirror()
    if suite is None or mirror is None:
        log(f"no source package known for a free-threaded {version}")
        return None
    started = time.monotonic()
    write(SYSROOT / "etc" / "apt" / "sources.list.d" / "free-threaded-sources.list", f"deb-src {mirror} {suite} main\n")
    run(["apt-get", "-q", "-o", "Acquire::Check-Valid-Until=false", "update"], stdout=subprocess.DEVNULL)
    run(["apt-get", "install", "-y", "-q", "--no-install-recommends", *FREE_THREADED_BUILD_DEPENDS])
    work = f"/build/python{version}t"
    jobs = len(os.sched_getaffinity(0))
    script = (
        f"rm -rf {work} && mkdir -p {work} && cd {work}"
        f" && apt-get source -q --download-only python{version}/{suite}"
        f" && tar -xf python{version}_*.orig.tar.xz && cd Python-{version}.*/"
        f" && ./configure -q --disable-gil --prefix={prefix} --with-ensurepip=install --with-system-libmpdec"
        f" && make -s -j{jobs} && make -s install > /dev/null"
    )
    done = run(["sh", "-c", script], check=False)
    if done.returncode != 0 or not outside(exe).exists():
        log(f"building a free-threaded python{version} failed (exit {done.returncode})")
        return None
    run(["rm", "-rf", work])
    stamp.touch()
    log(f"free-threaded python{version}t built in {time.monotonic() - started:.0f} s")
    return exe


def find_interpreter(version):
    """CPython X.Y in the root (X.Yt: free-threaded), made and installed as
    needed: its path in the root, or (None, the reason) when it cannot be
    had."""
    problem = create()
    if problem:
        return None, problem
    if version.endswith("t"):
        exe = build_free_threaded(version[:-1])
        return (exe, None) if exe else (None, f"no free-threaded python{version} could be built")
    exe = install_python(version)
    return (exe, None) if exe else (None, f"Debian {SUITE} has no python{version}")


def remove():
    """Undoes every mount under the root, then deletes it."""
    unmount_all()
    if HOME.exists():
        sudo(["rm", "-rf", "--one-file-system", HOME])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--remove", action="store_true", help="undo its mounts, then delete it")
    args = parser.parse_args()
    if args.remove:
        remove()


if __name__ == "__main__":
    main()
