"""The editor page on the screens people have: phones and tablets both ways
up, desktops, and browser zoom, emulated in headless Chromium through
DevTools (a CSS viewport, a device pixel ratio, a touch screen). Screenshots
of each go to $QUORVANE_WEB_SHOTS when it names a folder."""
import os
import pathlib
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import webtest

CELL = 16
SHOTS = os.environ.get("QUORVANE_WEB_SHOTS", "")

# name: CSS viewport, device pixel ratio, a phone or tablet (touch, coarse pointer).
# Browser zoom at 200 % halves the CSS viewport and doubles the ratio.
SCREENS = {
    "phone 390x844": (390, 844, 3, True),
    "phone turned 844x390": (844, 390, 3, True),
    "tablet 820x1180": (820, 1180, 2, True),
    "desktop 1280x720": (1280, 720, 1, False),
    "desktop 1920x1080": (1920, 1080, 1, False),
    "200 % of 1280x720": (640, 360, 2, False),
    "200 % of 1920x1080": (960, 540, 2, False),
}


def click_at(driver, x, y):
    """A mouse click at a point of the viewport, in CSS pixels."""
    actions = ActionBuilder(driver)
    actions.pointer_action.move_to_location(int(x), int(y)).click()
    actions.perform()


def rect(driver, element_id):
    return driver.execute_script(
        "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,"
        " width: r.width, height: r.height};", element_id)


class Screens(webtest.PageTest):
    def on_screen(self, name):
        """The page loaded afresh on that screen; its viewport and ratio."""
        width, height, ratio, touch = SCREENS[name]
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": touch})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": touch, "maxTouchPoints": 5})
        self.open_page()
        return width, height, ratio, touch

    def shot(self, name, what):
        if SHOTS:
            pathlib.Path(SHOTS).mkdir(parents=True, exist_ok=True)
            self.driver.save_screenshot(os.path.join(SHOTS, "%s %s.png" % (name, what)))

    def assert_inside(self, box, width, height, what):
        slack = 0.01
        self.assertGreaterEqual(box["left"], -slack, what)
        self.assertGreaterEqual(box["top"], -slack, what)
        self.assertLessEqual(box["right"], width + slack, what)
        self.assertLessEqual(box["bottom"], height + slack, what)

    def test_the_client_area_fits_whole_at_the_largest_crisp_scale(self):
        for name in SCREENS:
            with self.subTest(screen=name):
                width, height, ratio, _ = self.on_screen(name)
                self.shot(name, "page")
                client = rect(self.driver, "client")
                self.assert_inside(client, width, height, "client area")
                scale = client["width"] / 640
                self.assertAlmostEqual(client["height"] / 480, scale, places=6)
                if scale >= 1:
                    # Whole device pixels, and one more would not fit.
                    self.assertAlmostEqual(scale * ratio, round(scale * ratio), places=6)
                    bigger = scale + 1 / ratio
                    self.assertTrue(640 * bigger > width or 480 * bigger > height)
                else:
                    self.assertTrue(abs(640 * scale - width) < 0.01 or
                                    abs(480 * scale - height) < 0.01)
                # Centred, to a device pixel.
                self.assertLessEqual(abs(client["left"] - (width - client["right"])), 1)
                self.assertLessEqual(abs(client["top"] - (height - client["bottom"])), 1)
                # Every part on screen, and nothing to scroll to.
                parts = self.driver.execute_script(
                    "return Array.from(document.querySelectorAll('#canvas, .swatch,"
                    " #tools button, #menubar button, #colourField, #cellField'))"
                    ".map(function (e) { var r = e.getBoundingClientRect();"
                    " return [e.id || e.textContent, r.left, r.top, r.right, r.bottom]; });")
                self.assertEqual(len([p for p in parts if p[0].startswith("swatch")]), 72)
                outside = [p[0] for p in parts
                           if p[1] < -0.01 or p[2] < -0.01 or p[3] > width + 0.01
                           or p[4] > height + 0.01]
                self.assertEqual(outside, [])
                scrolled = self.driver.execute_script(
                    "window.scrollTo(500, 500); var root = document.documentElement;"
                    "return [window.scrollX, window.scrollY, root.scrollWidth - root.clientWidth,"
                    " root.scrollHeight - root.clientHeight];")
                self.assertEqual(scrolled, [0, 0, 0, 0])

    def test_the_pointer_finds_its_cell_through_the_scale(self):
        for name in ("phone 390x844", "desktop 1920x1080", "200 % of 1280x720"):
            with self.subTest(screen=name):
                self.on_screen(name)
                ActionChains(self.driver).click(
                    self.driver.find_element(By.ID, "swatch40")).perform()
                canvas = rect(self.driver, "canvas")
                scale = canvas["width"] / 512
                for column, row in [(0, 0), (31, 23), (17, 5)]:
                    x = canvas["left"] + (column * CELL + CELL / 2) * scale
                    y = canvas["top"] + (row * CELL + CELL / 2) * scale
                    click_at(self.driver, x, y)
                    self.assertEqual(self.driver.find_element(By.ID, "cellField").text,
                                     "%d:%d" % (column, row))
                painted = self.driver.execute_script(
                    "var d = document.getElementById('canvas').getContext('2d')"
                    ".getImageData(0, 0, 512, 384).data, out = [];"
                    "for (var r = 0; r < 24; ++r) for (var c = 0; c < 32; ++c) {"
                    "  var i = ((r * 16 + 3) * 512 + c * 16 + 8) * 4;"
                    "  if (d[i] + d[i + 1] + d[i + 2]) out.push(c + ':' + r); }"
                    "return out;")
                self.assertEqual(sorted(painted), ["0:0", "17:5", "31:23"])

    def test_dialogs_and_messages_are_whole_and_centred_in_the_viewport(self):
        for name in SCREENS:
            with self.subTest(screen=name):
                width, height, _, touch = self.on_screen(name)
                # The Save dialog, then the Fill message over the picture.
                ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("s").key_up(
                    Keys.CONTROL).perform()
                self.wait_for("document.getElementById('dialogName')")
                self.shot(name, "save")
                self.assert_dialog_whole(width, height, touch)
                self.driver.find_element(By.ID, "dialogCancel").click()
                self.wait_for("document.getElementById('overlay').hidden")
                self.driver.find_element(By.ID, "tool-fill").click()
                canvas = rect(self.driver, "canvas")
                click_at(self.driver, canvas["left"] + canvas["width"] / 2,
                         canvas["top"] + canvas["height"] / 2)
                self.wait_for("document.getElementById('dialogOk')")
                self.assertEqual(self.driver.find_element(By.ID, "dialogBody").text,
                                 "try another color")
                self.shot(name, "message")
                self.assert_dialog_whole(width, height, touch)
                self.driver.find_element(By.ID, "dialogOk").click()
                self.wait_for("document.getElementById('overlay').hidden")

    def assert_dialog_whole(self, width, height, touch):
        dialog = rect(self.driver, "dialog")
        self.assert_inside(dialog, width, height, "dialog")
        self.assertLessEqual(abs(dialog["left"] - (width - dialog["right"])), 1.5)
        self.assertLessEqual(abs(dialog["top"] - (height - dialog["bottom"])), 1.5)
        for button in self.driver.find_elements(By.CSS_SELECTOR, "#dialogButtons button"):
            box = rect(self.driver, button.get_attribute("id"))
            self.assert_inside(box, width, height, button.text)
            if touch:
                self.assertGreaterEqual(box["height"], 32, button.text)

    def test_menu_items_are_finger_sized_on_touch_screens(self):
        for name in ("phone 390x844", "phone turned 844x390", "tablet 820x1180"):
            with self.subTest(screen=name):
                width, height, _, _ = self.on_screen(name)
                for menu in ("File", "View", "Draw"):
                    self.driver.find_element(By.ID, "menu-" + menu).click()
                    self.shot(name, "menu " + menu)
                    items = self.driver.execute_script(
                        "return Array.from(document.querySelectorAll("
                        "'#menu-' + arguments[0] + ' + [role=menu] .item')).map(function (e) {"
                        " var r = e.getBoundingClientRect(); return [r.height, r.bottom]; });",
                        menu)
                    self.assertTrue(items)
                    for item_height, bottom in items:
                        self.assertGreaterEqual(item_height, 32)
                        self.assertLessEqual(bottom, height)
                    ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()

    def test_finger_strokes_paint_at_every_edge_of_the_canvas(self):
        # Beside the menu bar and the tool strip the browser gives a finger's
        # press to the nearest button unless the page takes it back.
        self.on_screen("phone 390x844")
        self.driver.execute_script("Module._qv_swatch(50);")
        canvas = rect(self.driver, "canvas")
        scale = canvas["width"] / 512
        history = self.driver.execute_script("return history.length")

        def touch(kind, column, row):
            points = [] if kind == "touchEnd" else [{
                "x": canvas["left"] + (column * CELL + CELL / 2) * scale,
                "y": canvas["top"] + (row * CELL + CELL / 2) * scale}]
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                        {"type": kind, "touchPoints": points})

        strokes = {"row 0 under the menu bar": [(c, 0) for c in range(0, 12)],
                   "column 0 beside the tool strip": [(0, r) for r in range(2, 20)],
                   "the last column, upwards": [(31, r) for r in range(22, 1, -1)],
                   "row 23, rightwards": [(c, 23) for c in range(0, 32)]}
        for cells in strokes.values():
            touch("touchStart", *cells[0])
            for cell in cells[1:]:
                touch("touchMove", *cell)
            touch("touchEnd", 0, 0)
        painted = set(self.driver.execute_script(
            "var d = document.getElementById('canvas').getContext('2d')"
            ".getImageData(0, 0, 512, 384).data, out = [];"
            "for (var r = 0; r < 24; ++r) for (var c = 0; c < 32; ++c) {"
            "  var i = ((r * 16 + 3) * 512 + c * 16 + 8) * 4;"
            "  if (d[i] + d[i + 1] + d[i + 2]) out.push(c + ':' + r); }"
            "return out;"))
        for name, cells in strokes.items():
            # A press paints nothing by itself: every cell the finger moved to does.
            expected = {"%d:%d" % cell for cell in cells[1:]}
            self.assertEqual(expected - painted, set(), name)
        self.assertEqual(self.driver.execute_script(
            "return [history.length, scrollX, scrollY,"
            " document.getElementById('overlay').hidden]"), [history, 0, 0, True])
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "[aria-expanded=true]"), [])

    def test_swatches_and_tool_buttons_open_no_browser_menu_and_keep_no_mark(self):
        self.open_page()
        self.driver.execute_script(
            "window.menus = []; window.addEventListener('contextmenu', function (e) {"
            " menus.push((e.target.id || e.target.parentNode.id) +"
            " (e.defaultPrevented ? '' : ' opened')); });")
        for element_id in ("swatch7", "tool-pen", "canvas"):
            ActionChains(self.driver).context_click(
                self.driver.find_element(By.ID, element_id)).perform()
        self.assertEqual(self.driver.execute_script("return menus"),
                         ["swatch7", "tool-pen", "canvas"])
        # A clicked button looks like the others once the pointer has left it.
        idle = self.driver.find_element(By.ID, "tool-fill")
        looks = "return [getComputedStyle(arguments[0]).backgroundColor," \
                " getComputedStyle(arguments[0]).outlineStyle]"
        before = self.driver.execute_script(looks, idle)
        self.driver.find_element(By.ID, "tool-line").click()
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.ID, "cellField")).perform()
        self.assertEqual(self.driver.execute_script(
            looks, self.driver.find_element(By.ID, "tool-line")), before)
        self.assertEqual(self.driver.find_element(By.ID, "item-10").get_attribute(
            "aria-checked"), "true")


if __name__ == "__main__":
    unittest.main()
