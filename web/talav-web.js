// The page's one script: the terminal (xterm.js, as window.term), the call
// over a WebSocket to a talav door session beside the page, the keys a
// keyboard or the on-screen row sends, and what the page says about the call.
"use strict";
(function () {
  const COLS = 80, ROWS = 30;
  const status = document.getElementById("status");
  const againLine = document.getElementById("again-line");
  const keys = document.getElementById("keys");
  const typing = document.getElementById("typing");
  const frame = document.getElementById("frame");
  const screen = document.getElementById("screen");
  const about = document.getElementById("about");
  const main = document.querySelector("main");
  const encoder = new TextEncoder();
  // The door gives the terminal back (attributes, screen, cursor) before it
  // hangs up by itself; a line that drops ends without it.
  const GIVE_BACK = "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h";
  const TAIL = 512;
  let socket = null;
  let lastKey = "";
  let live = false;  // a call is on: the on-screen keys do something

  // The VGA's 16 colours under xterm.js's ANSI names; bright foregrounds
  // arrive as bold and are drawn bright, and no contrast rule changes them.
  const term = new Terminal({
    cols: COLS, rows: ROWS, scrollback: 0,
    fontFamily: "TalavVGA", fontSize: 16, lineHeight: 1, letterSpacing: 0,
    fontWeight: "normal", fontWeightBold: "normal",
    drawBoldTextInBrightColors: true, minimumContrastRatio: 1,
    cursorBlink: false, cursorStyle: "block", customGlyphs: false,
    allowProposedApi: true,
    theme: {
      background: "#000000", foreground: "#AAAAAA",
      cursor: "#AAAAAA", cursorAccent: "#000000",
      black: "#000000", red: "#AA0000", green: "#00AA00", yellow: "#AA5500",
      blue: "#0000AA", magenta: "#AA00AA", cyan: "#00AAAA", white: "#AAAAAA",
      brightBlack: "#555555", brightRed: "#FF5555", brightGreen: "#55FF55",
      brightYellow: "#FFFF55", brightBlue: "#5555FF", brightMagenta: "#FF55FF",
      brightCyan: "#55FFFF", brightWhite: "#FFFFFF",
    },
  });
  window.term = term;

  function say(text) { status.textContent = text; }

  function send(text) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(encoder.encode(text));
      lastKey = text;
    }
  }

  // What the page says once the call is over: the caller left the board,
  // the board ended the call (its last words are on the screen), or the
  // line dropped.
  function endedText(opened, tail) {
    if (!opened) return "The board could not be reached. It may be down, or your connection is off.";
    const at = tail.lastIndexOf(GIVE_BACK);
    if (at < 0) return "The call has ended: the board hung up or the connection dropped.";
    const farewell = tail.slice(at + GIVE_BACK.length).trim();
    if (!farewell && lastKey === "\x1b") return "The call has ended: you left the board.";
    return "The call has ended: the board closed the line.";
  }

  // What a keyboard's terminal sends for each on-screen key.
  function sequenceOf(key) {
    const app = term.modes && term.modes.applicationCursorKeysMode;
    switch (key) {
      case "ArrowUp": return app ? "\x1bOA" : "\x1b[A";
      case "ArrowDown": return app ? "\x1bOB" : "\x1b[B";
      case "Enter": return "\r";
      case "Backspace": return "\x7f";
      case "Escape": return "\x1b";
    }
    return "";
  }

  function socketAddress() {
    const url = new URL(".", window.location.href);
    url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
    url.hash = "";
    return url.href;
  }

  function call() {
    againLine.hidden = true;
    fit();
    term.reset();
    say("Calling the board…");
    let opened = false, tail = "";
    lastKey = "";
    const decoder = new TextDecoder();
    // Binary frames both ways, as the board's gateway names them.
    const line = new WebSocket(socketAddress(), ["binary"]);
    line.binaryType = "arraybuffer";
    socket = line;
    line.onopen = () => {
      opened = true;
      live = true;
      // The status line says the keys now: the screen takes the room.
      about.hidden = true;
      say("Connected. ↑ ↓ move, Enter picks or edits, Esc hands the form in or leaves.");
      fit();
      term.focus();
    };
    line.onmessage = (event) => {
      const bytes = event.data instanceof ArrayBuffer ? new Uint8Array(event.data) : encoder.encode(event.data);
      term.write(bytes);
      tail = (tail + decoder.decode(bytes, {stream: true})).slice(-TAIL);
    };
    line.onclose = () => {
      if (socket !== line) return;
      socket = null;
      ended(endedText(opened, tail));
    };
  }

  // The call is over: the screen keeps the board's last words with no
  // cursor on it (the door gave the cursor back, as to a terminal), the
  // on-screen keys go, and the page offers to call again.
  function ended(text) {
    live = false;
    term.write("\x1b[?25l");
    term.blur();
    say(text);
    againLine.hidden = false;
    fit();
  }

  // Leaving the page, or keeping it in the back/forward cache, hangs up.
  function hangUp() {
    if (socket) { const line = socket; socket = null; line.close(1000, "page left"); }
  }
  window.addEventListener("pagehide", hangUp);
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) ended("The call ended when you left the page.");
  });

  // On a narrow screen the terminal is scaled to the width; where there is
  // no keyboard, the on-screen keys and the typing field appear while a
  // call is on. On a short window the terminal is scaled down to the
  // height left by the lines around it, so that the page never scrolls
  // (a phone with its keys may: the keys come first).
  function fit() {
    const width = term.element ? term.element.offsetWidth : COLS * 8;
    const height = term.element ? term.element.offsetHeight : ROWS * 16;
    const room = document.documentElement.clientWidth - 8;
    let scale = width > room ? room / width : 1;
    const touch = window.matchMedia("(pointer: coarse)").matches;
    keys.hidden = !(live && (scale < 1 || touch));
    if (keys.hidden) {
      frame.style.height = "0px";
      const around = main.offsetHeight;
      const high = document.documentElement.clientHeight - around;
      if (height * scale > high && high > 0) scale = high / height;
    }
    screen.style.transform = scale < 1 ? `scale(${scale})` : "";
    frame.style.width = `${Math.floor(width * scale)}px`;
    frame.style.height = `${Math.floor(height * scale)}px`;
  }
  window.addEventListener("resize", fit);

  keys.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-key]");
    if (!button) return;
    send(sequenceOf(button.dataset.key));
  });
  // The phone's keyboard: each character as it is typed, Backspace and
  // Enter as the keys would send them; the field itself stays empty.
  typing.addEventListener("beforeinput", (event) => {
    if (event.inputType === "insertText" && event.data) send(event.data);
    else if (event.inputType === "deleteContentBackward") send("\x7f");
    else if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") send("\r");
    else return;
    event.preventDefault();
  });
  typing.addEventListener("input", () => { if (typing.value) { send(typing.value); typing.value = ""; } });
  typing.addEventListener("keydown", (event) => {
    if (event.key === "Enter") { send("\r"); event.preventDefault(); }
  });

  document.getElementById("again").addEventListener("click", call);
  term.onData(send);
  term.onBinary((data) => {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff));
    }
  });

  // The font first, so the terminal measures its cells in it.
  const fontReady = document.fonts ? document.fonts.load("16px TalavVGA") : Promise.resolve();
  fontReady.catch(() => {}).then(() => {
    term.open(screen);
    fit();
    call();
  });
})();
