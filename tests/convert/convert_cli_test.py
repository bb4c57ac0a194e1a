"""quorvane-convert run as scripts run it: images made with Pillow, outputs
read back with Pillow and tzxlist, exit codes and messages.

Usage: convert_cli_test.py --binary PATH [--tzxlist PATH] [unittest args]
"""
import argparse
import io
import os
import pty
import random
import resource
import time
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import wave

from PIL import Image

BINARY = None
TZXLIST = None
SOX = None
SANITIZED = False
HINT = "Try 'quorvane-convert --help' for more information."


def run(*args, **kwargs):
    return subprocess.run([BINARY, *args], capture_output=True, text=True, timeout=120,
                          **kwargs)


def level(bit_set, bright):
    return (255 if bright else 192) if bit_set else 0


def ink_paper(attribute):
    """The "ZX" view's ink and paper colours of an attribute byte."""
    bright = attribute & 0x40
    ink = attribute & 7
    paper = (attribute >> 3) & 7
    # colour numbers: blue in bit 0, red in bit 1, green in bit 2
    rgb = lambda c: (level(c & 2, bright), level(c & 4, bright), level(c & 1, bright))
    return rgb(ink), rgb(paper)


def flat_colour(attribute):
    """A row's display colour: per channel the mean of ink and paper, rounded down."""
    ink, paper = ink_paper(attribute)
    return tuple((i + p) // 2 for i, p in zip(ink, paper))


def busy_cells():
    cells = list(range(72)) + [random.Random(5).randrange(72) for _ in range(768 - 72)]
    random.Random(6).shuffle(cells)
    return bytes(cells)


def png_with_bad_crc(path):
    image = Image.new("RGB", (16, 12), (200, 10, 10))
    buffer = io.BytesIO()
    image.save(buffer, "PNG")
    data = bytearray(buffer.getvalue())
    at = data.index(b"IDAT") - 4
    length = struct.unpack(">I", data[at:at + 4])[0]
    data[at + 8 + length] ^= 0xFF  # first byte of the IDAT CRC
    with open(path, "wb") as f:
        f.write(data)


def tape_block(flag, payload):
    body = bytes([flag]) + payload
    checksum = 0
    for b in body:
        checksum ^= b
    body += bytes([checksum])
    return struct.pack("<H", len(body)) + body


def bytes_header(name, length, start):
    return tape_block(0, bytes([3]) + name.ljust(10).encode() + struct.pack("<HHH", length, start, 32768))


class Base(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvane-convert-")
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def convert(self, *args, code=0):
        result = run(*args)
        self.assertEqual(result.returncode, code, result.stderr)
        return result

    def cells_of(self, image_name, *options):
        self.convert(*options, self.path(image_name), self.path("out.53c"))
        return list(self.read("out.53c"))


class OutputsReadBack(Base):
    """One busy picture to every format, each read by an independent reader."""

    def setUp(self):
        super().setUp()
        self.source = self.write("busy.53c", busy_cells())
        self.convert(self.source, self.path("busy.atr"))
        self.attributes = self.read("busy.atr")

    def test_attributes_are_the_rows_of_the_indices(self):
        rows = {}
        for index, attribute in zip(busy_cells(), self.attributes):
            self.assertEqual(rows.setdefault(index, attribute), attribute)
            self.assertFalse(attribute & 0x80)
            self.assertGreaterEqual(attribute & 7, (attribute >> 3) & 7)  # ink >= paper
        self.assertEqual(len(set(rows.values())), 72)

    def test_53c_comes_back_unchanged(self):
        self.convert(self.source, self.path("copy.53C"))
        self.assertEqual(self.read("copy.53C"), busy_cells())

    def test_scr_is_the_checkerboard_and_the_attributes(self):
        self.convert(self.source, self.path("busy.scr"))
        screen = self.read("busy.scr")
        self.assertEqual(len(screen), 6912)
        for k in range(24):
            self.assertEqual(set(screen[256 * k:256 * (k + 1)]), {0xAA if k % 2 else 0x55})
        self.assertEqual(screen[6144:], self.attributes)

    def check_image(self, name, view):
        with Image.open(self.path(name)) as image:
            self.assertEqual(image.size, (512, 384))
            self.assertEqual(image.mode, "RGB")
            pixels = image.load()
            for n in range(0, 768, 7):
                column, row = n % 32, n // 32
                x, y = 16 * column, 16 * row
                attribute = self.attributes[n]
                if view == "53c":
                    expected = {(x + 15, y + 15): flat_colour(attribute), (x, y): flat_colour(attribute)}
                else:
                    ink, paper = ink_paper(attribute)
                    # pixel (0, 0) of a cell is paper, (1, 0) and (0, 1) ink
                    expected = {(x, y): paper, (x + 2, y): ink, (x, y + 2): ink, (x + 3, y + 3): paper}
                for (px, py), colour in expected.items():
                    self.assertEqual(pixels[px, py], colour, f"{name} cell {n} at {px},{py}")

    def test_png_and_bmp_in_both_views(self):
        for extension, pil_format in (("png", "PNG"), ("bmp", "BMP")):
            for view in ("53c", "zx"):
                name = f"{view}.{extension}"
                options = ["--view", view] if view == "zx" else []
                self.convert(*options, self.source, self.path(name))
                with Image.open(self.path(name)) as image:
                    self.assertEqual(image.format, pil_format)
                self.check_image(name, view)

    def test_tape_lists_as_the_loader_and_the_attributes(self):
        if not TZXLIST:
            self.skipTest("tzxlist not found")
        self.convert(self.source, self.path("busy.tap"))
        tape = self.read("busy.tap")
        self.assertEqual(tape[175:943], self.attributes)
        listing = subprocess.run([TZXLIST, self.path("busy.tap")], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn('Program: "chunky    " LINE 10', listing)
        self.assertIn('Bytes: "screen    " CODE  22528, 768', listing)
        self.assertIn("Datablock length: 768", listing)
        self.assertEqual(listing.count("(Standard Speed Data)"), 4)
        self.assertEqual(listing.count("(PASS)"), 4)


    def test_tzx_lists_the_same_blocks_and_wav_is_pulses(self):
        if not TZXLIST:
            self.skipTest("tzxlist not found")
        self.convert(self.source, self.path("busy.tap"))
        self.convert(self.source, self.path("busy.tzx"))
        listing = lambda name: subprocess.run([TZXLIST, self.path(name)], capture_output=True,
                                              text=True, check=True).stdout.split("\n", 3)[3]
        self.assertIn("Standard Speed Data", listing("busy.tzx"))
        self.assertEqual(listing("busy.tzx"), listing("busy.tap"))

        self.convert(self.source, self.path("busy.WAV"))
        with wave.open(self.path("busy.WAV")) as sound:
            self.assertEqual((sound.getnchannels(), sound.getsampwidth(), sound.getframerate()),
                             (1, 1, 44100))
            frames = sound.readframes(sound.getnframes())
        self.assertEqual(set(frames), {0x00, 0xFF})
        seconds = len(frames) / 44100
        self.assertTrue(15 < seconds < 30, seconds)  # four blocks, pilots and pauses


def riff_chunks(data):
    """The chunks of a RIFF file as a strict reader walks them: each starts on
    an even offset, the last ends where the RIFF size says and the file ends."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    end = 8 + struct.unpack("<I", data[4:8])[0]
    if end != len(data):
        raise ValueError(f"RIFF size ends at {end}, the file at {len(data)}")
    chunks, at = {}, 12
    while at < end:
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks[tag] = (at + 8, size)
        at += 8 + size + size % 2
    if at != end:
        raise ValueError(f"the last chunk and its pad end at {at}, not {end}")
    return chunks


class Wav(Base):
    def test_odd_and_even_sound_lengths_read_back(self):
        # A few varied pictures: their tapes give both parities of samples.
        names = [self.write(f"p{i}.53c", bytes(random.Random(i).randrange(72) for _ in range(768)))
                 for i in range(16)]
        self.convert("--to", "wav", *names)
        parities = set()
        for name in names:
            wav = name[:-4] + ".wav"
            with open(wav, "rb") as f:
                data = f.read()
            start, size = riff_chunks(data)[b"data"]
            parities.add(size % 2)
            samples = data[start:start + size]
            self.assertEqual(set(samples), {0x00, 0xFF}, wav)
            with wave.open(wav) as sound:
                self.assertEqual(sound.getnframes(), size, wav)
                self.assertEqual(sound.readframes(size), samples, wav)
            if SOX:
                info = subprocess.run([SOX, "--i", "-s", wav], capture_output=True, text=True,
                                      check=True)
                self.assertEqual(int(info.stdout), size, wav)
                raw = subprocess.run([SOX, wav, "-t", "raw", "-"], capture_output=True,
                                     check=True)
                self.assertEqual(raw.stdout, samples, wav)
                self.assertNotIn(b"WARN", raw.stderr, wav)
        self.assertEqual(parities, {0, 1})


class Images(Base):
    def save(self, name, image, **params):
        image.save(self.path(name), **params)
        return name

    def test_formats_of_one_picture_agree(self):
        # 8 x 8 blocks of exact palette colours: no cell mixes two.
        attributes = list(self.attributes_of_all_rows())
        image = Image.new("RGB", (256, 192))
        for n in range(768):
            colour = flat_colour(attributes[n % 72])
            image.paste(colour, (8 * (n % 32), 8 * (n // 32), 8 * (n % 32) + 8, 8 * (n // 32) + 8))
        expected = None
        for extension in ("png", "bmp", "tga", "ppm", "gif"):
            self.save("blocks." + extension, image)
            cells = self.cells_of("blocks." + extension)
            if expected is None:
                expected = cells
            self.assertEqual(cells, expected, extension)
        # the flat colours of the rows come back as rows of that colour
        self.convert(self.path("out.53c"), self.path("out.atr"))
        back = self.read("out.atr")
        for n in range(768):
            self.assertEqual(flat_colour(back[n]), flat_colour(attributes[n % 72]), n)

    def attributes_of_all_rows(self):
        self.write("rows.53c", bytes(i % 72 for i in range(768)))
        self.convert(self.path("rows.53c"), self.path("rows.atr"))
        return self.read("rows.atr")[:72]

    def test_alpha_grey_and_palette_pngs(self):
        white_row = 11  # bright white
        rgba = Image.new("RGBA", (64, 48), (255, 255, 255, 255))
        rgba.paste((255, 255, 255, 0), (0, 0, 32, 48))  # left half transparent
        cells = self.cells_of(self.save("alpha.png", rgba))
        self.assertEqual([cells[n] for n in (0, 15, 767 - 16)], [0, 0, 0])  # over black
        self.assertEqual([cells[n] for n in (16, 31, 767)], [white_row] * 3)

        self.assertEqual(set(self.cells_of(self.save("grey.png", Image.new("L", (40, 30), 255)))),
                         {white_row})
        sixteen = Image.new("I;16", (40, 30), 65535)
        self.assertEqual(set(self.cells_of(self.save("grey16.png", sixteen))), {white_row})

        palette = Image.new("P", (64, 48))
        palette.putpalette([255, 0, 0, 0, 0, 255] + [0] * 762)
        palette.paste(1, (32, 0, 64, 48))
        cells = self.cells_of(self.save("palette.png", palette))
        self.assertEqual((cells[0], cells[31]), (15, 55))  # bright red, bright blue

    def test_extreme_sizes(self):
        dot = self.save("dot.png", Image.new("RGB", (1, 1), (255, 0, 0)))
        self.assertEqual(set(self.cells_of(dot, "--fit", "stretch")), {15})
        fitted = self.cells_of(dot)  # square in the middle, row 0 beside it
        self.assertEqual((fitted[3], fitted[4], fitted[27], fitted[28]), (0, 15, 15, 0))
        line = self.save("line.png", Image.new("RGB", (10000, 1), (255, 255, 255)))
        self.assertEqual(set(self.cells_of(line, "--fit", "stretch")), {11})
        self.assertEqual(set(self.cells_of(line, "--fit", "fill")), {11})
        self.assertEqual(set(self.cells_of(line)), {0})  # a band too thin to show

    def test_jpeg_and_dither_options(self):
        gradient = Image.linear_gradient("L").resize((400, 300)).convert("RGB")
        self.save("gradient.jpg", gradient, quality=90)
        plain = self.cells_of("gradient.jpg")
        dithered = self.cells_of("gradient.jpg", "--dither", "fs", "--match", "zx", "--fit", "fill")
        self.assertNotEqual(plain, dithered)
        self.assertGreater(len(set(dithered)), 2)

        # Adobe CMYK, as print workflows save it: red and blue halves
        halves = Image.new("RGB", (64, 48), (255, 0, 0))
        halves.paste((0, 0, 255), (32, 0, 64, 48))
        self.save("cmyk.jpg", halves.convert("CMYK"), quality=95)
        cells = self.cells_of("cmyk.jpg", "--fit", "stretch")
        self.assertEqual((cells[0], cells[31], cells[767]), (15, 55, 55))

    def test_damaged_images_fail_and_write_nothing(self):
        buffer = io.BytesIO()
        Image.linear_gradient("L").convert("RGB").save(buffer, "JPEG", quality=90)
        whole = buffer.getvalue()
        self.write("truncated.jpg", whole[:len(whole) // 2])
        png_with_bad_crc(self.path("bad-crc.png"))
        # a valid JPEG whose frame header claims 65000 x 65000 pixels
        sof = whole.index(b"\xff\xc0")
        huge = bytearray(whole)
        huge[sof + 5:sof + 9] = struct.pack(">HH", 65000, 65000)
        self.write("huge.jpg", bytes(huge))
        self.write("empty.png", b"")
        self.write("text.gif", b"GIF89a but not really")
        for name, reason in (("truncated.jpg", "JPEG"), ("bad-crc.png", "CRC"),
                             ("huge.jpg", "too large"), ("empty.png", ""), ("text.gif", "")):
            result = self.convert(self.path(name), self.path(name + ".53c"), code=1)
            self.assertTrue(result.stderr.startswith(f"quorvane-convert: {self.path(name)}: "),
                            result.stderr)
            self.assertIn(reason, result.stderr)
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            self.assertFalse(os.path.exists(self.path(name + ".53c")))

    def test_palette_transparency_is_read_beside_the_skipped_chunks(self):
        palette = Image.new("P", (64, 48))
        palette.putpalette([255, 255, 255] * 2 + [0] * 762)
        palette.paste(1, (32, 0, 64, 48))
        cells = self.cells_of(self.save("transparent.png", palette, transparency=1))
        self.assertEqual((cells[0], cells[31]), (11, 0))  # white, then black behind index 1

    def test_short_exif_blocks_read_as_unturned(self):
        # 10 bytes of EXIF: a TIFF header whose directory claims 65535 entries
        block = b"II*\0\x08\0\0\0\xff\xff"
        image = Image.linear_gradient("L").resize((64, 32)).convert("RGB")
        names = []
        for kind, extension, exif in (("JPEG", "jpg", b"Exif\0\0" + block), ("PNG", "png", block),
                                      ("WEBP", "webp", block)):
            name = self.path(f"short-exif-{extension}.{extension}")
            image.save(name, kind, exif=exif)
            names.append(name)
            self.convert(name, self.path(extension + ".53c"))
            self.convert("--thumbnail", "64", name, self.path(extension + "-thumbnail.png"))
        os.mkdir(self.path("batch"))
        self.convert("--to", "53c", "--out-dir", self.path("batch"), *names)
        self.assertEqual(len(os.listdir(self.path("batch"))), 3)


def look_alike(attribute):
    """The palette row's attribute that shows as `attribute` does: ink not
    below paper, no FLASH."""
    ink, paper = attribute & 7, (attribute >> 3) & 7
    return (attribute & 0x40) | min(ink, paper) << 3 | max(ink, paper)


def look_alike_warning(name, cells):
    return (f"quorvane-convert: {name}: warning: {cells} cells have an attribute no palette row "
            "carries (ink below paper, or FLASH); each takes the row that looks the same, ink "
            "and paper swapped and FLASH dropped\n")


class SpectrumInputs(Base):
    def test_scr_with_its_own_bitmap_converts_by_what_it_shows(self):
        # Every cell all paper but the first column all ink: each shows one
        # colour, and takes the row of that colour alone.
        attributes = bytes((7 * n) % 256 for n in range(768))
        bitmap = bytearray(6144)
        for y in range(192):
            bitmap[((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2)] = 0xFF
        self.write("other.scr", bytes(bitmap) + attributes)
        result = self.convert(self.path("other.scr"), self.path("other.atr"))
        self.assertEqual(result.stderr,
                         f"quorvane-convert: {self.path('other.scr')}: warning: the bitmap is not "
                         "the checkerboard; each cell takes the row nearest to what it shows, its "
                         "ink and paper pixels mixed\n")

        def solid(attribute, colour):
            return 0 if colour == 0 else (attribute & 0x40) | colour << 3 | colour
        expected = bytes(solid(a, a & 7 if n % 32 == 0 else (a >> 3) & 7)
                         for n, a in enumerate(attributes))
        self.assertEqual(self.read("other.atr"), expected)

    def test_attributes_no_row_carries_take_the_row_that_looks_the_same(self):
        self.write("inverse.atr", bytes([0x38]) * 700 + bytes([0x87]) * 60 + bytes([0x47]) * 8)
        result = self.convert(self.path("inverse.atr"), self.path("inverse.53c"))
        self.assertEqual(result.stderr, look_alike_warning(self.path("inverse.atr"), 760))
        self.assertEqual(self.read("inverse.53c"), bytes([2]) * 760 + bytes([6]) * 8)

    def test_tape_blocks(self):
        attributes = bytes((11 * n) % 128 for n in range(768))
        screen = bytes([0x55] * 256 + [0xAA] * 256) * 12 + attributes
        program = tape_block(0, bytes([0]) + b"loader    " + struct.pack("<HHH", 2, 10, 2)) + \
            tape_block(255, b"\x00\x0a")
        cases = {
            "attributes.tap": program + bytes_header("a", 768, 22528) + tape_block(255, attributes),
            "screen.tap": bytes_header("s", 6912, 16384) + tape_block(255, screen),
            # a code block elsewhere first, then the picture
            "later.tap": bytes_header("c", 768, 32768) + tape_block(255, bytes(768)) +
                         bytes_header("a", 768, 22528) + tape_block(255, attributes),
        }
        # (11 n) mod 128 holds attributes with ink below paper: each takes its look-alike.
        fixed = bytes(look_alike(a) for a in attributes)
        changed = sum(a != b for a, b in zip(attributes, fixed))
        for name, tape in cases.items():
            self.write(name, tape)
            result = self.convert(self.path(name), self.path(name + ".atr"))
            self.assertEqual(result.stderr, look_alike_warning(self.path(name), changed), name)
            self.assertEqual(self.read(name + ".atr"), fixed, name)

        bad_checksum = bytearray(cases["attributes.tap"])
        bad_checksum[-1] ^= 1
        failing = {
            "none.tap": program,
            "elsewhere.tap": bytes_header("c", 768, 32768) + tape_block(255, bytes(768)),
            "checksum.tap": bytes(bad_checksum),
            "truncated.tap": cases["screen.tap"][:3000],
        }
        for name, tape in failing.items():
            self.write(name, tape)
            result = self.convert(self.path(name), self.path(name + ".atr"), code=1)
            self.assertIn(f"quorvane-convert: {self.path(name)}: ", result.stderr)
            self.assertFalse(os.path.exists(self.path(name + ".atr")), name)

    def test_wrong_sizes_and_bad_indices(self):
        self.write("short.53c", bytes(767))
        self.write("long.atr", bytes(769))
        self.write("bad.53c", bytes([72]) + bytes(767))
        self.write("short.scr", bytes(6911))
        for name in ("short.53c", "long.atr", "bad.53c", "short.scr"):
            result = self.convert(self.path(name), self.path("x.png"), code=1)
            self.assertTrue(result.stderr.startswith(f"quorvane-convert: {self.path(name)}: "))
        self.assertFalse(os.path.exists(self.path("x.png")))


class CommandLine(Base):
    def test_usage_errors_exit_2_with_the_hint(self):
        good = self.write("good.53c", bytes(768))
        out = self.path("out.png")
        cases = [
            [],
            ["/?"],  # Windows' help switch is a file name here, of no known format
            [good, out, self.path("third.png")],
            ["--bogus", good, out],
            ["-x", good, out],
            ["--fit", "squash", good, out],
            ["--dither", "riemersma", good, out],
            ["--match", "cmyk", good, out],
            ["--view", "3d", good, out],
            ["--to", "gif", good],
            ["--to"],
            ["--to", "png"],
            ["--out-dir", self.dir, good, out],
            [good, self.path("out.xyz")],
            [good, self.path("noextension")],
            [self.path("picture.docx"), out],
            ["--to", "png", good, self.path("picture.docx")],
        ]
        for args in cases:
            result = run(*args)
            self.assertEqual(result.returncode, 2, args)
            lines = result.stderr.splitlines()
            self.assertEqual(len(lines), 2, (args, result.stderr))
            self.assertTrue(lines[0].startswith("quorvane-convert: "), lines[0])
            self.assertEqual(lines[1], HINT)
            self.assertEqual(result.stdout, "")
        self.assertEqual(sorted(os.listdir(self.dir)), ["good.53c"])

    def test_an_input_alone_becomes_a_53c_beside_it(self):
        Image.new("RGB", (64, 48), (200, 30, 30)).save(self.path("photo.png"))
        self.convert("--dither", "fs", self.path("photo.png"), self.path("reference.53c"))
        result = self.convert("--dither", "fs", self.path("photo.png"))
        self.assertEqual((result.stdout, result.stderr),
                         (f"{self.path('photo.png')} -> {self.path('photo.53c')}\n", ""))
        self.assertEqual(self.read("photo.53c"), self.read("reference.53c"))
        # beside the input, wherever the program runs, in the name's own case
        os.mkdir(self.path("shots"))
        shutil.copy(self.path("photo.png"), self.path("shots/Beach.PNG"))
        run_elsewhere = run(os.path.join("shots", "Beach.PNG"), cwd=self.dir)
        self.assertEqual(run_elsewhere.returncode, 0, run_elsewhere.stderr)
        self.assertEqual(sorted(os.listdir(self.path("shots"))), ["Beach.53c", "Beach.PNG"])
        # a .53c alone would be its own output: refused, the file untouched
        picture = self.write("picture.53c", busy_cells())
        result = self.convert(picture, code=1)
        self.assertEqual(result.stderr, f"quorvane-convert: {picture}: "
                         "the output is the input itself; nothing written\n")
        self.assertEqual(self.read("picture.53c"), busy_cells())
        # a failed input: 1, and nothing beside it, nor said to be
        result = self.convert(self.path("absent.jpg"), code=1)
        self.assertFalse(os.path.exists(self.path("absent.53c")))
        self.assertEqual(result.stdout, "")
        # two names are still INPUT and OUTPUT, never two inputs
        self.convert(self.path("picture.53c"), self.path("photo.png"))
        self.assertEqual(Image.open(self.path("photo.png")).size, (512, 384))

    def test_beside_its_input_a_taken_name_is_never_replaced(self):
        Image.new("RGB", (64, 48), (200, 30, 30)).save(self.path("photo.png"))
        self.convert(self.path("photo.png"), self.path("reference.53c"))
        painting = self.write("photo.53c", busy_cells())
        # Each run takes the next free name, and says which.
        for name in ("photo (2).53c", "photo (3).53c"):
            result = run("photo.png", cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, f"photo.png -> {name}\n", ""))
            self.assertEqual(self.read(name), self.read("reference.53c"))
        self.assertEqual(self.read("photo.53c"), busy_cells())
        # A link (to another file, or to nothing) and a folder take their names too.
        Image.new("RGB", (64, 48), (200, 30, 30)).save(self.path("scene.jpg"))
        other = self.write("other.atr", bytes(768))
        os.symlink("other.atr", self.path("scene.53c"))
        os.symlink("nowhere.53c", self.path("scene (2).53c"))
        os.mkdir(self.path("scene (3).53c"))
        result = run("scene.jpg", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout), (0, "scene.jpg -> scene (4).53c\n"),
                         result.stderr)
        self.assertEqual(self.read("other.atr"), bytes(768))
        self.assertEqual(os.readlink(self.path("scene (2).53c")), "nowhere.53c")
        self.assertFalse(os.path.exists(self.path("nowhere.53c")))
        # An OUTPUT the user typed still replaces, and says nothing.
        result = self.convert(self.path("photo.png"), painting)
        self.assertEqual(result.stdout, "")
        self.assertEqual(self.read("photo.53c"), self.read("reference.53c"))

    def test_preview_name_must_be_png(self):
        Image.new("RGB", (64, 48), (255, 0, 0)).save(self.path("photo.png"))
        out = self.path("out.53c")
        for name in ("p.jpg", "p.png.jpg", "p"):
            result = run("--preview", self.path(name), self.path("photo.png"), out)
            self.assertEqual(result.returncode, 2, (name, result.stderr))
            self.assertEqual(result.stderr.splitlines()[-1], HINT)
            self.assertEqual(sorted(os.listdir(self.dir)), ["photo.png"], name)
        self.convert("--preview", self.path("P.PNG"), self.path("photo.png"), out)
        self.assertEqual(self.read("P.PNG")[:8], b"\x89PNG\r\n\x1a\n")

    def test_usage_errors_name_the_argument(self):
        good = self.write("good.53c", bytes(768))
        out = self.path("out.53c")
        cases = [
            (["-x.jpg", out], "unknown option '-x.jpg'"),
            ([good, "-x.jpg", out], "unknown option '-x.jpg'"),
            ([good, out, "-x"], "unknown option '-x'"),
            (["--bogus=3", good, out], "unknown option '--bogus=3'"),
            (["--to", "atr", good, "-j"], "option '-j' needs a value"),
            (["--to", "atr", good, "--jobs"], "option '--jobs' needs a value"),
            (["-j", "0", "--to", "atr", good], "--jobs takes a number from 1 to 1024, not '0'"),
            (["--jobs=2x", "--to", "atr", good], "--jobs takes a number from 1 to 1024, not '2x'"),
            ([self.path("new\nline.docx"), out],
             f'unknown input format: "{self.path("new")}\\nline.docx"'),
            (["--crop", "1x1\x1b[31m", good, out], "bad value '\"1x1\\033[31m\"' for --crop (WxH+X+Y)"),
            # control characters in a format or a choice: quoted and escaped, one line
            ([good, self.path("out\x1b[2J.xyz")],
             f"unknown output format '\"{self.path('out')}\\033[2J.xyz\"'"),
            (["--to", "pn\ng", good], "unknown output format '\"pn\\ng\"'"),
            (["--view", "zx\n", good, out], "unknown value '\"zx\\n\"' for --view (53c, zx)"),
            (["--fit", "\x1b[31mfit", good, out],
             "unknown value '\"\\033[31mfit\"' for --fit (stretch, fit, fill)"),
            (["--dither", "fs\r", good, out],
             "unknown value '\"fs\\r\"' for --dither (none, fs, atkinson, ordered)"),
            (["--match", "z\tx", good, out], "unknown value '\"z\\tx\"' for --match (auto, flat, "
             "zx, ciede2000, flat-ciede2000, zx-ciede2000)"),
        ]
        for args, message in cases:
            result = run(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stderr, f"quorvane-convert: {message}\n{HINT}\n", args)

    def test_special_files_and_control_characters_in_names(self):
        os.mkfifo(self.path("pipe.png"))
        os.symlink("/dev/zero", self.path("device.png"))
        newline = self.write("two\nlines.53c", bytes(100))
        escape = self.write("tab\tand\x1b[31m.53c", bytes(768))
        quote = self.write('quote".53c', bytes(768))
        cases = [
            (self.path("pipe.png"), f"{self.path('pipe.png')}: not a regular file"),
            (self.path("device.png"), f"{self.path('device.png')}: not a regular file"),
            (newline, f'"{self.path("two")}\\nlines.53c": wrong size: 100 bytes, not 768'),
            (self.path("gone\r.53c"), f'"{self.path("gone")}\\r.53c": No such file or directory'),
        ]
        for name, message in cases:
            result = self.convert(name, self.path("out.atr"), code=1)
            self.assertEqual(result.stderr, f"quorvane-convert: {message}\n", name)
        # the same lines in a batch, one per failure; names without control characters as they are
        result = self.convert("--to", "atr", *(name for name, _ in cases), escape, quote, code=1)
        self.assertEqual(result.stderr.splitlines(),
                         [f"quorvane-convert: {message}" for _, message in cases])
        self.assertTrue(os.path.exists(self.path("tab\tand\x1b[31m.atr")))
        self.assertTrue(os.path.exists(self.path('quote".atr')))
        # special files as outputs are refused untouched, with the same reason (no
        # device here: a faulty save as root would replace it)
        good = self.write("good.53c", bytes(768))
        listening = socket.socket(socket.AF_UNIX)
        listening.bind(self.path("socket.png"))
        listening.close()
        for output in ("pipe.png", "socket.png"):
            result = self.convert(good, self.path(output), code=1)
            self.assertEqual(result.stderr, f"quorvane-convert: {self.path(output)}: "
                             "cannot write: not a regular file\n")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("pipe.png")).st_mode))
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.path("socket.png")).st_mode))
        # a shown name of another control character: octal, three digits
        result = self.convert(self.path("bell\x07.53c"), self.path("out.atr"), code=1)
        self.assertIn('bell\\007.53c": No such file', result.stderr)

    def test_special_inputs_are_refused_unopened(self):
        # A program writing to a FIFO waits in its open() until a reader opens
        # the other end: it wakes only if the converter opened the input.
        good = self.write("good.53c", bytes(768))
        cases = [
            ("pipe.png", lambda fifo: [fifo, self.path("out.53c")]),
            ("pipe.53c", lambda fifo: ["--to", "atr", good, fifo]),
            ("pipe.scr", lambda fifo: ["--thumbnail", "64", fifo, self.path("thumb.png")]),
        ]
        for name, args in cases:
            fifo = self.path(name)
            os.mkfifo(fifo)
            writer_opened = threading.Event()

            def writer():
                os.close(os.open(fifo, os.O_WRONLY))
                writer_opened.set()

            thread = threading.Thread(target=writer)
            thread.start()
            time.sleep(0.05)  # the writer is in its open()
            result = self.convert(*args(fifo), code=1)
            self.assertIn(f"quorvane-convert: {fifo}: not a regular file\n", result.stderr)
            opened = writer_opened.wait(0.3)
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))  # lets the writer go
            thread.join()
            self.assertFalse(opened, f"{name} was opened")

    def test_help_and_version(self):
        result = self.convert("--help")
        self.assertTrue(result.stdout.startswith("Usage: quorvane-convert [OPTIONS] INPUT OUTPUT\n"))
        self.assertIn("--to FORMAT [--out-dir DIR] INPUT...", result.stdout)
        self.assertEqual(result.stderr, "")
        result = self.convert("--version")
        self.assertRegex(result.stdout, r"^quorvane-convert \d+\.\d+\.\d+\n$")

    def test_missing_input_and_missing_folder(self):
        good = self.write("good.53c", bytes(768))
        result = self.convert(self.path("absent.png"), self.path("out.53c"), code=1)
        self.assertEqual(result.stderr,
                         f"quorvane-convert: {self.path('absent.png')}: No such file or directory\n")
        result = self.convert(good, self.path("no/such/folder/out.png"), code=1)
        self.assertEqual(result.stderr,
                         f"quorvane-convert: {self.path('no/such/folder/out.png')}: "
                         "cannot write: No such file or directory\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["good.53c"])

    def test_failing_save_keeps_the_existing_output(self):
        if os.getuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user")
        good = self.write("good.53c", bytes([11]) * 768)
        os.mkdir(self.path("locked"))
        old = b"the old picture, kept"
        with open(self.path("locked/out.53c"), "wb") as f:
            f.write(old)
        os.chmod(self.path("locked"), 0o555)  # no new file, so no temporary, can be made
        os.chmod(good, 0o644)

        def unprivileged():
            os.setgid(65534)
            os.setuid(65534)

        # A copy the unprivileged user can run wherever the build tree lies (a
        # clone in a private folder, say).
        binary = shutil.copy(BINARY, self.path("quorvane-convert"))
        os.chmod(binary, 0o755)

        for args in ([good, self.path("locked/out.53c")],
                     ["--to", "53c", "--out-dir", self.path("locked"), good]):
            result = subprocess.run([binary, *args], capture_output=True, text=True,
                                    preexec_fn=unprivileged, timeout=60)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(": cannot write: Permission denied\n", result.stderr)
            with open(self.path("locked/out.53c"), "rb") as f:
                self.assertEqual(f.read(), old)
            self.assertEqual(os.listdir(self.path("locked")), ["out.53c"])

    def test_batch_order_failures_and_out_dir(self):
        names = []
        for i in range(40):
            if i % 7 == 3:
                names.append(self.path(f"missing{i:02}.53c"))
            elif i % 11 == 5:
                names.append(self.write(f"bad{i:02}.53c", bytes(100)))
            else:
                names.append(self.write(f"p{i:02}.53c", bytes([i]) * 768))
        os.mkdir(self.path("out"))
        result = self.convert("--to", "PNG", "--out-dir", self.path("out"), *names, code=1)
        failed = [line.split(": ")[1] for line in result.stderr.splitlines()]
        expected = [n for n in names if "missing" in n or "bad" in n]
        self.assertEqual(failed, expected)  # one line each, in input order
        written = sorted(os.listdir(self.path("out")))
        self.assertEqual(written, sorted(os.path.basename(n)[:-4] + ".png"
                                         for n in names if "/p" in n))
        for name in written:
            with Image.open(self.path("out/" + name)) as image:
                # p00 is all row 0 (black), the others all of their own row
                self.assertEqual(image.size, (512, 384))
                self.assertEqual(len(image.getcolors()), 1)

        # beside the inputs when there is no --out-dir; nothing on stderr off a terminal
        result = self.convert("--to", "atr", names[0], names[1])
        self.assertEqual(result.stderr, "")
        self.assertTrue(os.path.exists(self.path("p00.atr")))
        self.assertTrue(os.path.exists(self.path("p01.atr")))

    def test_batch_refuses_two_inputs_with_one_output(self):
        a = self.write("same.53c", bytes(768))
        Image.new("RGB", (8, 8)).save(self.path("same.png"))
        result = self.convert("--to", "atr", "--out-dir", self.path(""), a, self.path("same.png"),
                              code=1)
        self.assertIn(f"quorvane-convert: {self.path('same.png')}: output ", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1)

    def test_one_output_spelt_two_ways_is_refused(self):
        # The first input is red, the second blue: the output must stay the first's.
        os.mkdir(self.path("d"))
        os.symlink("d", self.path("dl"))
        Image.new("RGB", (8, 8), (255, 0, 0)).save(self.path("a.jpg"))
        Image.new("RGB", (8, 8), (0, 0, 255)).save(self.path("a.bmp"))
        Image.new("RGB", (8, 8), (255, 0, 0)).save(self.path("d/a.jpg"))
        Image.new("RGB", (8, 8), (0, 0, 255)).save(self.path("d/a.bmp"))
        for first, second, output in (("./a.jpg", "a.bmp", "a.53c"),
                                      ("d/a.jpg", "dl/a.bmp", "d/a.53c"),
                                      ("d/a.jpg", "d/../d/a.bmp", "d/a.53c"),
                                      (self.path("a.jpg"), "a.bmp", "a.53c")):
            result = run("--fit", "stretch", "--to", "53c", first, second, cwd=self.dir)
            self.assertEqual(result.returncode, 1, (first, second, result.stderr))
            self.assertEqual(result.stderr.splitlines(),
                             [f"quorvane-convert: {second}: output {second[:-4]}.53c is also "
                              f"that of {first}"])
            self.assertEqual(set(self.read(output)), {15}, (first, second))  # bright red
            os.unlink(self.path(output))

    def test_output_that_is_the_input_is_refused(self):
        Image.new("RGB", (64, 48), (200, 10, 10)).save(self.path("photo.png"))
        os.symlink("photo.png", self.path("link.png"))
        original = self.read("photo.png")
        for args in (("--to", "png", self.path("photo.png")),
                     (self.path("photo.png"), self.path("photo.png")),
                     (self.path("link.png"), self.path("photo.png"))):
            result = self.convert(*args, code=1)
            self.assertIn("the output is the input itself", result.stderr)
            self.assertEqual(self.read("photo.png"), original)
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.png", "photo.png"])

    def test_progress_only_on_a_terminal(self):
        names = [self.write(f"t{i}.53c", bytes(768)) for i in range(3)]
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(BINARY, [BINARY, "--to", "atr", *names])
        output = b""
        while True:
            try:
                chunk = os.read(fd, 1024)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertIn(b"3/3", output)


class NothingWrittenOverInputs(Base):
    """Every way of naming an input, or the picture just written, as the file
    to write: refused before anything is written, the files as they were."""

    def setUp(self):
        super().setUp()
        Image.new("RGB", (64, 48), (200, 10, 10)).save(self.path("photo.png"))
        os.symlink("photo.png", self.path("link.png"))
        self.original = self.read("photo.png")

    def assert_untouched(self, names):
        self.assertEqual(self.read("photo.png"), self.original)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["photo.png", "link.png", *names]))

    def test_preview_over_the_input_or_the_output(self):
        photo, out = self.path("photo.png"), self.path("out.png")
        cases = [
            ([photo, self.path("out.53c")], photo, "input"),
            ([photo, self.path("out.53c")], self.path("link.png"), "input"),
            ([self.path("link.png"), self.path("out.53c")], os.path.join(self.dir, ".", "photo.png"),
             "input"),
            ([photo, out], out, "output"),  # a file the conversion would make first
            ([photo, out], os.path.join(self.dir, "..", os.path.basename(self.dir), "out.png"),
             "output"),
        ]
        for args, preview, which in cases:
            result = self.convert("--preview", preview, *args, code=1)
            self.assertEqual(result.stderr, f"quorvane-convert: {preview}: the preview is the "
                             f"{which}; nothing written\n", (args, preview))
            self.assert_untouched([])
        with open(out, "wb") as f:
            f.write(b"an older picture")
        self.convert("--preview", out, photo, out, code=1)
        self.assertEqual(self.read("out.png"), b"an older picture")

    def test_preview_failure_says_why(self):
        preview = self.path("no/such/sheet.png")
        result = self.convert("--preview", preview, self.path("photo.png"), self.path("out.53c"),
                              code=1)
        self.assertEqual(result.stderr, f"quorvane-convert: {preview}: cannot write the preview: "
                         "No such file or directory\n")

    def test_thumbnail_over_its_input(self):
        picture = self.write("pic.53c", busy_cells())
        os.symlink("pic.53c", self.path("pic-link.53c"))
        os.link(picture, self.path("pic-hard.53c"))
        for output in ("pic.53c", "pic-link.53c", "pic-hard.53c"):
            result = self.convert("--thumbnail", "128", picture, self.path(output), code=1)
            self.assertEqual(result.stderr, f"quorvane-convert: {picture}: the output is the "
                             "input itself; nothing written\n", output)
            self.assertEqual(self.read("pic.53c"), busy_cells())
        self.assertEqual(self.read("pic-hard.53c"), busy_cells())

    def test_batch_outputs_that_are_inputs(self):
        Image.new("RGB", (64, 48), (0, 0, 200)).save(self.path("photo.jpg"))
        self.write("art.53c", busy_cells())
        Image.new("RGB", (64, 48), (0, 200, 0)).save(self.path("art.png"))
        self.write("other.53c", bytes([3]) * 768)
        os.mkdir(self.path("d"))
        itself = "the output is the input itself; nothing written"
        cases = [
            # the writer before the input it would replace, and after it
            (["--to", "png", "photo.jpg", "photo.png"],
             {"photo.jpg": "output photo.png is an input of the batch; nothing written",
              "photo.png": itself}),
            (["--to", "53c", "art.53c", "./art.png"],
             {"art.53c": itself,
              "./art.png": "output ./art.53c is an input of the batch; nothing written"}),
            # through a link, and into --out-dir
            (["--to", "png", "link.png", "photo.jpg", "other.53c"],
             {"link.png": itself,
              "photo.jpg": "output photo.png is an input of the batch; nothing written"}),
            (["--to", "53c", "--out-dir", "d", "art.png", "other.53c"], {}),
        ]
        for args, refused in cases:
            result = run(*args, cwd=self.dir)
            self.assertEqual(result.returncode, 1 if refused else 0, (args, result.stderr))
            expected = [f"quorvane-convert: {name}: {reason}" for name, reason in refused.items()]
            self.assertEqual(result.stderr.splitlines(), expected, args)
            self.assertEqual(self.read("photo.png"), self.original)
            self.assertEqual(self.read("art.53c"), busy_cells())
        # the jobs refused wrote nothing; those left converted
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["art.53c", "other.53c"])
        self.assertTrue(os.path.exists(self.path("other.png")))


class Limits(Base):
    """Memory, process and CPU limits: one file fails or the batch slows, the
    batch goes on."""

    def small_inputs(self, count):
        names = [self.write(f"s{i}.53c", bytes([i]) * 768) for i in range(count)]
        Image.new("RGB", (64, 48), (255, 0, 0)).save(self.path("small.png"))
        return names + [self.path("small.png")]

    def test_out_of_memory_fails_that_file_and_the_batch_goes_on(self):
        if SANITIZED:
            self.skipTest("the sanitizers' shadow memory does not fit an address-space limit")
        # A GIF is decoded whole (a PNG streams its rows): 8000 x 8000 is
        # 576 MB of stb's frames, from a 50 KB file.
        Image.new("P", (8000, 8000)).save(self.path("big.gif"))
        small = self.small_inputs(4)

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))

        for args in ([self.path("big.gif"), self.path("big.atr")],
                     ["--to", "atr", self.path("big.gif"), *small]):
            result = subprocess.run([BINARY, *args], capture_output=True, text=True,
                                    preexec_fn=limited, timeout=120)
            self.assertEqual(result.returncode, 1, (args, result.stderr))
            self.assertEqual(result.stderr,
                             f"quorvane-convert: {self.path('big.gif')}: out of memory\n")
            self.assertFalse(os.path.exists(self.path("big.atr")))
        for name in small:
            self.assertEqual(len(self.read(os.path.basename(name)[:-4] + ".atr")), 768, name)

    def test_threads_that_cannot_start_leave_the_work_to_the_others(self):
        if os.getuid() != 0:
            self.skipTest("needs root to drop to an unprivileged user (root ignores the limit)")
        names = self.small_inputs(6)
        os.mkdir(self.path("out"))
        os.chmod(self.path("out"), 0o777)
        for name in names:
            os.chmod(name, 0o644)
        binary = shutil.copy(BINARY, self.path("quorvane-convert"))
        os.chmod(binary, 0o755)

        def one_process():
            # Threads count as processes: this one alone may run.
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            os.setgid(65534)
            os.setuid(65534)

        # LeakSanitizer's check at exit needs a thread of its own.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        for jobs in ([], ["-j", "4"]):
            result = subprocess.run([binary, *jobs, "--to", "atr", "--out-dir", self.path("out"),
                                     *names], capture_output=True, text=True,
                                    preexec_fn=one_process, env=env, timeout=120)
            self.assertEqual((result.returncode, result.stderr), (0, ""), jobs)
            self.assertEqual(len(os.listdir(self.path("out"))), len(names), jobs)
            for name in os.listdir(self.path("out")):
                os.unlink(self.path("out/" + name))

    def test_tapes_of_empty_blocks_convert_in_little_memory(self):
        # 8 Mi empty blocks each, and no picture: read whole, walked block by
        # block, counted in the batch's memory budget.
        names = []
        for i in range(15):
            names.append(self.path(f"zeros{i:02}.tap"))
            with open(names[-1], "wb") as f:
                f.truncate(16 << 20)
        process = subprocess.Popen([BINARY, "-j", "15", "--to", "53c", *names],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        stderr = process.stderr.read().decode()
        process.stderr.close()
        _, status, usage = os.wait4(process.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1, stderr)
        self.assertEqual(stderr, "".join(
            f"quorvane-convert: {name}: no 768-byte block loading at 22528 nor 6912-byte block"
            " at 16384 on the tape\n" for name in names))
        if not SANITIZED:  # the sanitizers' own memory is no measure
            self.assertLess(usage.ru_maxrss, 512 << 10, "KiB at its peak")

    def peak_threads(self, command):
        """The most threads the batch ran at once, from /proc while it runs."""
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        peak = 0
        while process.poll() is None:
            try:
                peak = max(peak, len(os.listdir(f"/proc/{process.pid}/task")))
            except FileNotFoundError:
                pass
            time.sleep(0.0005)
        self.assertEqual(process.wait(), 0, process.stderr.read())
        process.stderr.close()
        return peak

    def test_thread_count_follows_the_cpu_affinity_and_jobs(self):
        # Enough work that every thread is seen: decodes of tens of milliseconds.
        image = Image.linear_gradient("L").resize((2000, 1500)).convert("RGB")
        names = []
        for i in range(24):
            names.append(self.path(f"g{i:02}.png"))
            image.save(names[-1], compress_level=1)
        command = [BINARY, "--to", "53c", *names]
        cpus = sorted(os.sched_getaffinity(0))
        self.assertEqual(self.peak_threads(command), min(len(cpus), len(names)))
        self.assertEqual(self.peak_threads(command[:1] + ["-j", "3"] + command[1:]), 3)
        self.assertEqual(self.peak_threads(command[:1] + ["--jobs", "1"] + command[1:]), 1)
        taskset = shutil.which("taskset")
        if taskset and len(cpus) >= 4:
            pinned = [taskset, "-c", ",".join(map(str, cpus[:4]))]
            self.assertEqual(self.peak_threads(pinned + command), 4)
            self.assertEqual(self.peak_threads(pinned + command[:1] + ["-j", "6"] + command[1:]),
                             6)


class HeifGrids(Base):
    """Grids made by tests/import/make_heif_grids.py: a bomb of one repeated
    tile whose ispe is small, and an honest 2 x 2 grid."""

    DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "import", "data")

    def test_grid_of_repeated_tiles_is_refused_without_composing_it(self):
        def limited():
            if not SANITIZED:  # shadow memory does not fit an address-space limit
                resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        for name in ("grid-bomb.heic", "grid-bomb.avif"):
            source = os.path.join(self.DATA, name)
            process = subprocess.Popen([BINARY, source, self.path("out.53c")],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       preexec_fn=limited)
            timer = threading.Timer(60, process.kill)
            timer.start()
            try:
                stderr = process.stderr.read().decode()
                _, status, usage = os.wait4(process.pid, 0)
            finally:
                timer.cancel()
                process.stderr.close()
            process.returncode = os.waitstatus_to_exitcode(status)
            self.assertEqual(process.returncode, 1, (name, stderr))
            self.assertTrue(stderr.startswith(f"quorvane-convert: {source}: HEIF: "), stderr)
            self.assertRegex(stderr, "exceeds the maximum image size|too large")
            if not SANITIZED:
                self.assertLess(usage.ru_maxrss, 64 << 10, (name, "KiB at its peak"))
            self.assertFalse(os.path.exists(self.path("out.53c")))

    def test_honest_grid_converts_like_the_same_picture_as_png(self):
        quadrants = Image.new("RGB", (128, 128), (255, 255, 255))
        for colour, box in (((255, 0, 0), (0, 0, 64, 64)), ((0, 255, 0), (64, 0, 128, 64)),
                            ((0, 0, 255), (0, 64, 64, 128))):
            quadrants.paste(colour, box)
        quadrants.save(self.path("grid.png"))
        expected = self.cells_of("grid.png")
        self.assertGreater(len(set(expected)), 2)
        for name in ("grid-2x2.heic", "grid-2x2.avif"):
            self.convert(os.path.join(self.DATA, name), self.path("out.53c"))
            self.assertEqual(list(self.read("out.53c")), expected, name)


def main():
    global BINARY, TZXLIST, SOX, SANITIZED
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--tzxlist", default="")
    parser.add_argument("--sox", default="")
    parser.add_argument("--sanitized", default="0")
    args, rest = parser.parse_known_args()
    BINARY = args.binary
    TZXLIST = args.tzxlist
    SOX = args.sox
    SANITIZED = args.sanitized not in ("", "0", "OFF", "FALSE")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
