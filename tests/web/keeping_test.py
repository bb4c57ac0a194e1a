"""What the editor page keeps: the picture in the
browser's storage with several tabs open, when that storage is full or off,
and the files Save hands to the browser."""
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import webtest

CELL = 16



class KeepingTest(webtest.PageTest):
    def click_cell(self, column, row):
        canvas = self.driver.find_element(By.ID, "canvas")
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, column * CELL + CELL // 2 - 256, row * CELL + CELL // 2 - 192).click().perform()

    def painted(self):
        """Each cell, row by row: '.' for black, '#' for a colour (read from
        a pixel clear of the cursor box)."""
        pixels = self.canvas_pixels(0, 0, 512, 384)
        out = []
        for row in range(24):
            for column in range(32):
                at = ((row * CELL + 3) * 512 + column * CELL + 8) * 4
                out.append("#" if any(pixels[at:at + 3]) else ".")
        return "".join(out)

    def cells(self, *cells):
        """The painted-cell string with just these cells painted."""
        out = ["."] * (32 * 24)
        for column, row in cells:
            out[row * 32 + column] = "#"
        return "".join(out)

    def message(self):
        self.wait_for("document.getElementById('dialogOk')")
        return (self.driver.find_element(By.ID, "dialogTitle").text,
                self.driver.find_element(By.ID, "dialogBody").text)


class Storage(KeepingTest):
    def test_storage_full_is_said_once_and_painting_goes_on(self):
        self.open_page()
        # Everything the browser gives this origin taken, to the last byte,
        # once the page's own state is out of the way.
        self.driver.execute_script(
            "localStorage.removeItem('quorvane-state');"
            "var chunk = 'x'.repeat(1 << 20), n = 0;"
            "for (var size = 1 << 20; size >= 1; size >>= 1) {"
            "  chunk = chunk.slice(0, size);"
            "  for (;;) { try { localStorage.setItem('filler' + n++, chunk); }"
            "             catch (e) { break; } } }")
        # A new colour is the first change to keep.
        self.driver.execute_script("Module._qv_swatch(30);")
        title, text = self.message()
        self.assertEqual(title, "Storage")
        self.assertEqual(text, "The picture is not being kept: the browser's storage for this "
                               "page is full.\nPainting goes on; Save keeps the picture in a file.")
        self.driver.find_element(By.ID, "dialogOk").click()
        for column in range(3, 10):
            self.click_cell(column, 3)
        self.assertEqual(self.painted(), self.cells(*[(c, 3) for c in range(3, 10)]))
        self.assertTrue(self.driver.execute_script(
            "return document.getElementById('overlay').hidden"))

    def test_storage_off_is_said_at_start_and_painting_goes_on(self):
        # As Chromium has it when the user blocks site data: every touch of
        # localStorage throws.
        self.add_init_script(
            "Object.defineProperty(window, 'localStorage', { get: function () {"
            " throw new DOMException('Access is denied for this document.',"
            " 'SecurityError'); } });")
        self.open_page()
        self.assertEqual(self.message()[1], "The picture is not being kept: the browser keeps no "
                         "storage for this page.\nPainting goes on; Save keeps the picture in a "
                         "file.")
        self.driver.find_element(By.ID, "dialogOk").click()
        self.driver.execute_script("Module._qv_swatch(30);")
        for column in range(0, 4):
            self.click_cell(column, 0)
        self.assertEqual(self.painted(), self.cells(*[(c, 0) for c in range(0, 4)]))
        self.assertTrue(self.driver.execute_script(
            "return document.getElementById('overlay').hidden"))


class Tabs(KeepingTest):
    def test_strokes_in_two_tabs_all_come_back_in_both_after_a_reload(self):
        if webtest.ENGINE != "chromium":
            self.skipTest("two tabs are driven in Chromium")
        self.open_page()
        self.driver.execute_script("Module._qv_swatch(30);")
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.open_page()
        self.driver.execute_script("Module._qv_swatch(40);")
        second = self.driver.current_window_handle
        # Turn by turn, each tab painting on what it last saw of the other.
        turns = [(second, [(1, 1), (2, 1), (3, 1)]), (first, [(5, 5)]),
                 (second, [(9, 9), (10, 10)]), (first, [(3, 1), (20, 3)]),
                 (second, [(31, 23)])]
        for handle, cells in turns:
            self.driver.switch_to.window(handle)
            for cell in cells:
                self.click_cell(*cell)
        everything = self.cells(*[cell for _, cells in turns for cell in cells])
        for handle in (first, second):
            self.driver.switch_to.window(handle)
            deadline = time.monotonic() + 10
            while self.painted() != everything and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(self.painted(), everything)
        for handle in (second, first):
            self.driver.switch_to.window(handle)
            self.reload()
            self.assertEqual(self.painted(), everything)


class Saving(KeepingTest):
    NOTE = ("A name is needed before the extension: browsers drop the dots and spaces that "
            "start a name.")

    def setUp(self):
        super().setUp()
        self.open_page()

    def save_dialog(self):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("s").key_up(
            Keys.CONTROL).perform()
        self.wait_for("document.getElementById('dialogName')")

    def type_name(self, name, type_label):
        field = self.driver.find_element(By.ID, "dialogName")
        field.clear()
        self.driver.find_element(By.ID, "dialogType").find_element(
            By.XPATH, "option[text()='%s']" % type_label).click()
        field.send_keys(name + Keys.ENTER)

    def test_every_accepted_name_downloads_with_its_extension_or_says_why_not(self):
        long_name = "a" * 250
        cases = [("pic", "53c indexed (*.53c)", "pic.53c"),
                 (long_name, "53c indexed (*.53c)", "a" * 124 + ".53c"),
                 (long_name + ".png", "Portable Network Graphics(*.png)", "a" * 124 + ".png"),
                 ("..pic", "ZX attributes(*.atr)", "pic.atr"),
                 ("folder/sky.tap", "ZX tape(*.tap)", "sky.tap")]
        for typed, label, expected in cases:
            with self.subTest(typed=typed[:20]):
                self.save_dialog()
                self.type_name(typed, label)
                self.wait_for("document.getElementById('overlay').hidden")
                self.assertGreater(len(self.download(expected)), 0)
        # Names no browser keeps as they are: the dialog stays, says why, and
        # keeps what was typed and chosen.
        self.save_dialog()
        for typed in [".", "..", ".53c", " .53c", ""]:
            with self.subTest(typed=typed):
                self.type_name(typed, "ZX 6912 screen(*.scr)" if typed == "." else
                               "53c indexed (*.53c)")
                self.wait_for("document.getElementById('dialogNote')")
                self.assertEqual(self.driver.find_element(By.ID, "dialogNote").text, self.NOTE)
                self.assertEqual(self.driver.find_element(By.ID, "dialogName").get_attribute(
                    "value"), typed)
        self.type_name("kept", "ZX 6912 screen(*.scr)")
        self.wait_for("document.getElementById('overlay').hidden")
        self.assertEqual(len(self.download("kept.scr")), 6912)

    def test_messages_name_the_file_as_the_user_chose_it(self):
        path = self.work + "/bad.53c"
        with open(path, "wb") as f:
            f.write(bytes([200]) * 768)
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("o").key_up(
            Keys.CONTROL).perform()
        self.wait_for("document.getElementById('dialogFile')")
        self.driver.find_element(By.ID, "dialogFile").send_keys(path)
        self.assertEqual(self.message(), ("File open", "not a 53c picture:\nbad.53c"))


if __name__ == "__main__":
    unittest.main()
