"""Shared by the web tests: the site served on 127.0.0.1, a browser of the
engine in $QUORVANE_WEB_ENGINE (chromium, firefox or webkit) driven through
Selenium's API, downloads into a folder of the test's, and the console the
page wrote to.

- chromium: Debian's Chromium, headless, through chromedriver.
- firefox: Firefox ESR, headless, spoken to over WebDriver BiDi on its own
  --remote-debugging-port (Debian has no geckodriver): BidiExecutor stands
  where Selenium's HTTP connection would, so the tests call the same API.
- webkit: WebKitWebDriver driving MiniBrowser --automation under an Xvfb of
  this process's own.

The site is the folder in $QUORVANE_WEB_SITE (the build's site directory)."""
import atexit
import base64
import functools
import http.server
import io
import itertools
import json
import os
import pathlib
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options as ChromeOptions
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.remote.command import Command
from selenium.webdriver.webkitgtk.options import Options as WebKitOptions
from selenium.webdriver.webkitgtk.service import Service as WebKitService

SITE = pathlib.Path(os.environ.get("QUORVANE_WEB_SITE", "site")).resolve()
ENGINE = os.environ.get("QUORVANE_WEB_ENGINE", "chromium")
ENGINES = ("chromium", "firefox", "webkit")
if ENGINE not in ENGINES:
    raise SystemExit("QUORVANE_WEB_ENGINE must be one of %s, not %r" % (ENGINES, ENGINE))
WINDOW = (800, 700)  # the viewport every engine starts with
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # WebDriver's key of an element reference
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# WebKitWebDriver gives no console, and MiniBrowser under automation writes
# none out: in WebKit the served pages get this first, and the test reads
# what it kept. It sees what the page logs and throws, not the engine's own
# warnings.
CONSOLE_HOOK = b"""<script>(function () {
  var kept = window.quorvaneConsole = [];
  ['error', 'warn'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      kept.push(level + ' ' + Array.prototype.join.call(arguments, ' '));
      return original.apply(console, arguments);
    };
  });
  addEventListener('error', function (e) {
    kept.push('error ' + (e.message || 'cannot load ' + (e.target.src || e.target.href)));
  }, true);
  addEventListener('unhandledrejection', function (e) { kept.push('error ' + e.reason); });
})();</script>"""


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm",
                      ".webmanifest": "application/manifest+json"}

    def log_message(self, *args):
        pass

    def send_head(self):
        self.server.requests.append(self.path)
        self.server.timed.append((time.time(), self.path))
        path = pathlib.Path(self.translate_path(self.path))
        if path.is_dir():
            path = path / "index.html"
        if ENGINE != "webkit" or path.suffix != ".html" or not path.is_file():
            return super().send_head()
        first = CONSOLE_HOOK + b"".join(b"<script>%s</script>" % script.encode()
                                        for script in self.server.init_scripts)
        text = path.read_bytes().replace(b"<head>", b"<head>" + first, 1)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        return io.BytesIO(text)


class Server:
    """The site on 127.0.0.1 at a free port, in a thread, until stop().
    `requests` lists the paths asked for, in order; `timed` the same with
    the time each came."""

    def __init__(self, root=SITE):
        handler = functools.partial(_Handler, directory=str(root))
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.requests = self.httpd.requests = []
        self.timed = self.httpd.timed = []  # (seconds since the epoch, path)
        self.init_scripts = self.httpd.init_scripts = []
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None


# ---- Chromium -----------------------------------------------------------------

def _start_chromium(download_dir, profile_dir):
    options = ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=%d,%d" % WINDOW,
                 "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                 "--disable-default-apps", "--disable-extensions", "--no-pings",
                 "--disable-features=OptimizationHints,AutofillServerCommunication,"
                 "MediaRouter,Translate",
                 # No name is looked up: the site is at 127.0.0.1.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--user-data-dir=" + profile_dir):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
        "safebrowsing.enabled": False,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=ChromeService(shutil.which("chromedriver") or
                                                    "/usr/bin/chromedriver"), options=options)
    _window_viewport(driver, *WINDOW)
    # Headless Chromium asks before it saves; this lets every download through.
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": download_dir})

    def console():
        return ["%s %s" % (e["level"], e["message"]) for e in driver.get_log("browser")
                if e["level"] in ("SEVERE", "WARNING")]
    driver.quorvane_console = console
    return driver


# ---- Firefox over WebDriver BiDi ----------------------------------------------

# Firefox asks nothing at a download, and reaches for no server of its own:
# no updates, telemetry, remote settings, push, safe browsing or portal checks.
FIREFOX_PREFS = {
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
    "browser.download.always_ask_before_handling_new_types": False,
    "browser.download.start_downloads_in_tmp_dir": False,
    "browser.download.manager.showWhenStarting": False,
    "browser.download.alwaysOpenPanel": False,
    "browser.download.panel.shown": True,
    # Readbacks of a canvas get noise against fingerprinting: the tests
    # compare pixels.
    "privacy.fingerprintingProtection": False,
    "privacy.resistFingerprinting": False,
    "app.update.disabledForTesting": True,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "app.shield.optoutstudies.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.ping-centre.telemetry": False,
    "browser.region.network.url": "",
    "browser.region.update.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.downloads.remote.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.search.update": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage": "about:blank",
    "browser.startup.page": 0,
    "browser.topsites.contile.enabled": False,
    "browser.urlbar.suggest.quicksuggest.sponsored": False,
    "captivedetect.canonicalURL": "",
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "dom.push.connection.enabled": False,
    "dom.push.serverURL": "",
    "extensions.blocklist.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.update.enabled": False,
    "geo.provider.network.url": "",
    "identity.fxaccounts.enabled": False,
    "media.gmp-manager.url": "",
    "media.gmp-provider.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.http.speculative-parallel-limit": 0,
    "network.prefetch-next": False,
    "network.trr.mode": 5,
    "security.OCSP.enabled": 0,
    "security.remote_settings.crlite_filters.enabled": False,
    "services.settings.server": "data:,#remote-settings-off",
    # Whatever still reaches out goes to a proxy that is not there, and every
    # name is 127.0.0.1 without a look-up; the test's own server is direct.
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.share_proxy_settings": True,
    "network.proxy.no_proxies_on": "127.0.0.1,localhost",
    "network.proxy.allow_hijacking_localhost": False,
    "network.dns.forceResolve": "127.0.0.1",
    "network.dns.native_https_query": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.server": "",
    "toolkit.telemetry.unified": False,
}

_KEYS_OF_ERRORS = {
    "no such element": "no such element", "invalid argument": "invalid argument",
    "no such node": "stale element reference", "no such frame": "no such window",
}


class BidiError(Exception):
    pass


class Bidi:
    """One WebDriver BiDi connection: commands wait for their answer; events
    go to the handlers of their method."""

    def __init__(self, url):
        import websocket  # python3-websocket
        self.socket = websocket.create_connection(url, timeout=120, suppress_origin=True)
        self.ids = itertools.count(1)
        self.handlers = {}

    def command(self, method, **params):
        number = next(self.ids)
        self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("type") == "event":
                self.handlers.get(message["method"], lambda p: None)(message["params"])
            elif message.get("id") == number:
                if message.get("type") == "error":
                    raise BidiError(message["error"], message.get("message", ""))
                return message["result"]

    def close(self):
        self.socket.close()


def _to_bidi(value):
    """A Python value (element references as WebDriver sends them) as a
    BiDi local value."""
    if isinstance(value, dict) and ELEMENT in value:
        return {"sharedId": value[ELEMENT]}
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [_to_bidi(v) for v in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[k, _to_bidi(v)] for k, v in value.items()]}
    raise TypeError("cannot pass %r to the page" % (value,))


def _from_bidi(remote):
    """A BiDi remote value as WebDriver returns it (elements as references)."""
    kind, value = remote["type"], remote.get("value")
    if kind in ("undefined", "null"):
        return None
    if kind == "number":
        return {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"),
                "-Infinity": float("-inf")}.get(value, value) if isinstance(value, str) else value
    if kind in ("string", "boolean"):
        return value
    if kind == "node":
        return {ELEMENT: remote["sharedId"]}
    if kind in ("array", "set", "nodelist", "htmlcollection"):
        return [_from_bidi(v) for v in value or []]
    if kind in ("object", "map"):
        return {(k if isinstance(k, str) else str(_from_bidi(k))): _from_bidi(v)
                for k, v in value or []}
    return None  # functions, windows and the like come back as null, as in WebDriver


def _to_bidi_actions(sources):
    """WebDriver's action sources with their element origins as BiDi's. A
    move jumps to its end, as chromedriver's do: Firefox would otherwise add
    moves along the way (Selenium's are 250 ms), across whatever lies
    between. A test that wants steps sends them."""
    def origin(action):
        if isinstance(action.get("origin"), dict) and ELEMENT in action["origin"]:
            action = dict(action, origin={"type": "element",
                                          "element": {"sharedId": action["origin"][ELEMENT]}})
        if action["type"] == "pointerMove":
            action = dict(action, duration=0)
        return action
    return [dict(source, actions=[origin(a) for a in source["actions"]]) for source in sources]


class BidiExecutor:
    """Stands for Selenium's RemoteConnection: each WebDriver command that the
    tests use, done over BiDi in Firefox's one top-level browsing context."""

    def __init__(self, firefox, log, bidi):
        self.firefox, self.log, self.bidi = firefox, log, bidi
        self.messages = []
        bidi.handlers["log.entryAdded"] = self._logged
        bidi.command("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": False}})
        bidi.command("session.subscribe", events=["log.entryAdded"])
        self.context = bidi.command("browsingContext.getTree", maxDepth=0)["contexts"][0]["context"]
        bidi.command("browsingContext.setViewport", context=self.context,
                     viewport={"width": WINDOW[0], "height": WINDOW[1]})

    def _logged(self, entry):
        if entry.get("level") in ("error", "warn"):
            self.messages.append("%s %s" % (entry["level"], entry.get("text", "")))

    def console(self):
        # A round trip: the events sent before its answer are in.
        self.bidi.command("script.evaluate", expression="0", awaitPromise=False,
                          target={"context": self.context})
        messages, self.messages[:] = list(self.messages), []
        return messages

    def call(self, function, *args, await_promise=True):
        """Calls the JavaScript function text in the page with args; its
        result as WebDriver gives it."""
        result = self.bidi.command(
            "script.callFunction", functionDeclaration=function, awaitPromise=await_promise,
            target={"context": self.context}, arguments=[_to_bidi(a) for a in args],
            serializationOptions={"maxDomDepth": 0, "maxObjectDepth": 32},
            resultOwnership="none")
        if result["type"] == "exception":
            details = result["exceptionDetails"]
            raise BidiError("javascript error", details.get("text", "") + "\n" + json.dumps(
                details.get("stackTrace", {}))[:2000])
        return _from_bidi(result["result"])

    def _find(self, params, start=None):
        using, value = params["using"], params["value"]
        if using == "tag name":
            using = "css selector"
        if using not in ("css selector", "xpath"):
            raise BidiError("invalid argument", "unsupported locator " + using)
        return self.call(
            "function (using, value, start) {"
            " var root = start || document, found = [];"
            " if (using === 'xpath') {"
            "  var r = document.evaluate(value, root, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);"
            "  for (var i = 0; i < r.snapshotLength; ++i) found.push(r.snapshotItem(i));"
            " } else found = Array.from(root.querySelectorAll(value));"
            " return found.filter(function (n) { return n.nodeType === 1; }); }",
            using, value, start)

    def _keys(self, text):
        actions = []
        for key in text:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.bidi.command("input.performActions", context=self.context,
                          actions=[{"type": "key", "id": "keyboard", "actions": actions}])

    def _click(self, element):
        tag = self.call("function (e) { e.scrollIntoView({block: 'center', inline: 'center'});"
                        " return e.localName; }", element)
        if tag == "option":
            # As WebDriver's Element Click does for an option: no pointer.
            self.call("function (o) { var s = o.closest('select');"
                      " if (s && s.disabled) return; o.selected = true;"
                      " (s || o).dispatchEvent(new Event('input', {bubbles: true}));"
                      " (s || o).dispatchEvent(new Event('change', {bubbles: true})); }", element)
            return
        origin = {"type": "element", "element": {"sharedId": element[ELEMENT]}}
        self.bidi.command("input.performActions", context=self.context, actions=[{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": 0, "y": 0, "origin": origin},
                        {"type": "pointerDown", "button": 0},
                        {"type": "pointerUp", "button": 0}]}])

    def _send_keys(self, element, text):
        is_file = self.call("function (e) { return e.localName === 'input' && e.type === 'file'; }",
                            element)
        if is_file:
            self.bidi.command("input.setFiles", context=self.context,
                              element={"sharedId": element[ELEMENT]}, files=text.split("\n"))
            return
        self.call("function (e) { e.focus(); try { var n = e.value.length;"
                  " e.setSelectionRange(n, n); } catch (x) {} }", element)
        self._keys(text)

    def execute(self, command, params):
        try:
            return {"value": self._execute(command, params or {})}
        except BidiError as error:
            code, message = error.args if len(error.args) == 2 else ("unknown error", str(error))
            code = _KEYS_OF_ERRORS.get(code, code if code in (
                "javascript error", "no such element", "stale element reference",
                "invalid argument", "no such window") else "unknown error")
            return {"status": 500, "value": {"error": code, "message": message}}

    def _execute(self, command, params):
        element = {ELEMENT: params["id"]} if "id" in params else None
        context = self.context
        if command == Command.NEW_SESSION:
            return {"sessionId": "bidi", "capabilities": {"browserName": "firefox"}}
        if command == Command.GET:
            self.bidi.command("browsingContext.navigate", context=context, url=params["url"],
                              wait="complete")
        elif command == Command.REFRESH:
            self.bidi.command("browsingContext.reload", context=context, wait="complete")
        elif command == Command.GET_CURRENT_URL:
            return self.call("function () { return location.href; }")
        elif command == Command.QUIT:
            self.close()
        elif command in (Command.W3C_EXECUTE_SCRIPT, Command.W3C_EXECUTE_SCRIPT_ASYNC):
            if command == Command.W3C_EXECUTE_SCRIPT_ASYNC:
                body = ("return new Promise(function (resolve) {"
                        " var args = Array.prototype.slice.call(arguments_); args.push(resolve);"
                        " (function () {\n%s\n}).apply(null, args); });" % params["script"])
                return self.call("function () { var arguments_ = arguments;\n%s\n}" % body,
                                 *params["args"])
            return self.call("function () {\n%s\n}" % params["script"], *params["args"])
        elif command in (Command.FIND_ELEMENT, Command.FIND_CHILD_ELEMENT):
            found = self._find(params, element)
            if not found:
                raise BidiError("no such element", "no element for %s %r" % (
                    params["using"], params["value"]))
            return found[0]
        elif command in (Command.FIND_ELEMENTS, Command.FIND_CHILD_ELEMENTS):
            return self._find(params, element)
        elif command == Command.W3C_GET_ACTIVE_ELEMENT:
            return self.call("function () { return document.activeElement; }")
        elif command == Command.CLICK_ELEMENT:
            self._click(element)
        elif command == Command.SEND_KEYS_TO_ELEMENT:
            self._send_keys(element, params["text"])
        elif command == Command.CLEAR_ELEMENT:
            self.call("function (e) { e.focus(); e.value = '';"
                      " e.dispatchEvent(new Event('input', {bubbles: true}));"
                      " e.dispatchEvent(new Event('change', {bubbles: true})); e.blur(); }", element)
        elif command == Command.GET_ELEMENT_TEXT:
            return self.call("function (e) { return e.innerText.replace(/^\\s+|\\s+$/g, ''); }",
                             element)
        elif command == Command.GET_ELEMENT_TAG_NAME:
            return self.call("function (e) { return e.localName; }", element)
        elif command == Command.GET_ELEMENT_PROPERTY:
            return self.call("function (e, n) { return e[n]; }", element, params["name"])
        elif command == Command.GET_ELEMENT_ATTRIBUTE:
            return self.call("function (e, n) { return e.getAttribute(n); }", element,
                             params["name"])
        elif command == Command.IS_ELEMENT_SELECTED:
            return self.call("function (e) { return !!(e.selected || e.checked); }", element)
        elif command == Command.IS_ELEMENT_ENABLED:
            return self.call("function (e) { return !e.disabled; }", element)
        elif command == Command.GET_ELEMENT_RECT:
            return self.call("function (e) { var r = e.getBoundingClientRect();"
                             " return {x: r.left + scrollX, y: r.top + scrollY,"
                             " width: r.width, height: r.height}; }", element)
        elif command == Command.GET_ELEMENT_VALUE_OF_CSS_PROPERTY:
            return self.call("function (e, n) { return getComputedStyle(e).getPropertyValue(n); }",
                             element, params["propertyName"])
        elif command == Command.W3C_ACTIONS:
            self.bidi.command("input.performActions", context=context,
                              actions=_to_bidi_actions(params["actions"]))
        elif command == Command.W3C_CLEAR_ACTIONS:
            self.bidi.command("input.releaseActions", context=context)
        elif command == Command.SCREENSHOT:
            return self.bidi.command("browsingContext.captureScreenshot", context=context)["data"]
        elif command == Command.SET_TIMEOUTS:
            pass
        else:
            raise BidiError("unknown command", "%s is not done over BiDi here" % command)
        return None

    def close(self):
        if self.firefox.poll() is None:
            try:
                self.bidi.command("browser.close")
            except Exception:
                pass
            self.bidi.close()
            try:
                self.firefox.wait(10)
            except subprocess.TimeoutExpired:
                self.firefox.kill()
                self.firefox.wait()
        self.log.close()


def _start_firefox(download_dir, profile_dir):
    os.makedirs(profile_dir, exist_ok=True)
    prefs = dict(FIREFOX_PREFS, **{"browser.download.dir": download_dir})
    with open(os.path.join(profile_dir, "user.js"), "w") as f:
        for name, value in prefs.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
    log = open(os.path.join(profile_dir, "firefox.log"), "w+")
    firefox = subprocess.Popen(
        [shutil.which("firefox-esr") or "/usr/bin/firefox-esr", "--headless", "--no-remote",
         "--profile", profile_dir, "--remote-debugging-port=0", "about:blank"],
        stdout=log, stderr=subprocess.STDOUT, env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
    deadline = time.monotonic() + 60
    while True:
        log.seek(0)
        listening = re.search(r"WebDriver BiDi listening on (ws://\S+)", log.read())
        if listening:
            break
        if firefox.poll() is not None or time.monotonic() > deadline:
            firefox.kill()
            log.seek(0)
            raise RuntimeError("Firefox did not start: " + log.read()[-2000:])
        time.sleep(0.05)
    executor = BidiExecutor(firefox, log, Bidi(listening.group(1) + "/session"))
    driver = webdriver.Remote(command_executor=executor, options=webdriver.FirefoxOptions())
    driver._is_remote = False  # files are sent by path, the browser is on this machine
    driver.bidi = executor
    driver.quorvane_console = executor.console
    return driver


# ---- WebKitGTK under Xvfb -----------------------------------------------------

_xvfb = None


def _display():
    """An Xvfb of this process's own, started on first use."""
    global _xvfb
    if _xvfb is None:
        read, write = os.pipe()
        _xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                  "-nolisten", "tcp"], pass_fds=[write],
                                 stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        _xvfb.display = ":" + number
        atexit.register(lambda: (_xvfb.terminate(), _xvfb.wait()))
    return _xvfb.display


def _start_webkit(download_dir, profile_dir):
    os.makedirs(profile_dir, exist_ok=True)
    # Downloads go to the XDG download folder, read from this file.
    config = os.path.join(profile_dir, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="%s"\n' % download_dir)
    log_path = os.path.join(profile_dir, "webkit.log")
    env = dict(os.environ, DISPLAY=_display(), HOME=profile_dir, XDG_CONFIG_HOME=config,
               XDG_DATA_HOME=os.path.join(profile_dir, "data"),
               XDG_CACHE_HOME=os.path.join(profile_dir, "cache"),
               WEBKIT_DISABLE_COMPOSITING_MODE="1", GTK_A11Y="none", NO_AT_BRIDGE="1")
    service = WebKitService(shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver",
                            log_path=log_path, env=env)
    service.start()
    options = WebKitOptions()
    options.binary_location = MINIBROWSER
    options.add_argument("--automation")
    try:
        driver = webdriver.Remote(command_executor=service.service_url, options=options)
    except Exception:
        service.stop()
        raise
    driver._is_remote = False
    quit = driver.quit

    def stop():
        try:
            quit()
        finally:
            service.stop()
    driver.quit = stop
    _window_viewport(driver, *WINDOW)
    kept = []

    def take():
        try:
            kept.extend(driver.execute_script(
                "return window.quorvaneConsole ? window.quorvaneConsole.splice(0) : []"))
        except Exception:
            pass  # no page, or one that is gone

    def console():
        take()
        messages, kept[:] = list(kept), []
        return messages

    def leaving(step):
        def go(*args):
            take()
            return step(*args)
        return go
    driver.get, driver.refresh = leaving(driver.get), leaving(driver.refresh)
    driver.quorvane_console = console
    return driver


def _window_viewport(driver, width, height):
    """Sets the window so that its viewport is width x height: the window
    holds bars of the browser's own, of a size known only once it is shown."""
    size = (width, height)
    for _ in range(3):
        inner = driver.execute_script("return [innerWidth, innerHeight]")
        if tuple(inner) == size:
            return
        outer = driver.get_window_size()
        driver.set_window_size(outer["width"] + width - inner[0],
                               outer["height"] + height - inner[1])
        deadline = time.monotonic() + 2
        while (tuple(driver.execute_script("return [innerWidth, innerHeight]")) == tuple(inner)
               and time.monotonic() < deadline):
            time.sleep(0.02)
    inner = driver.execute_script("return [innerWidth, innerHeight]")
    if tuple(inner) != size:
        raise RuntimeError("the viewport is %dx%d, not %dx%d" % (*inner, *size))


def start_browser(download_dir, profile_dir, engine=ENGINE):
    """A browser of `engine` with a fresh profile; saves go to download_dir.
    Its quorvane_console() returns the errors and warnings logged since the
    last call."""
    return {"chromium": _start_chromium, "firefox": _start_firefox,
            "webkit": _start_webkit}[engine](download_dir, profile_dir)


class InputBurst:
    """A DevTools connection of its own to the page, for input events sent
    without waiting for each to be handled, as a fast hand's reach a busy
    tab: chromedriver waits for every event. Mouse events only, in CSS pixels
    of the viewport. Chromium only."""

    def __init__(self, driver):
        address = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
        pages = json.load(urllib.request.urlopen("http://%s/json" % address))
        url = next(p["webSocketDebuggerUrl"] for p in pages if p["type"] == "page")
        host_port, path = url[len("ws://"):].split("/", 1)
        host, port = host_port.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host_port, key)).encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        if b" 101 " not in reply.split(b"\r\n", 1)[0]:
            raise RuntimeError("DevTools refused the connection: %r" % reply[:80])
        self.next_id = 1

    def mouse(self, kind, x, y, buttons):
        """kind: mousePressed, mouseMoved or mouseReleased (left button)."""
        params = {"type": kind, "x": x, "y": y, "button": "left", "buttons": buttons}
        if kind != "mouseMoved":
            params["clickCount"] = 1
        data = json.dumps({"id": self.next_id, "method": "Input.dispatchMouseEvent",
                           "params": params}).encode()
        self.next_id += 1
        mask = os.urandom(4)
        size = bytes([0x80 | len(data)]) if len(data) < 126 else \
            bytes([0x80 | 126]) + struct.pack(">H", len(data))
        self.sock.sendall(b"\x81" + size + mask +
                          bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def close(self):
        self.sock.close()


def _held_open(path):
    """Whether a process has the file open."""
    target = os.path.realpath(path)
    for fd_dir in pathlib.Path("/proc").glob("[0-9]*/fd"):
        try:
            for fd in fd_dir.iterdir():
                if os.readlink(fd) == target:
                    return True
        except OSError:
            pass  # gone, or not ours to read
    return False


class PageTest(unittest.TestCase):
    """A browser and a served site for each test, both gone after it. The
    test fails if the page logged an error or a warning to the console that
    the test did not take with console()."""

    engine = ENGINE

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quorvane-web-")
        self.downloads = os.path.join(self.work, "downloads")
        os.mkdir(self.downloads)
        self.server = Server()
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(self.server.stop)
        self.driver = start_browser(self.downloads, os.path.join(self.work, "profile"))
        self.addCleanup(self.driver.quit)

    def tearDown(self):
        self.assertEqual(self.console(), [], "the console had errors or warnings")

    def console(self):
        """The errors and warnings logged since the last call."""
        return self.driver.quorvane_console()

    def add_init_script(self, source):
        """JavaScript that runs in every page loaded after this, before the
        page's own scripts. In WebKit, only in pages of the test's server."""
        if ENGINE == "chromium":
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": source})
        elif ENGINE == "firefox":
            self.driver.bidi.bidi.command("script.addPreloadScript",
                                          functionDeclaration="function () {\n%s\n}" % source)
        else:
            self.server.init_scripts.append(source)

    def set_viewport(self, width, height):
        """The page's viewport in CSS pixels (WebKit's window is at least
        447 px wide, MiniBrowser's bar)."""
        if ENGINE == "firefox":
            self.driver.bidi.bidi.command("browsingContext.setViewport",
                                          context=self.driver.bidi.context,
                                          viewport={"width": width, "height": height})
        else:
            _window_viewport(self.driver, width, height)

    def open_page(self, page="index.html", base=None):
        self.driver.get((base or self.server.url) + page)
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")

    def reload(self):
        self.driver.refresh()
        self.wait_for("performance.getEntriesByName('quorvane-ready').length > 0")

    def wait_for(self, script, timeout=20, element=None):
        """Waits until the JavaScript expression is true (arguments[0] is
        the element, if given)."""
        deadline = time.monotonic() + timeout
        while not self.driver.execute_script("return !!(" + script + ")", element):
            if time.monotonic() > deadline:
                self.fail("timed out waiting for: " + script)
            time.sleep(0.02)

    def wait_until_kept(self, name, timeout=30):
        """Waits until the site's offline cache holds the file."""
        deadline = time.monotonic() + timeout
        while not self.driver.execute_async_script(
                "var done = arguments[arguments.length - 1];"
                "caches.match(arguments[0]).then(function (hit) { done(!!hit); },"
                " function () { done(false); });", name):
            if time.monotonic() > deadline:
                self.fail("the offline cache has no " + name)
            time.sleep(0.1)

    def download(self, name, timeout=20):
        """The bytes of a finished download. Chromium and Firefox write to a
        file of their own beside it; WebKit writes in place, so its download
        is finished when no process holds the file open."""
        path = pathlib.Path(self.downloads, name)
        deadline = time.monotonic() + timeout
        while (not path.exists() or _held_open(path) or
               any(p.suffix in (".crdownload", ".part") for p in path.parent.iterdir())):
            if time.monotonic() > deadline:
                self.fail("no download %s (have %s)" % (name, os.listdir(self.downloads)))
            time.sleep(0.05)
        return path.read_bytes()

    def canvas_pixels(self, x, y, width, height, canvas=None):
        """RGBA bytes of a block of a canvas (the picture's unless given) or
        of an image, as the page shows it. Read from a copy, so that the page's own canvas
        is read back only once (Chromium warns of repeated readbacks)."""
        return base64.b64decode(self.driver.execute_script(
            "var c = arguments[0] || document.getElementById('canvas'),"
            " w = arguments[3], h = arguments[4], copy = document.createElement('canvas');"
            "copy.width = w; copy.height = h;"
            "var g = copy.getContext('2d', {willReadFrequently: true});"
            # An image at the size the page shows it, each of its pixels a block.
            "var s = c.naturalWidth ? c.naturalWidth / c.width : 1;"
            "g.imageSmoothingEnabled = false;"
            "g.drawImage(c, arguments[1] * s, arguments[2] * s, w * s, h * s, 0, 0, w, h);"
            "var d = g.getImageData(0, 0, w, h).data, text = '';"
            "for (var i = 0; i < d.length; i += 8192)"
            " text += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
            "return btoa(text);", canvas, x, y, width, height))
