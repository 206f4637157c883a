"""A small client of Chromium's DevTools protocol, enough for the web tests
and the bench: start Debian's headless Chromium with a fresh profile, open a
page target, send commands and wait for their answers, evaluate script, type
keys the way Chromium types them, tap, take screenshots. Uses python3-websocket.
"""
import base64
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket

CHROMIUM = "/usr/bin/chromium"


class Browser:
    def __init__(self, extra_flags=(), scroll_bars=False):
        """scroll_bars: draw them as a desktop browser does (headless hides them)."""
        self.profile = tempfile.mkdtemp(prefix="talav-chromium-")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-extensions", "--mute-audio",
                 *([] if scroll_bars else ["--hide-scrollbars"]), "--remote-debugging-port=0",
                 f"--user-data-dir={self.profile}", *extra_flags]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([CHROMIUM, *flags, "about:blank"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError("chromium did not start its DevTools endpoint")
            time.sleep(0.05)
        self.port = int(open(port_file).read().split()[0])

    def new_page(self):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/json/new?about:blank", method="PUT")
        with urllib.request.urlopen(request, timeout=10) as answer:
            target = json.load(answer)
        return Page(target["webSocketDebuggerUrl"], target["id"], self)

    def close_target(self, target_id):
        urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/close/{target_id}", timeout=10).read()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, url, target_id, browser):
        self.ws = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.target_id = target_id
        self.browser = browser
        self.ids = itertools.count(1)
        self.events = []

    def send(self, method, **params):
        ident = next(self.ids)
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == ident:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression, await_promise=False):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise RuntimeError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    # What Chromium answers while a navigation swaps the page's document:
    # the question is asked again of the new one.
    BETWEEN_DOCUMENTS = ("Not attached to an active page", "Cannot find context",
                         "Execution context was destroyed", "Inspected target navigated")

    def wait_for(self, expression, timeout=10.0, interval=0.05):
        """Waits until the expression is truthy; returns its value or None."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except RuntimeError as problem:
                if not any(text in str(problem) for text in self.BETWEEN_DOCUMENTS) or time.monotonic() > deadline:
                    raise
                value = None
            if value or time.monotonic() > deadline:
                return value
            time.sleep(interval)

    def wait_event(self, method, timeout=10.0):
        """The next event of that method (Page.enable given): its params."""
        deadline = time.monotonic() + timeout
        while True:
            for at, message in enumerate(self.events):
                if message.get("method") == method:
                    del self.events[:at + 1]
                    return message.get("params", {})
            self.events.clear()
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no {method} within {timeout} s")
            self.ws.settimeout(left)
            try:
                self.events.append(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                raise RuntimeError(f"no {method} within {timeout} s") from None
            finally:
                self.ws.settimeout(30)

    def go_to(self, method, **params):
        """A navigation (Page.navigate, Page.navigateToHistoryEntry) and the
        wait until the main frame holds its document."""
        self.events.clear()
        self.send(method, **params)
        self.wait_event("Page.frameNavigated")

    def navigate(self, url):
        self.send("Page.enable")
        self.send("Page.navigate", url=url)

    # Keys as Chromium's own keyboard delivers them: keyDown with the key's
    # text for characters, rawKeyDown and keyUp for the others.
    SPECIAL = {"Enter": (13, "\r"), "Escape": (27, ""), "Backspace": (8, ""),
               "ArrowUp": (38, ""), "ArrowDown": (40, ""), "ArrowLeft": (37, ""),
               "ArrowRight": (39, ""), "Tab": (9, "")}

    def press(self, key):
        code, text = self.SPECIAL[key]
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": key,
                "windowsVirtualKeyCode": code, "nativeVirtualKeyCode": code}
        if text:
            down.update(text=text, unmodifiedText=text)
        self.send("Input.dispatchKeyEvent", **down)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key, code=key,
                  windowsVirtualKeyCode=code, nativeVirtualKeyCode=code)

    def type_char(self, char):
        upper = char.upper()
        code = ord(upper) if upper.isascii() and (upper.isalnum() or upper == " ") else 0
        key_code = f"Key{upper}" if upper.isascii() and upper.isalpha() else (
            f"Digit{char}" if char.isdigit() else ("Space" if char == " " else ""))
        self.send("Input.dispatchKeyEvent", type="keyDown", key=char, code=key_code, text=char,
                  unmodifiedText=char, windowsVirtualKeyCode=code, nativeVirtualKeyCode=code)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=char, code=key_code,
                  windowsVirtualKeyCode=code, nativeVirtualKeyCode=code)

    def insert_text(self, text):
        self.send("Input.insertText", text=text)

    def tap(self, x, y):
        point = [{"x": x, "y": y}]
        self.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=point)
        self.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def screenshot(self, clip=None):
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        return base64.b64decode(self.send("Page.captureScreenshot", **params)["data"])

    def close(self):
        try:
            self.ws.close()
        finally:
            self.browser.close_target(self.target_id)
