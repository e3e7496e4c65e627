"""The built site (`make docs`) in headless Chromium: every page reachable
from the front page is opened, every image on it must have loaded, and every
link within the site must lead to a page that exists and, with a fragment, to
an element of that id on it; each gallery example says where and when it
ran. Screenshots of the front page, an API page and a
gallery page go to build/docs-test/ for a reader to look at.

`make docs-test` runs this; Chromium is Debian's `chromium` package, driven
over the DevTools protocol on a pipe, so nothing beyond the standard library
is needed. Not part of `make test`: a machine without the package fails here,
by name, and nowhere else."""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from urllib.parse import unquote, urldefrag, urlparse

import pytest

ROOT = Path(__file__).resolve().parents[2]
SITE = ROOT / "build" / "docs"
SHOTS = ROOT / "build" / "docs-test"
SCREENSHOTS = {
    "front.png": "index.html",
    "api.png": "api/curvalo.html",
    "gallery.png": "generated/gallery/plot_coins.html",
}

# After the load event: lazy images are made eager and awaited, then the
# page reports its images, its links and the ids a fragment may name.
INSPECT = """
(async () => {
  const images = [...document.images];
  images.forEach(i => { i.loading = "eager"; });
  await Promise.all(images.map(i => i.complete ? null : new Promise(r => { i.onload = i.onerror = r; })));
  return JSON.stringify({
    images: images.map(i => ({src: i.currentSrc || i.src, ok: i.complete && i.naturalWidth > 0})),
    links: [...document.querySelectorAll("a[href]")].map(a => a.href),
    ids: [...document.querySelectorAll("[id]")].map(e => e.id),
    signed: document.body.innerText.includes("ran on "),
  });
})()
"""


class Browser:
    """Headless Chromium over --remote-debugging-pipe: commands on fd 3,
    answers and events on fd 4, each a JSON text ended by a NUL byte."""

    def __init__(self, executable):
        self.profile = tempfile.mkdtemp(prefix="curvalo-docs-test-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        # fds 3 and 4 in the child, as the pipe protocol expects: moved
        # above 4 first, so that neither end overwrites the other.
        def plumb():
            reading, writing = (fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser_r, from_browser_w))
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen(
            [executable, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars"]
            + ["--remote-debugging-pipe", f"--user-data-dir={self.profile}", "about:blank"],
            preexec_fn=plumb,
            pass_fds=(3, 4),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable", session=True)
        self.call(
            "Emulation.setDeviceMetricsOverride",
            session=True,
            width=1280,
            height=960,
            deviceScaleFactor=1,
            mobile=False,
        )

    def _read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method, session=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer["result"]
            self.events.append(answer)

    def wait_for(self, event):
        while True:
            for k, seen in enumerate(self.events):
                if seen.get("method") == event:
                    del self.events[: k + 1]
                    return seen
            self.events.append(self._read())

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", session=True, url=url)
        self.wait_for("Page.loadEventFired")
        result = self.call("Runtime.evaluate", session=True, expression=INSPECT, awaitPromise=True)
        return json.loads(result["result"]["value"])

    def screenshot(self, path, height=4000):
        """The page from its top, down to `height` pixels or its end."""
        content = self.call("Page.getLayoutMetrics", session=True)["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": 1280, "height": min(content["height"], height), "scale": 1}
        data = self.call("Page.captureScreenshot", session=True, format="png", clip=clip, captureBeyondViewport=True)
        path.write_bytes(base64.b64decode(data["data"]))

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def inside_site(url):
    """The file of the site a URL names, or None for one outside it."""
    parsed = urlparse(url)
    if parsed.scheme != "file":
        return None
    path = Path(unquote(parsed.path))
    return path if path.is_relative_to(SITE) else None


@pytest.fixture(scope="module")
def crawl():
    """{page path: what INSPECT reported}, for every page built and every
    page a link within the site leads to; screenshots on the way."""
    if not (SITE / "index.html").exists():
        pytest.fail("no site in build/docs: run `make docs` first")
    executable = shutil.which("chromium")
    if executable is None:
        pytest.fail("Chromium is not installed (Debian's package `chromium`; `make docs-test` installs it)")
    SHOTS.mkdir(parents=True, exist_ok=True)
    shots = {SITE / page: SHOTS / name for name, page in SCREENSHOTS.items()}
    browser = Browser(executable)
    pages, queue = {}, [p for p in SITE.rglob("*.html") if "_static" not in p.parts]
    try:
        while queue:
            page = queue.pop()
            if page in pages or page.suffix != ".html" or not page.exists():
                continue
            pages[page] = browser.open(page.as_uri())
            if page in shots:
                browser.screenshot(shots[page])
            for link in pages[page]["links"]:
                target = inside_site(urldefrag(link).url)
                if target is not None:
                    queue.append(target)
    finally:
        browser.close()
    return pages


def test_the_screenshots_are_taken(crawl):
    for name in SCREENSHOTS:
        png = (SHOTS / name).read_bytes()
        assert png.startswith(b"\x89PNG") and len(png) > 10_000, name


def test_every_page_is_reached_from_the_front_page(crawl):
    reached, queue = set(), [SITE / "index.html"]
    while queue:
        page = queue.pop()
        if page in reached or page not in crawl:
            continue
        reached.add(page)
        queue += [inside_site(urldefrag(link).url) for link in crawl[page]["links"]]
    # The index of names and the search page are reached through the search box.
    missed = {str(p.relative_to(SITE)) for p in set(crawl) - reached} - {"genindex.html", "search.html"}
    assert not missed


def test_every_gallery_figure_says_where_and_when_it_ran(crawl):
    examples = [page for page in crawl if page.parent == SITE / "generated" / "gallery" and page.stem != "index"]
    assert len(examples) >= 4
    assert not [str(page.relative_to(SITE)) for page in examples if not crawl[page]["signed"]]


def test_every_image_loads(crawl):
    images = [(str(page.relative_to(SITE)), image) for page, seen in crawl.items() for image in seen["images"]]
    assert not [(page, image["src"]) for page, image in images if not image["ok"]]
    # The gallery's figures and thumbnails at least.
    assert len(images) >= 8, images


def test_every_internal_link_resolves(crawl):
    broken = []
    for page, seen in crawl.items():
        for link in seen["links"]:
            url, fragment = urldefrag(link)
            target = inside_site(url)
            if target is None:
                continue
            if target.is_dir():
                target = target / "index.html"
            if not target.exists():
                broken.append((str(page.relative_to(SITE)), link, "no such file"))
            elif fragment and target.suffix == ".html" and target in crawl:
                if unquote(fragment) not in crawl[target]["ids"]:
                    broken.append((str(page.relative_to(SITE)), link, "no such id"))
    assert not broken
