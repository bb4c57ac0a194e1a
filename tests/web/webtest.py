"""Shared by the web tests: the site served on 127.0.0.1, Debian's Chromium
headless through chromedriver, and downloads into a folder of the test's.

The site is the folder in $QUORVANE_WEB_SITE (the build's site directory)."""
import functools
import http.server
import os
import pathlib
import shutil
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

SITE = pathlib.Path(os.environ.get("QUORVANE_WEB_SITE", "site")).resolve()


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm",
                      ".webmanifest": "application/manifest+json"}

    def log_message(self, *args):
        pass


class Server:
    """The site on 127.0.0.1 at a free port, in a thread, until stop()."""

    def __init__(self, root=SITE):
        handler = functools.partial(_Handler, directory=str(root))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None


def start_browser(download_dir, profile_dir):
    """Headless Chromium with a fresh profile; saves go to download_dir."""
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=800,600", "--user-data-dir=" + profile_dir):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
    })
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or
                                              "/usr/bin/chromedriver"), options=options)
    # Headless Chromium asks before it saves; this lets every download through.
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": download_dir})
    return driver


class PageTest(unittest.TestCase):
    """A browser and a served site for each test, both gone after it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorvane-web-")
        self.downloads = os.path.join(self.work, "downloads")
        os.mkdir(self.downloads)
        self.server = Server()
        self.driver = start_browser(self.downloads, os.path.join(self.work, "profile"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(self.server.stop)
        self.addCleanup(self.driver.quit)

    def open_page(self, page="index.html", base=None):
        self.driver.get((base or self.server.url) + page)
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")

    def wait_for(self, script, timeout=20):
        """Waits until the JavaScript expression is true."""
        deadline = time.monotonic() + timeout
        while not self.driver.execute_script("return !!(" + script + ")"):
            if time.monotonic() > deadline:
                self.fail("timed out waiting for: " + script)
            time.sleep(0.02)

    def download(self, name, timeout=20):
        """The bytes of a finished download."""
        path = pathlib.Path(self.downloads, name)
        deadline = time.monotonic() + timeout
        while not path.exists() or any(p.suffix == ".crdownload"
                                       for p in path.parent.iterdir()):
            if time.monotonic() > deadline:
                self.fail("no download %s (have %s)" % (name, os.listdir(self.downloads)))
            time.sleep(0.05)
        return path.read_bytes()

    def canvas_pixels(self, x, y, width, height):
        """RGBA bytes of a block of the canvas, as the page shows it."""
        data = self.driver.execute_script(
            "var c = document.getElementById('canvas').getContext('2d');"
            "return Array.from(c.getImageData(arguments[0], arguments[1], arguments[2],"
            " arguments[3]).data);", x, y, width, height)
        return bytes(data)
