#!/usr/bin/env python3
"""The converter page in headless Chromium against the Linux quorvane-convert.

usage: convert_page_test.py SITE_DIR LINUX_CONVERT

Pictures are picked through the page's file input, converted by its worker,
and every download (each file's, and the .zip of several) is compared byte
for byte with what the Linux program writes for the same input and options.
The previews are checked against the Linux program's own renders of the
page's .53c output.
"""

import base64
import functools
import http.server
import io
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

from PIL import Image, ImageDraw, PngImagePlugin
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

SITE, LINUX = sys.argv[1], sys.argv[2]
TIMEOUT = 120


def make_inputs(folder):
    """A few small images: a gradient PNG with alpha at an odd size, a photo-like
    JPEG, a progressive JPEG in portrait, a palette PNG, a PNG whose gAMA chunk
    says it is linear (converted through LittleCMS), a 16-bit grey PNG, a lossy
    WebP and a GIF."""
    paths = {}
    w, h = 97, 61
    gradient = Image.new("RGBA", (w, h))
    gradient.putdata([(x * 255 // w, y * 255 // h, (x * y) % 256, 128 + (x % 128))
                      for y in range(h) for x in range(w)])
    paths["gradient.png"] = gradient
    photo = Image.new("RGB", (320, 200), (30, 90, 160))
    draw = ImageDraw.Draw(photo)
    for i in range(12):
        draw.ellipse((i * 25, i * 12, i * 25 + 90, i * 12 + 70),
                     fill=((i * 53) % 256, (i * 97) % 256, (i * 31 + 80) % 256))
    paths["photo.jpg"] = photo
    portrait = photo.rotate(90, expand=True).resize((150, 240))
    paths["portrait.jpg"] = portrait
    paths["palette.png"] = photo.quantize(16)
    paths["linear.png"] = photo
    paths["grey16.png"] = gradient.convert("L").convert("I").point(lambda v: v * 250)
    paths["lossy.webp"] = photo
    paths["frame.gif"] = photo.quantize(64)
    for name, image in paths.items():
        path = os.path.join(folder, name)
        if name == "linear.png":
            info = PngImagePlugin.PngInfo()
            info.add(b"gAMA", struct.pack(">I", 100000))
            image.save(path, pnginfo=info)
        elif name == "portrait.jpg":
            image.save(path, quality=85, progressive=True)
        elif name.endswith(".jpg") or name.endswith(".webp"):
            image.save(path, quality=90)
        else:
            image.save(path)
        paths[name] = path
    return paths


def linux_convert(source, output, options):
    args = [LINUX] + [part for key, value in options.items() for part in ("--" + key, value)]
    subprocess.run(args + [source, output], check=True, capture_output=True)
    with open(output, "rb") as f:
        return f.read()


class Server(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--allow-file-access-from-files"):
        options.add_argument(flag)
    service = Service(executable_path="/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


class ConverterPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quorvane-web-convert-")
        cls.inputs = make_inputs(cls.folder)
        handler = functools.partial(Server, directory=SITE)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = "http://127.0.0.1:%d/convert.html" % cls.server.server_address[1]
        cls.browser = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()

    def wait_for(self, script, what):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            value = self.browser.execute_script(script)
            if value:
                return value
            time.sleep(0.1)
        self.fail("timed out waiting for " + what + "; status: " +
                  self.browser.find_element(By.ID, "status").text)

    def open(self, url=None):
        self.browser.get(url or self.url)
        self.wait_for("return document.body.dataset.ready", "the worker")

    def set_options(self, to, options):
        Select(self.browser.find_element(By.ID, "option-to")).select_by_value(to)
        for key, value in options.items():
            control = self.browser.find_element(By.ID, "option-" + key)
            if control.tag_name == "select":
                Select(control).select_by_value(value)
            else:
                control.clear()
                control.send_keys(value)

    def convert(self, names, to, options):
        """Picks the files, converts them and waits for the last; returns the page's items."""
        self.set_options(to, options)
        self.browser.execute_script("delete document.body.dataset.converted")
        self.browser.find_element(By.ID, "files").send_keys(
            "\n".join(self.inputs[name] for name in names))
        self.browser.find_element(By.ID, "convert").click()
        self.wait_for("return document.body.dataset.converted !== undefined", "the conversion")
        return self.browser.find_elements(By.CSS_SELECTOR, "#results li")

    def fetch(self, element):
        """The bytes behind a download link, as the browser would save them."""
        encoded = self.browser.execute_async_script("""
            var done = arguments[arguments.length - 1];
            fetch(arguments[0].href).then(r => r.arrayBuffer()).then(buffer => {
              var bytes = new Uint8Array(buffer), text = '';
              for (var i = 0; i < bytes.length; i += 8192)
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
              done(btoa(text));
            });""", element)
        return base64.b64decode(encoded)

    def expected(self, name, to, options, suffix=""):
        output = os.path.join(self.folder, "linux-%s-%s%s.%s" % (name, to, suffix, to))
        return linux_convert(self.inputs[name], output, options)

    def test_each_file_is_byte_identical_to_the_linux_program(self):
        cases = [
            ("gradient.png", "53c", {}),
            ("photo.jpg", "tap", {}),
            ("photo.jpg", "png", {"view": "zx", "dither": "fs", "fit": "fill"}),
            ("portrait.jpg", "scr", {"dither": "ordered", "gamma": "1.4", "saturation": "150"}),
            ("palette.png", "bmp", {"match": "zx", "brightness": "-20", "contrast": "30"}),
            ("gradient.png", "atr", {"fit": "stretch", "rows": "neutral", "dither": "atkinson"}),
            ("photo.jpg", "tzx", {"crop": "200x150+40+20", "pad": "9", "rows": "0-35,52"}),
            ("portrait.jpg", "wav", {"fit": "fit", "pad": "3"}),
            ("linear.png", "png", {"dither": "fs"}),
            ("grey16.png", "53c", {"gamma": "0.7"}),
            ("lossy.webp", "scr", {"dither": "fs"}),
            ("frame.gif", "53c", {"fit": "fill"}),
        ]
        for name, to, options in cases:
            with self.subTest(name=name, to=to, options=options):
                self.open()
                items = self.convert([name], to, options)
                self.assertEqual(len(items), 1)
                self.assertEqual(items[0].get_attribute("data-state"), "done", items[0].text)
                link = items[0].find_element(By.TAG_NAME, "a")
                self.assertEqual(link.get_attribute("download"), name.rsplit(".", 1)[0] + "." + to)
                self.assertEqual(self.fetch(link), self.expected(name, to, options))

    def test_previews_show_the_result_in_both_views(self):
        self.open()
        items = self.convert(["photo.jpg"], "53c", {"dither": "fs"})
        picture = self.fetch(items[0].find_element(By.TAG_NAME, "a"))
        saved = os.path.join(self.folder, "preview.53c")
        with open(saved, "wb") as f:
            f.write(picture)
        canvases = items[0].find_elements(By.TAG_NAME, "canvas")
        self.assertEqual([c.get_attribute("aria-label") for c in canvases], ["53c view", "ZX view"])
        for canvas, view in zip(canvases, ("53c", "zx")):
            with self.subTest(view=view):
                rendered = os.path.join(self.folder, "preview-%s.png" % view)
                expected = Image.open(io.BytesIO(linux_convert(saved, rendered, {"view": view})))
                shown = self.browser.execute_script("""
                    var c = arguments[0], d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                    var text = '';
                    for (var i = 0; i < d.length; i += 4)
                      text += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
                    return btoa(text);""", canvas)
                self.assertEqual(base64.b64decode(shown), expected.convert("RGB").tobytes())

    def test_several_files_download_as_one_zip(self):
        self.open()
        names = ["gradient.png", "photo.jpg", "portrait.jpg", "palette.png"]
        options = {"dither": "fs"}
        items = self.convert(names, "scr", options)
        self.assertEqual([i.get_attribute("data-state") for i in items], ["done"] * len(names))
        archive = zipfile.ZipFile(io.BytesIO(self.fetch(self.browser.find_element(By.ID, "zip"))))
        self.assertIsNone(archive.testzip())  # every CRC-32 checks
        self.assertEqual(archive.namelist(), [n.rsplit(".", 1)[0] + ".scr" for n in names])
        for name in names:
            member = archive.getinfo(name.rsplit(".", 1)[0] + ".scr")
            self.assertEqual(member.compress_type, zipfile.ZIP_STORED)
            self.assertEqual(archive.read(member), self.expected(name, "scr", options, "-zip"))

    def test_refusals_are_shown_per_file_and_the_others_still_convert(self):
        broken = os.path.join(self.folder, "broken.png")
        with open(self.inputs["gradient.png"], "rb") as f:
            data = f.read()
        with open(broken, "wb") as f:
            f.write(data[: len(data) // 2])
        self.inputs["broken.png"] = broken
        self.open()
        items = self.convert(["broken.png", "palette.png"], "53c", {})
        self.assertEqual([i.get_attribute("data-state") for i in items], ["failed", "done"])
        self.assertIn("broken.png", items[0].text)
        result = subprocess.run([LINUX, broken, os.path.join(self.folder, "broken.53c")],
                                capture_output=True, text=True)
        reason = result.stderr.strip().split(": ", 2)[2]
        self.assertIn(reason, items[0].text)
        # A bad option value is refused, not silently replaced by the default.
        self.open()
        items = self.convert(["palette.png"], "53c", {"rows": "0-99"})
        self.assertEqual(items[0].get_attribute("data-state"), "failed")

    def test_opened_from_a_file_url_it_converts_too(self):
        self.open("file://" + os.path.abspath(os.path.join(SITE, "convert.html")))
        items = self.convert(["photo.jpg"], "53c", {})
        self.assertEqual(self.fetch(items[0].find_element(By.TAG_NAME, "a")),
                         self.expected("photo.jpg", "53c", {}))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
