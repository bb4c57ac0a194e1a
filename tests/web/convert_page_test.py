"""The converter page in headless Chromium against the Linux quorvane-convert
($QUORVANE_LINUX_CONVERT): pictures are picked through the page's file input
and converted by its worker, and every download (each file's, and the .zip
of several) must have the bytes the Linux program writes for the same input
and options. The previews must show what the Linux program renders of the
page's own .53c output."""
import base64
import io
import os
import re
import shutil
import struct
import subprocess
import unittest
import zipfile

from PIL import Image, ImageDraw, PngImagePlugin
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import webtest

LINUX = os.environ.get("QUORVANE_LINUX_CONVERT", "")
CONVERT_TIMEOUT = 120


def make_inputs(folder):
    """Small images in every decoder's way: a gradient PNG with alpha at an odd
    size, a photo-like JPEG, a progressive JPEG in portrait, a palette PNG, a
    PNG whose gAMA chunk says it is linear (converted through LittleCMS), a
    16-bit grey PNG, a lossy WebP and a GIF."""
    w, h = 97, 61
    gradient = Image.new("RGBA", (w, h))
    gradient.putdata([(x * 255 // w, y * 255 // h, (x * y) % 256, 128 + (x % 128))
                      for y in range(h) for x in range(w)])
    photo = Image.new("RGB", (320, 200), (30, 90, 160))
    draw = ImageDraw.Draw(photo)
    for i in range(12):
        draw.ellipse((i * 25, i * 12, i * 25 + 90, i * 12 + 70),
                     fill=((i * 53) % 256, (i * 97) % 256, (i * 31 + 80) % 256))
    linear = PngImagePlugin.PngInfo()
    linear.add(b"gAMA", struct.pack(">I", 100000))
    saves = {
        "gradient.png": lambda p: gradient.save(p),
        "photo.jpg": lambda p: photo.save(p, quality=90),
        "portrait.jpg": lambda p: photo.rotate(90, expand=True).resize((150, 240)).save(
            p, quality=85, progressive=True),
        "palette.png": lambda p: photo.quantize(16).save(p),
        "linear.png": lambda p: photo.save(p, pnginfo=linear),
        "grey16.png": lambda p: gradient.convert("L").convert("I").point(lambda v: v * 250).save(p),
        "lossy.webp": lambda p: photo.save(p, quality=90),
        "frame.gif": lambda p: photo.quantize(64).save(p),
    }
    paths = {}
    for name, save in saves.items():
        paths[name] = os.path.join(folder, name)
        save(paths[name])
    return paths


def linux_convert(source, output, options):
    args = [LINUX] + [part for key, value in options.items() for part in ("--" + key, value)]
    subprocess.run(args + [source, output], check=True, capture_output=True)
    with open(output, "rb") as f:
        return f.read()


def output_name(name, to):
    return name.rsplit(".", 1)[0] + "." + to


@unittest.skipUnless(LINUX, "no Linux quorvane-convert to compare with")
class ConverterPage(webtest.PageTest):
    def setUp(self):
        super().setUp()
        self.inputs = make_inputs(self.work)

    def open(self, base=None):
        self.open_page("convert.html", base)

    def convert(self, names, to, options):
        """Sets the options, picks the files, converts them and waits for the
        last; returns the page's list items, one per file."""
        Select(self.driver.find_element(By.ID, "option-to")).select_by_value(to)
        for key, value in options.items():
            control = self.driver.find_element(By.ID, "option-" + key)
            if control.tag_name == "select":
                Select(control).select_by_value(value)
            else:
                control.clear()
                control.send_keys(value)
        self.driver.find_element(By.ID, "files").send_keys(
            "\n".join(self.inputs[name] for name in names))
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.body.dataset.converted !== undefined", CONVERT_TIMEOUT)
        return self.driver.find_elements(By.CSS_SELECTOR, "#results li")

    def save(self, link):
        """Clicks a download link; the bytes the browser saved."""
        for old in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, old))
        link.click()
        return self.download(link.get_attribute("download"))

    def expected(self, name, to, options):
        output = os.path.join(self.work, "linux-" + output_name(name, to))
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
            ("photo.jpg", "png", {"levels": "auto", "match": "flat-ciede2000"}),
            ("portrait.jpg", "53c", {"levels": "20,230", "dither": "ordered"}),
        ]
        for name, to, options in cases:
            with self.subTest(name=name, to=to, options=options):
                self.open()
                items = self.convert([name], to, options)
                self.assertEqual(len(items), 1)
                self.assertEqual(items[0].get_attribute("data-state"), "done", items[0].text)
                link = items[0].find_element(By.TAG_NAME, "a")
                self.assertEqual(link.get_attribute("download"), output_name(name, to))
                self.assertEqual(self.save(link), self.expected(name, to, options))

    def test_previews_show_the_result_in_both_views(self):
        self.open()
        items = self.convert(["photo.jpg"], "53c", {"dither": "fs"})
        saved = os.path.join(self.work, "preview.53c")
        with open(saved, "wb") as f:
            f.write(self.save(items[0].find_element(By.TAG_NAME, "a")))
        # Each is a PNG the browser decodes when it is shown.
        images = items[0].find_elements(By.TAG_NAME, "img")
        self.assertEqual([i.get_attribute("alt") for i in images], ["53c view", "ZX view"])
        for image, view in zip(images, ("53c", "zx")):
            with self.subTest(view=view):
                self.driver.execute_script("arguments[0].scrollIntoView();", image)
                self.wait_for("arguments[0].complete && arguments[0].naturalWidth", element=image)
                self.assertTrue(image.get_attribute("src").startswith("blob:"))
                rendered = os.path.join(self.work, "preview-%s.png" % view)
                expected = Image.open(io.BytesIO(linux_convert(saved, rendered, {"view": view})))
                self.assertEqual(self.canvas_pixels(0, 0, 512, 384, image),
                                 expected.convert("RGBA").tobytes())

    def test_a_file_that_cannot_be_read_fails_alone_and_convert_again_does_the_rest(self):
        gone = os.path.join(self.work, "gone.png")
        shutil.copy(self.inputs["palette.png"], gone)
        huge = os.path.join(self.work, "huge.png")
        with open(huge, "wb") as f:
            f.truncate((2 << 30) + 1)  # sparse: over 2 GiB, never read
        self.inputs.update({"gone.png": gone, "huge.png": huge})
        self.open()
        self.driver.find_element(By.ID, "files").send_keys(
            "\n".join(self.inputs[n] for n in ("photo.jpg", "gone.png", "huge.png")))
        os.remove(gone)
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.body.dataset.converted !== undefined", CONVERT_TIMEOUT)
        items = self.driver.find_elements(By.CSS_SELECTOR, "#results li")
        self.assertEqual([i.get_attribute("data-state") for i in items], ["done", "failed", "failed"])
        self.assertIn("quorvane-convert: gone.png: cannot be read", items[1].text)
        self.assertIn("quorvane-convert: huge.png: too large for the page (over 2 GiB)",
                      items[2].text)
        first_link = items[0].find_element(By.TAG_NAME, "a").get_attribute("href")
        # Convert again: what is done stays as it is, the rest is tried again.
        self.driver.execute_script("delete document.body.dataset.converted;")
        self.driver.find_element(By.ID, "files").send_keys(self.inputs["portrait.jpg"])
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.body.dataset.converted !== undefined", CONVERT_TIMEOUT)
        items = self.driver.find_elements(By.CSS_SELECTOR, "#results li")
        self.assertEqual([i.get_attribute("data-state") for i in items],
                         ["done", "failed", "failed", "done"])
        self.assertEqual(items[0].find_element(By.TAG_NAME, "a").get_attribute("href"), first_link)
        archive = zipfile.ZipFile(io.BytesIO(self.save(self.driver.find_element(By.ID, "zip"))))
        self.assertEqual(archive.namelist(), ["photo.53c", "portrait.53c"])
        self.assertEqual(archive.read("photo.53c"), self.expected("photo.jpg", "53c", {}))

    def test_clear_works_while_a_file_converts(self):
        self.open()
        self.driver.find_element(By.ID, "files").send_keys(
            "\n".join(self.inputs[n] for n in ("photo.jpg", "portrait.jpg", "gradient.png")))
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.querySelector('#results li[data-state=converting]')")
        self.driver.find_element(By.ID, "clear").click()
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#results li"), [])
        # The list starts again, and a result of the cleared one never lands in it.
        self.driver.find_element(By.ID, "files").send_keys(self.inputs["palette.png"])
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.querySelector('#results li[data-state=done]')", CONVERT_TIMEOUT)
        items = self.driver.find_elements(By.CSS_SELECTOR, "#results li")
        self.assertEqual([i.get_attribute("data-name") for i in items], ["palette.png"])
        self.assertEqual(self.save(items[0].find_element(By.TAG_NAME, "a")),
                         self.expected("palette.png", "53c", {}))

    def test_several_files_download_as_one_zip(self):
        self.open()
        names = ["gradient.png", "photo.jpg", "portrait.jpg", "palette.png"]
        options = {"dither": "fs"}
        items = self.convert(names, "scr", options)
        self.assertEqual([i.get_attribute("data-state") for i in items], ["done"] * len(names))
        archive = zipfile.ZipFile(io.BytesIO(self.save(self.driver.find_element(By.ID, "zip"))))
        self.assertIsNone(archive.testzip())  # every member's CRC-32 checks
        self.assertEqual(archive.namelist(), [output_name(n, "scr") for n in names])
        for name in names:
            member = archive.getinfo(output_name(name, "scr"))
            self.assertEqual(member.compress_type, zipfile.ZIP_STORED)
            self.assertEqual(archive.read(member), self.expected(name, "scr", options))

    def test_refusals_are_shown_per_file_and_the_others_still_convert(self):
        with open(self.inputs["gradient.png"], "rb") as f:
            data = f.read()
        self.inputs["broken.png"] = os.path.join(self.work, "broken.png")
        with open(self.inputs["broken.png"], "wb") as f:
            f.write(data[: len(data) // 2])
        self.open()
        items = self.convert(["broken.png", "palette.png"], "53c", {})
        self.assertEqual([i.get_attribute("data-state") for i in items], ["failed", "done"])
        result = subprocess.run([LINUX, self.inputs["broken.png"], os.path.join(self.work, "b.53c")],
                                capture_output=True, text=True)
        # The program's own line, naming the file as the page knows it.
        reason = result.stderr.strip().split(": ", 2)[2]
        self.assertIn("quorvane-convert: broken.png: " + reason, items[0].text)
        # A value out of range is refused, not silently replaced by the default.
        self.open()
        items = self.convert(["palette.png"], "53c", {"rows": "0-99"})
        self.assertEqual(items[0].get_attribute("data-state"), "failed")

    def test_the_form_offers_what_the_program_takes(self):
        self.open()
        usage = subprocess.run([LINUX, "--help"], capture_output=True, text=True).stdout
        inputs = usage[usage.index("Inputs:"):usage.index("Outputs:")]
        wanted = set(re.findall(r"\.(\w+)", inputs)) - {"heic", "heif", "avif"}
        accepted = self.driver.find_element(By.ID, "files").get_attribute("accept").split(",")
        self.assertLessEqual({"." + e for e in wanted}, set(accepted))
        self.assertFalse({".heic", ".heif", ".avif"} & set(accepted))
        # Only what it reads; the rest is said as the refusal says it.
        reads = self.driver.find_element(By.ID, "reads").text
        self.assertEqual(set(re.findall(r"\.(\w+)", reads)), {e[1:] for e in accepted})
        self.assertIn("HEIF images are not read in the browser", reads)
        for option in ("fit", "match", "dither", "view"):
            with self.subTest(option=option):
                choices = re.search(r"--%s ([\w|]+)" % option, usage).group(1).split("|")
                shown = [o.get_attribute("value") for o in
                         Select(self.driver.find_element(By.ID, "option-" + option)).options]
                # The synopsis's choices first; any further one must be one
                # the program takes too.
                self.assertEqual(shown[:len(choices)], choices)
                for extra in shown[len(choices):]:
                    linux_convert(self.inputs["gradient.png"],
                                  os.path.join(self.work, "choice.53c"), {option: extra})
        outputs = Select(self.driver.find_element(By.ID, "option-to")).options
        self.assertEqual(sorted(o.get_attribute("value") for o in outputs),
                         sorted(["53c", "atr", "scr", "tap", "tzx", "wav", "bmp", "png"]))
        for option in ("brightness", "contrast", "saturation", "gamma", "pad"):
            with self.subTest(option=option):
                refused = subprocess.run([LINUX, "--" + option, "x", "a.png", "b.53c"],
                                         capture_output=True, text=True).stderr
                low, high = re.search(r"from (\S+) to (\S+),", refused).groups()
                control = self.driver.find_element(By.ID, "option-" + option)
                self.assertEqual((float(control.get_attribute("min")),
                                  float(control.get_attribute("max"))), (float(low), float(high)))

    def test_every_placeholder_fits_its_field(self):
        self.open()
        fields = self.driver.execute_script("""
            var measure = document.createElement('canvas').getContext('2d');
            return Array.from(document.querySelectorAll('#options input[placeholder]'), function (f) {
              var style = getComputedStyle(f);
              measure.font = style.font || style.fontSize + ' ' + style.fontFamily;
              var room = f.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
              return [f.name, f.placeholder, measure.measureText(f.placeholder).width <= room];
            });""")
        self.assertIn("levels", [name for name, _, _ in fields])
        self.assertEqual([f for f in fields if not f[2]], [])

    def test_dropped_files_convert_as_picked_ones_do(self):
        self.open()
        with open(self.inputs["photo.jpg"], "rb") as f:
            encoded = base64.b64encode(f.read()).decode()
        Select(self.driver.find_element(By.ID, "option-to")).select_by_value("tap")
        # A drop as the browser delivers it, on the page's body.
        self.driver.execute_script("""
            var bytes = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));
            var transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'photo.jpg'));
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
                                                             cancelable: true}));""", encoded)
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.body.dataset.converted !== undefined", CONVERT_TIMEOUT)
        link = self.driver.find_element(By.CSS_SELECTOR, "#results li a")
        self.assertEqual(self.save(link), self.expected("photo.jpg", "tap", {}))

    def test_opened_from_a_file_url_it_converts_too(self):
        self.open("file://%s/" % webtest.SITE)
        items = self.convert(["photo.jpg"], "53c", {})
        self.assertEqual(self.save(items[0].find_element(By.TAG_NAME, "a")),
                         self.expected("photo.jpg", "53c", {}))

    def test_works_offline_without_a_visit_to_the_editor(self):
        self.open()
        self.wait_until_kept("convert-worker.js")  # once the page is idle
        self.server.stop()
        self.driver.refresh()
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")
        items = self.convert(["photo.jpg"], "53c", {})
        self.assertEqual(self.save(items[0].find_element(By.TAG_NAME, "a")),
                         self.expected("photo.jpg", "53c", {}))

    def test_heif_images_are_refused_for_what_they_are_whatever_their_name(self):
        # The browser build has no HEIF decoder: a file is known by its box of
        # file type, whatever it is called.
        for name, brand in [("photo.heic", b"heic"), ("photo.avif", b"avif"),
                            ("renamed.jpg", b"heix"), ("renamed.png", b"mif1")]:
            self.inputs[name] = os.path.join(self.work, name)
            with open(self.inputs[name], "wb") as f:
                f.write(struct.pack(">I", 24) + b"ftyp" + brand + bytes(4) + b"mif1" + brand +
                        bytes(64))
        self.open()
        items = self.convert(["photo.heic", "photo.avif", "renamed.jpg", "renamed.png",
                              "photo.jpg"], "53c", {})
        self.assertEqual([i.get_attribute("data-state") for i in items], ["failed"] * 4 + ["done"])
        for item, name in zip(items, ["photo.heic", "photo.avif", "renamed.jpg", "renamed.png"]):
            self.assertIn("quorvane-convert: %s: HEIF images are not read in the browser" % name,
                          item.text)

    def converted_again(self, names):
        """Picks more files and converts the list again, on the page as it is."""
        self.driver.execute_script("delete document.body.dataset.converted;")
        self.driver.find_element(By.ID, "clear").click()
        self.driver.find_element(By.ID, "files").send_keys(
            "\n".join(self.inputs[name] for name in names))
        self.driver.find_element(By.ID, "convert").click()
        self.wait_for("document.body.dataset.converted !== undefined", CONVERT_TIMEOUT)
        return self.driver.find_elements(By.CSS_SELECTOR, "#results li")

    def set_field(self, name, value):
        """A value typed or chosen in a field; a choice the list lacks is added to it."""
        self.driver.execute_script("""
            var control = document.getElementById('option-' + arguments[0]), value = arguments[1];
            if (control.tagName === 'SELECT' && !Array.prototype.some.call(
                  control.options, function (o) { return o.value === value; })) {
              var option = document.createElement('option');
              option.value = option.textContent = value;
              control.appendChild(option);
            }
            control.value = value;""", name, value)

    def test_a_bad_value_gets_the_command_lines_message_and_names_its_field(self):
        self.open()
        cases = [("pad", "72", "Padding row"), ("pad", "1.5", "Padding row"),
                 ("brightness", "101", "Brightness %"), ("contrast", "-101", "Contrast %"),
                 ("saturation", "1001", "Saturation %"), ("gamma", "0.05", "Gamma"),
                 ("rows", "0-99", "Rows (e.g. 0-35,40)"), ("levels", "9,3", "Levels"),
                 ("levels", "x", "Levels"), ("crop", "1x", "Crop WxH+X+Y"),
                 ("fit", "squash", "Fit"), ("match", "cmyk", "Match"),
                 ("dither", "riemersma", "Dither"), ("view", "3d", "View of .bmp and .png"),
                 ("to", "gif", "Output format")]
        defaults = {}
        for name, value, label in cases:
            with self.subTest(name=name, value=value):
                control = self.driver.find_element(By.ID, "option-" + name)
                defaults.setdefault(name, control.get_attribute("value"))
                self.set_field(name, value)
                items = self.converted_again(["palette.png", "photo.jpg"])
                result = subprocess.run([LINUX, "--" + name, value, self.inputs["palette.png"],
                                         os.path.join(self.work, "out.53c")],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stderr)
                line = result.stderr.splitlines()[0]
                # Each file fails alone with the same line, after the field's name.
                self.assertEqual([i.get_attribute("data-state") for i in items], ["failed"] * 2)
                for item in items:
                    self.assertIn(label + ": " + line, item.text)
                self.assertEqual(control.get_attribute("aria-invalid"), "true")
                self.set_field(name, defaults[name])
        # Put right, the same files convert and the mark is gone.
        items = self.converted_again(["palette.png"])
        self.assertEqual(items[0].get_attribute("data-state"), "done", items[0].text)
        self.assertIsNone(self.driver.find_element(By.ID, "option-crop").get_attribute("aria-invalid"))

    def test_a_very_long_value_fails_its_field_and_the_worker_goes_on(self):
        self.open()
        # 1.4 million characters: far past the wasm stack the strings once went on.
        self.set_field("rows", "0," * 700000)
        # WebKit keeps at most 524,288 characters in a field: still far past the stack.
        long_rows = self.driver.execute_script("return document.getElementById('option-rows').value")
        self.assertGreaterEqual(len(long_rows), 1 << 19)
        items = self.converted_again(["palette.png", "photo.jpg"])
        self.assertEqual([i.get_attribute("data-state") for i in items], ["failed"] * 2)
        # The command line's words (its arguments cannot be that long), on the short form.
        result = subprocess.run([LINUX, "--rows", "0,", self.inputs["palette.png"],
                                 os.path.join(self.work, "out.53c")], capture_output=True, text=True)
        reason = result.stderr.splitlines()[0].split("': ", 1)[1]
        for item in items:
            text = self.driver.execute_script("return arguments[0].textContent;", item)
            self.assertIn("Rows (e.g. 0-35,40): quorvane-convert: --rows '%s': %s"
                          % (long_rows, reason), text)
        self.set_field("rows", "")
        items = self.converted_again(["photo.jpg"])
        self.assertEqual(self.save(items[0].find_element(By.TAG_NAME, "a")),
                         self.expected("photo.jpg", "53c", {}))

    def test_inputs_of_one_stem_get_the_zips_names(self):
        for name in ("scene.png", "scene.jpg", "scene.2.png"):
            source = {"png": "gradient.png", "jpg": "photo.jpg"}[name.rsplit(".", 1)[1]]
            self.inputs[name] = os.path.join(self.work, "copies", name)
            os.makedirs(os.path.dirname(self.inputs[name]), exist_ok=True)
            shutil.copy(self.inputs[source], self.inputs[name])
        self.open()
        names = ["scene.png", "scene.jpg", "scene.2.png"]
        items = self.convert(names, "53c", {})
        links = [item.find_element(By.TAG_NAME, "a") for item in items]
        wanted = ["scene.53c", "scene.2.53c", "scene.2.2.53c"]
        self.assertEqual([link.get_attribute("download") for link in links], wanted)
        archive = zipfile.ZipFile(io.BytesIO(self.save(self.driver.find_element(By.ID, "zip"))))
        self.assertEqual(archive.namelist(), wanted)
        for name, link, download in zip(names, links, wanted):
            expected = linux_convert(self.inputs[name], os.path.join(self.work, download), {})
            self.assertEqual(self.save(link), expected)
            self.assertEqual(archive.read(download), expected)


if __name__ == "__main__":
    unittest.main()
