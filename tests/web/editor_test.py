"""The editor page in headless Chromium, driven with real pointer and key
events through chromedriver. Files are compared with what the Linux build
writes for the same picture ($QUORVANE_LINUX_CONVERT)."""
import io
import json
import os
import pathlib
import subprocess
import time
import unittest

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import webtest

LINUX_CONVERT = os.environ.get("QUORVANE_LINUX_CONVERT", "")
CELL = 16


def fixture_53c():
    """A picture with a different palette row in neighbouring cells."""
    return bytes((column * 7 + row * 5) % 72 for row in range(24) for column in range(32))


def linux_convert(work, source_name, source, output_name, *options):
    """What the Linux converter writes for these input bytes."""
    source_path = pathlib.Path(work, source_name)
    source_path.write_bytes(source)
    out = pathlib.Path(work, "linux", output_name)
    out.parent.mkdir(exist_ok=True)
    subprocess.run([LINUX_CONVERT, *options, str(source_path), str(out)], check=True)
    return out.read_bytes()


class EditorPage(webtest.PageTest):
    def setUp(self):
        super().setUp()
        self.open_page()
        self.canvas = self.driver.find_element(By.ID, "canvas")

    # ---- helpers ----

    def at_cell(self, chain, column, row):
        """Moves the pointer of `chain` to the middle of a cell."""
        # Offsets are from the canvas's centre.
        return chain.move_to_element_with_offset(self.canvas, column * CELL + CELL // 2 - 256,
                                                 row * CELL + CELL // 2 - 192)

    def click_cell(self, column, row):
        self.at_cell(ActionChains(self.driver), column, row).click().perform()

    def away(self):
        """The pointer off the canvas, over the status bar."""
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.ID, "cellField")).perform()

    def cell_colours(self):
        """The middle pixel of every cell as '#rrggbb', row by row."""
        pixels = self.canvas_pixels(0, 0, 512, 384)
        return ["#%02x%02x%02x" % tuple(pixels[i:i + 3]) for i in
                (((r * CELL + CELL // 2) * 512 + c * CELL + CELL // 2) * 4
                 for r in range(24) for c in range(32))]

    def burst_while_busy(self, points, press=False):
        """Mouse moves through cells (column, row), sent to a page busy for
        500 ms. With press, the left button goes down on the first cell and
        up on the last. Returns the cells of the moves the page was given
        (with the button held, when pressed), in order: in Chromium they
        arrive at once, merged into one event before a frame; Firefox and
        WebKit hand them over one by one, and may drop some."""
        self.driver.execute_script(
            "window.merged = 0; window.given = []; var held = arguments[1];"
            "arguments[0].addEventListener('pointermove', function (e) {"
            " var moves = e.getCoalescedEvents ? e.getCoalescedEvents() : [];"
            " merged = Math.max(merged, moves.length);"
            " (moves.length ? moves : [e]).forEach(function (m) {"
            "  if (!held || (m.buttons & 1)) given.push([m.clientX, m.clientY]); }); });"
            "setTimeout(function () { var end = performance.now() + 500;"
            " while (performance.now() < end) {} }, 0);", self.canvas, press)
        left, top = self.driver.execute_script(
            "var r = arguments[0].getBoundingClientRect(); return [r.left, r.top];", self.canvas)
        at = [(left + c * CELL + CELL // 2, top + r * CELL + CELL // 2) for c, r in points]
        time.sleep(0.05)  # the page is busy now
        if self.engine == "chromium":
            burst = webtest.InputBurst(self.driver)
            self.addCleanup(burst.close)
            if press:
                burst.mouse("mousePressed", *at[0], 1)
            for x, y in at[press:]:
                burst.mouse("mouseMoved", x, y, 1 if press else 0)
            if press:
                burst.mouse("mouseReleased", *at[-1], 0)
        else:
            actions = ActionBuilder(self.driver, duration=0)
            pointer = actions.pointer_action
            pointer.move_to_location(int(at[0][0]), int(at[0][1]))
            if press:
                pointer.pointer_down()
            for x, y in at[1:]:
                pointer.move_to_location(int(x), int(y))
            if press:
                pointer.pointer_up()
            actions.perform()
        column, row = points[-1]
        self.wait_for("document.getElementById('cellField').textContent === '%d:%d'"
                      % (column, row))
        if self.engine == "chromium":
            self.assertGreater(self.driver.execute_script("return merged"), 1)
        given = self.driver.execute_script("return given")
        return [(int((x - left) // CELL), int((y - top) // CELL)) for x, y in given]

    def swatch_colour(self, number):
        rgb = self.driver.find_element(By.ID, "swatch%d" % number).value_of_css_property(
            "background-color")
        values = [int(v) for v in rgb[rgb.index("(") + 1:rgb.index(")")].split(",")[:3]]
        return "#%02x%02x%02x" % tuple(values)

    def open_file(self, name, data):
        """Open through the dialog's file input, as a person does."""
        path = pathlib.Path(self.work, name)
        path.write_bytes(data)
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("o").key_up(
            Keys.CONTROL).perform()
        self.wait_for("!document.getElementById('overlay').hidden")
        self.assertEqual(self.driver.find_element(By.ID, "dialogTitle").text,
                         "Please choose file to load")
        self.driver.find_element(By.ID, "dialogFile").send_keys(str(path))
        self.wait_for("document.getElementById('overlay').hidden || "
                      "document.getElementById('dialogOk')")

    def save_as(self, name, type_label):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("s").key_up(
            Keys.CONTROL).perform()
        self.wait_for("document.getElementById('dialogName')")
        self.assertEqual(self.driver.find_element(By.ID, "dialogTitle").text,
                         "Please choose file to save")
        type_select = self.driver.find_element(By.ID, "dialogType")
        type_select.find_element(By.XPATH, "option[text()='%s']" % type_label).click()
        field = self.driver.find_element(By.ID, "dialogName")
        field.send_keys(name + Keys.ENTER)
        self.wait_for("document.getElementById('overlay').hidden")

    def menu_item(self, menu, text):
        self.driver.find_element(By.ID, "menu-" + menu).click()
        item = self.driver.find_element(
            By.XPATH, "//*[@id='menu-%s']/../*[@role='menu']//*[contains(@class,'item')]"
            "[.//*[@class='label' and normalize-space()='%s']]" % (menu, text))
        item.click()
        return item

    # ---- tests ----

    def test_loads_with_its_72_swatches_and_the_canvas(self):
        swatches = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#swatches .swatch'), function (s) {"
            " var r = s.getBoundingClientRect();"
            " return [s.id, r.width > 0 && r.bottom <= innerHeight && r.right <= innerWidth]; });")
        self.assertEqual(swatches, [["swatch%d" % n, True] for n in range(1, 73)])
        self.assertEqual((self.canvas.get_attribute("width"), self.canvas.get_attribute("height")),
                         ("512", "384"))
        self.assertEqual(set(self.canvas_pixels(0, 0, 512, 384)[3::4]), {255})  # drawn

    def test_swatch_then_pen_click_paints_the_cell(self):
        before = self.cell_colours()
        swatch = self.driver.find_element(By.ID, "swatch40")
        ActionChains(self.driver).click(swatch).perform()
        self.click_cell(5, 7)
        self.assertEqual(self.driver.find_element(By.ID, "cellField").text, "5:7")
        self.away()
        after = self.cell_colours()
        expected = list(before)
        expected[7 * 32 + 5] = self.swatch_colour(40)
        self.assertNotEqual(before[7 * 32 + 5], expected[7 * 32 + 5])
        self.assertEqual(after, expected)
        self.assertEqual(
            self.driver.find_element(By.ID, "colourField").value_of_css_property(
                "background-color"),
            swatch.value_of_css_property("background-color"))

    def test_quick_pen_sweep_paints_every_cell_it_crosses(self):
        # Every move the page is given must reach the editor as its own Move.
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "swatch50")).perform()
        given = self.burst_while_busy([(column, 12) for column in range(32)], press=True)
        self.away()
        colours = self.cell_colours()
        paint = self.swatch_colour(50)
        if self.engine == "chromium":
            self.assertEqual(sorted(set(given)), [(column, 12) for column in range(1, 32)])
        # A press paints nothing (as on the desktop): the moves paint.
        self.assertIn((31, 12), given)
        painted = [(c, r) for r in range(24) for c in range(32) if colours[r * 32 + c] == paint]
        self.assertEqual(painted, sorted(set(given), key=lambda cell: (cell[1], cell[0])))
        self.assertEqual(set(colours) - {paint}, {"#000000"})

    def test_touch_and_pen_paint_as_the_mouse_does(self):
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "swatch45")).perform()
        box = self.driver.execute_script(
            "var r = arguments[0].getBoundingClientRect(); return [r.left, r.top];", self.canvas)
        pointers = [(interaction.POINTER_TOUCH, "finger", 4), (interaction.POINTER_PEN, "pen", 6)]
        if self.engine == "firefox":
            pointers = pointers[:1]  # its WebDriver has no pen
        for kind, name, row in pointers:
            actions = ActionBuilder(self.driver, mouse=PointerInput(kind, name), duration=0)
            pointer = actions.pointer_action
            at = lambda c: (int(box[0] + c * CELL + CELL // 2), int(box[1] + row * CELL + CELL // 2))
            pointer.move_to_location(*at(3)).pointer_down()
            for column in (4, 5, 6):
                pointer.move_to_location(*at(column))
            pointer.pointer_up()
            actions.perform()
        self.away()
        colours = self.cell_colours()
        paint = self.swatch_colour(45)
        # The press paints nothing; the moves paint 4 to 6 of each row.
        for _, _, row in pointers:
            self.assertEqual(colours[row * 32 + 2:row * 32 + 8],
                             ["#000000", "#000000"] + [paint] * 3 + ["#000000"])

    def test_quick_line_sweep_leaves_exactly_the_last_preview(self):
        self.driver.find_element(By.ID, "tool-line").click()
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "swatch20")).perform()
        self.click_cell(2, 3)  # the anchor
        # The moves wander far and end at (9, 6), all before one frame.
        given = self.burst_while_busy([(20, 20), (30, 2), (2, 22), (15, 10), (9, 6)])
        self.assertEqual(given[-1], (9, 6))
        colours = self.cell_colours()
        paint, black = self.swatch_colour(20), "#000000"
        # The line from (2, 3) to (9, 6), cell by cell.
        line = {(2, 3), (3, 3), (4, 4), (5, 4), (6, 5), (7, 5), (8, 6), (9, 6)}
        wrong = [(c, r, colours[r * 32 + c]) for r in range(24) for c in range(32)
                 if colours[r * 32 + c] != (paint if (c, r) in line else black)]
        self.assertEqual(wrong, [])

    def test_open_then_zx_view_matches_the_linux_build_pixel_for_pixel(self):
        if not LINUX_CONVERT:
            self.skipTest("no Linux converter given")
        picture = fixture_53c()
        self.open_file("picture.53c", picture)
        self.menu_item("View", "ZX")
        self.away()
        expected = Image.open(io.BytesIO(linux_convert(
            self.work, "picture.53c", picture, "zx.png", "--view", "zx"))).convert("RGBA")
        shown = Image.frombytes("RGBA", (512, 384), self.canvas_pixels(0, 0, 512, 384))
        # Cell (0, 0) carries the cursor box after a command, as on the desktop.
        for image in (expected, shown):
            image.paste((0, 0, 0, 0), (0, 0, CELL, CELL))
        self.assertEqual(shown.tobytes(), expected.tobytes())
        checked = self.driver.find_element(By.ID, "item-4").get_attribute("aria-checked")
        self.assertEqual(checked, "true")

    def test_save_as_53c_and_tap_gives_the_linux_build_bytes(self):
        if not LINUX_CONVERT:
            self.skipTest("no Linux converter given")
        picture = fixture_53c()
        self.open_file("picture.53c", picture)
        for name, label, output in [("pic", "53c indexed (*.53c)", "pic.53c"),
                                    ("tape.tap", "ZX tape(*.tap)", "tape.tap")]:
            with self.subTest(output=output):
                self.save_as(name, label)
                expected = linux_convert(self.work, "picture.53c", picture, output)
                self.assertEqual(self.download(output), expected)

    def test_open_refuses_a_file_of_the_wrong_size_with_the_editors_message(self):
        before = self.cell_colours()
        self.open_file("short.53c", bytes(100))
        self.wait_for("document.getElementById('dialogOk')")
        self.assertEqual(self.driver.find_element(By.ID, "dialogTitle").text, "File size")
        self.assertEqual(self.driver.find_element(By.ID, "dialogBody").text, "Wrong size!")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.wait_for("document.getElementById('overlay').hidden")
        self.assertEqual(self.cell_colours(), before)

    def test_shortcuts_in_a_dialog_reach_neither_the_editor_nor_the_browser(self):
        # Left to the browser, Ctrl+O and Ctrl+S open its own chooser or save the page.
        self.driver.execute_script(
            "window.passed = []; window.addEventListener('keydown', function (e) {"
            " if (e.ctrlKey && e.key.length === 1)"
            "  passed.push(e.key + (e.defaultPrevented ? '' : ' passed')); });")
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("s").key_up(
            Keys.CONTROL).perform()
        self.wait_for("document.getElementById('dialogName')")
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("o").send_keys("s").key_up(
            Keys.CONTROL).perform()
        self.assertEqual(self.driver.execute_script("return passed"), ["s", "o", "s"])
        # Still the same dialog, and it still saves.
        self.assertEqual(self.driver.find_element(By.ID, "dialogTitle").text,
                         "Please choose file to save")
        self.driver.find_element(By.ID, "dialogName").send_keys("kept" + Keys.ENTER)
        self.assertEqual(len(self.download("kept.53c")), 768)

    def test_escape_leaves_a_dialog_when_tab_took_the_focus_behind_it(self):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("o").key_up(
            Keys.CONTROL).perform()
        self.wait_for("!document.getElementById('overlay').hidden")
        for _ in range(10):
            if self.driver.execute_script("return document.activeElement.id") == "menu-File":
                break
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"),
                         "menu-File")
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN).perform()
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "[aria-expanded=true]"), [])
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.wait_for("document.getElementById('overlay').hidden", timeout=2)
        # The editor takes input again.
        self.click_cell(1, 1)
        self.assertEqual(self.driver.find_element(By.ID, "cellField").text, "1:1")

    def test_a_file_dropped_on_the_canvas_opens_as_a_chosen_one(self):
        picture = fixture_53c()
        self.open_file("picture.53c", picture)
        self.away()
        opened = self.cell_colours()
        self.menu_item("File", "New")
        self.away()
        self.assertEqual(set(self.cell_colours()), {"#000000"})
        self.driver.execute_script(
            "var file = new File([new Uint8Array(arguments[1])], 'dropped.53c');"
            "var data = new DataTransfer(); data.items.add(file);"
            "arguments[0].dispatchEvent(new DragEvent('drop', {dataTransfer: data,"
            " bubbles: true, cancelable: true}));", self.canvas, list(picture))
        deadline = time.monotonic() + 20
        while self.cell_colours() != opened and time.monotonic() < deadline:
            time.sleep(0.05)
        self.away()
        self.assertEqual(self.cell_colours(), opened)

    def test_menus_by_keyboard_with_marks(self):
        view = self.driver.find_element(By.ID, "menu-View")
        grid = self.driver.find_element(By.ID, "item-6")
        self.assertEqual(grid.get_attribute("aria-checked"), "false")
        # Alt + the marked letter opens a menu, where the texts mark one.
        access = view.find_elements(By.CLASS_NAME, "access")
        if access:
            ActionChains(self.driver).key_down(Keys.ALT).send_keys(access[0].text.lower()).key_up(
                Keys.ALT).perform()
        else:
            view.click()
        self.assertEqual(view.get_attribute("aria-expanded"), "true")
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.assertEqual(view.get_attribute("aria-expanded"), "false")
        # From the title: down past the separator to the last item, Enter.
        view.click()
        ActionChains(self.driver).send_keys(Keys.ARROW_UP, Keys.ENTER).perform()
        self.assertEqual(view.get_attribute("aria-expanded"), "false")
        self.assertEqual(grid.get_attribute("aria-checked"), "true")
        # In a menu opened by its key, an item's own key chooses it.
        if access:
            ActionChains(self.driver).key_down(Keys.ALT).send_keys("d").key_up(
                Keys.ALT).send_keys("l").perform()
            self.assertEqual(self.driver.find_element(By.ID, "item-10").get_attribute(
                "aria-checked"), "true")
            self.assertEqual(self.driver.find_element(By.ID, "menu-Draw").get_attribute(
                "aria-expanded"), "false")
        titles = [e.text for e in self.driver.find_elements(By.CSS_SELECTOR,
                                                             "#menubar > .menu > button")]
        self.assertEqual(titles, ["File", "View", "Draw"])
        file_items = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#menu-File + [role=menu] .label'))"
            ".map(function (e) { return e.textContent; });")
        self.assertEqual(file_items, ["New", "Open", "Save"])  # a page has no Quit

    def test_reload_keeps_the_picture_colour_tool_and_view(self):
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "swatch30")).perform()
        self.click_cell(10, 10)
        self.menu_item("Draw", "Fill")
        self.menu_item("View", "ZX")
        self.away()
        before = self.cell_colours()
        self.driver.refresh()
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")
        self.away()
        self.assertEqual(self.cell_colours(), before)
        marks = self.driver.execute_script(
            "return [4, 5, 11, 8].map(function (c) {"
            " return document.getElementById('item-' + c).getAttribute('aria-checked'); });")
        self.assertEqual(marks, ["true", "false", "true", "false"])


    # ---- the stored state and dropped files ----

    def drop(self, name, data):
        """A file dropped on the canvas, as a browser delivers it."""
        self.driver.execute_script(
            "var file = new File([new Uint8Array(arguments[1])], arguments[2]);"
            "var data = new DataTransfer(); data.items.add(file);"
            "arguments[0].dispatchEvent(new DragEvent('drop', {dataTransfer: data,"
            " bubbles: true, cancelable: true}));", self.canvas, list(data), name)

    def reload_with_state(self, state):
        """The page loaded again with these bytes stored, as an earlier visit left them."""
        time.sleep(0.1)  # the page's own last write is out
        self.driver.execute_script(
            "localStorage.setItem('quorvane-state', btoa(String.fromCharCode.apply(null,"
            " arguments[0])));", list(state))
        self.driver.refresh()
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")
        self.away()

    def marks(self, *commands):
        return self.driver.execute_script(
            "return arguments[0].map(function (c) {"
            " return document.getElementById('item-' + c).getAttribute('aria-checked'); });",
            list(commands))

    def stored_length(self):
        return self.driver.execute_script(
            "return atob(localStorage.getItem('quorvane-state') || '').length")

    def test_reload_keeps_an_opened_atr_with_flash_and_ink_below_paper_exactly(self):
        # 0x38 and 0xB8 (flash) have no palette row; 0x52 has.
        atr = bytes((0x38, 0xB8, 0x52)[n % 3] for n in range(768))
        self.drop("odd.atr", atr)
        self.wait_for("atob(localStorage.getItem('quorvane-state') || '').charCodeAt(773) === 0xB8")
        self.menu_item("View", "ZX")
        self.away()
        before = self.canvas_pixels(0, 0, 512, 384)
        self.driver.refresh()
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")
        self.away()
        self.assertEqual(self.canvas_pixels(0, 0, 512, 384), before)
        self.assertEqual(self.stored_length(), 768 + 4 + 768)

    def test_the_state_stored_by_earlier_versions_still_loads(self):
        picture = fixture_53c()
        self.open_file("picture.53c", picture)
        self.away()
        expected = self.cell_colours()
        # Indices, then colour 30, Fill (11), "53c" (5), no grid.
        self.reload_with_state(picture + bytes((30, 11, 5, 0)))
        self.assertEqual(self.cell_colours(), expected)
        self.assertEqual(self.marks(11, 8, 5, 4, 6), ["true", "false", "true", "false", "false"])
        # Kept again in the form with the attributes after the next input.
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "swatch3")).perform()
        self.wait_for("atob(localStorage.getItem('quorvane-state')).length === 1540")

    def test_bad_stored_bytes_fall_back_alone_and_run_no_command(self):
        picture = bytearray(fixture_53c())
        picture[32 * 2 + 5] = 72  # names no palette row
        # A tool byte of 0 is New's number, 1 Open's: neither may run.
        for tool in (0, 1):
            with self.subTest(tool=tool):
                self.reload_with_state(bytes(picture) + bytes((30, tool, 4, 1)))
                self.assertTrue(self.driver.execute_script(
                    "return document.getElementById('overlay').hidden"))
                self.assertEqual(self.marks(8, 4, 6), ["true", "true", "true"])  # Pen, ZX, grid
                self.menu_item("View", "53c")
                self.menu_item("View", "Grid")
                self.away()
                colours = self.cell_colours()
                expected = self.expected_colours(fixture_53c())
                expected[32 * 2 + 5] = "#000000"  # as at start-up
                self.assertEqual(colours, expected)

    def expected_colours(self, picture):
        """What the "53c" view shows for these indices, from the swatches' colours."""
        palette = [self.swatch_colour(i + 1) for i in range(72)]
        return [palette[b] for b in picture]

    def test_a_dropped_atr_is_read_as_attributes(self):
        self.drop("dropped.ATR", bytes([0x38]) * 768)
        # The indices stay: 0x38 has no palette row, the "53c" view is black.
        self.wait_for("atob(localStorage.getItem('quorvane-state') || '').charCodeAt(772) === 0x38")
        self.away()
        self.assertEqual(set(self.cell_colours()), {"#000000"})
        # The ZX view shows the attributes: white paper, black ink.
        self.menu_item("View", "ZX")
        self.away()
        cell = self.canvas_pixels(16 * 5, 16 * 5, 4, 1)
        self.assertEqual(list(cell[:3]) + list(cell[8:11]), [192, 192, 192, 0, 0, 0])

    def test_a_dropped_file_of_another_type_gets_a_message_and_changes_nothing(self):
        self.open_file("picture.53c", fixture_53c())
        self.away()
        before = self.cell_colours()
        stored = self.driver.execute_script("return localStorage.getItem('quorvane-state')")
        self.drop("photo.png", fixture_53c())
        self.wait_for("document.getElementById('dialogOk')")
        self.assertEqual(self.driver.find_element(By.ID, "dialogTitle").text, "File open")
        self.assertEqual(self.driver.find_element(By.ID, "dialogBody").text,
                         "not a .53c or .atr picture:\nphoto.png")
        self.driver.find_element(By.ID, "dialogOk").click()
        self.wait_for("document.getElementById('overlay').hidden")
        self.away()
        self.assertEqual(self.cell_colours(), before)
        self.assertEqual(
            self.driver.execute_script("return localStorage.getItem('quorvane-state')"), stored)


class LaunchedFiles(webtest.PageTest):
    """Files the installed app is asked to open, as the browser's launch
    queue hands them to the page: a handle per file."""

    def test_each_opens_in_turn_by_its_extension_with_opens_messages(self):
        self.add_init_script(
            "Object.defineProperty(window, 'launchQueue', { configurable: true, value: {"
            " setConsumer: function (consumer) { window.launchConsumer = consumer; } } });")
        self.open_page()
        self.wait_for("window.launchConsumer")
        picture = fixture_53c()
        self.driver.execute_script(
            "function handle(name, bytes) { return { kind: 'file', name: name, getFile:"
            " function () { return bytes ? Promise.resolve(new File([new Uint8Array(bytes)],"
            " name)) : Promise.reject(new DOMException('gone', 'NotFoundError')); } }; }"
            "launchConsumer({ files: [handle('notes.txt', [1, 2]), handle('gone.53c', null),"
            " handle('picture.53c', arguments[0])] });", list(picture))
        for text in ("not a .53c or .atr picture:\nnotes.txt", "cannot read:\ngone.53c"):
            self.wait_for("document.getElementById('dialogOk')")
            self.assertEqual(self.driver.find_element(By.ID, "dialogTitle").text, "File open")
            self.assertEqual(self.driver.find_element(By.ID, "dialogBody").text, text)
            self.driver.find_element(By.ID, "dialogOk").click()
        # The last one stays, as Open shows it.
        self.wait_for("document.getElementById('overlay').hidden && "
                      "atob(localStorage.getItem('quorvane-state') || '').charCodeAt(1) === %d"
                      % picture[1])
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.ID, "cellField")).perform()
        palette = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('.swatch')).map(function (s) {"
            " return getComputedStyle(s).backgroundColor; });")
        shown = self.canvas_pixels(0, 0, 512, 384)
        wrong = [n for n, index in enumerate(picture)
                 if "rgb(%d, %d, %d)" % tuple(shown[((n // 32 * 16 + 3) * 512 + n % 32 * 16 + 8)
                                                    * 4:][:3]) != palette[index]]
        self.assertEqual(wrong, [])


class Offline(webtest.PageTest):
    def test_loads_with_the_server_stopped_after_the_first_visit(self):
        self.open_page()
        self.wait_for("navigator.serviceWorker.controller || false", timeout=30)
        self.server.stop()
        self.driver.refresh()
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")
        # The canvas shows the picture: the first frame is drawn.
        self.assertEqual(self.canvas_pixels(100, 100, 1, 1)[3], 255)

    def test_a_first_visit_fetches_the_editor_and_keeps_the_rest_when_idle(self):
        # The page is kept busy for 2 s from just after it is ready.
        self.add_init_script(
            "window.QuorvaneReady = function () { setTimeout(function () {"
            " var end = performance.now() + 2000; while (performance.now() < end) {}"
            " window.busyUntil = (performance.timeOrigin + end) / 1000; }, 0); };")
        self.open_page()
        ready = self.driver.execute_script(
            "return (performance.timeOrigin +"
            " performance.getEntriesByName('quorvane-ready')[0].startTime) / 1000")
        before_ready = [path for when, path in self.server.timed if when < ready]
        self.assertIn("/quorvane.js", before_ready)
        self.assertEqual([p for p in before_ready if "convert" in p], [])
        # Then, once the page has nothing to do, the converter is kept too.
        self.wait_until_kept("convert.html")
        self.wait_until_kept("convert-worker.js")
        busy_until = self.driver.execute_script("return window.busyUntil")
        fetched = [when for when, path in self.server.timed if path == "/convert-worker.js"]
        self.assertTrue(fetched)
        self.assertGreaterEqual(min(fetched), busy_until - 0.01)

    def test_opens_from_file_without_a_server(self):
        self.server.stop()
        self.open_page(base=webtest.SITE.as_uri() + "/")
        ActionChains(self.driver).click(self.driver.find_element(By.ID, "swatch3")).perform()
        canvas = self.driver.find_element(By.ID, "canvas")
        ActionChains(self.driver).move_to_element_with_offset(canvas, -256 + 8, -192 + 24).click().perform()
        self.assertEqual(self.driver.find_element(By.ID, "cellField").text, "0:1")

    def test_manifest_names_its_icons_at_their_sizes(self):
        manifest = json.loads((webtest.SITE / "manifest.webmanifest").read_text())
        sizes = set()
        for icon in manifest["icons"] + manifest["file_handlers"][0]["icons"]:
            with Image.open(webtest.SITE / icon["src"]) as image:
                self.assertEqual("%dx%d" % image.size, icon["sizes"])
                image = image.convert("RGBA")
                if icon.get("purpose") != "maskable":
                    self.assertEqual(image.getpixel((0, 0))[3], 0)  # transparent round the art
                    sizes.add(icon["sizes"])
                    continue
                # Opaque, and the art inside the circle every launcher's mask keeps.
                size = image.size[0]
                background = image.getpixel((0, 0))
                self.assertEqual(background[3], 255)
                outside = [(x, y) for y in range(0, size, 4) for x in range(0, size, 4)
                           if (x - size / 2) ** 2 + (y - size / 2) ** 2 > (0.4 * size) ** 2
                           and image.getpixel((x, y)) != background]
                self.assertEqual(outside, [])
                self.assertNotEqual(image.getpixel((size // 2, size // 2)), background)
                sizes.add("maskable " + icon["sizes"])
        self.assertEqual(sizes, {"192x192", "512x512", "maskable 512x512"})

    def test_page_loads_at_most_one_mebibyte(self):
        self.open_page()
        total = self.driver.execute_script(
            "var n = performance.getEntriesByType('navigation')[0].decodedBodySize;"
            "performance.getEntriesByType('resource').forEach(function (e) {"
            " n += e.decodedBodySize; }); return n;")
        self.assertGreater(total, 100000)  # the wasm is in it
        self.assertLessEqual(total, 1 << 20)


if __name__ == "__main__":
    unittest.main()
