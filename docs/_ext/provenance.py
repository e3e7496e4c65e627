"""Where and when a gallery example ran: every figure of the site is drawn at
build time, and says so under itself."""

import datetime
import os
import platform
from importlib.metadata import version


def processor():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def machine():
    """'AMD EPYC 7B13, 15 cores, Linux x86_64, CPython 3.11.7, curvalo 0.1.0'"""
    return (
        f"{processor()}, {os.cpu_count()} cores, {platform.system()} {platform.machine()}, "
        f"{platform.python_implementation()} {platform.python_version()}, curvalo {version('curvalo')}"
    )


def stamp():
    today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return f"ran on {machine()}, {today}"


def sign(fig):
    """Writes the stamp under the figure (as its x label, so that the layout
    makes room for it) and prints it, for the page's text."""
    text = stamp()
    fig.supxlabel(text, fontsize=7, color="0.35")
    print(text)
