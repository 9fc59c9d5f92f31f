// SPDX-License-Identifier: MIT
// The page: a byte pipe between the terminal emulator (xterm.js) and the
// program (ggtkgv.wasm). Everything that decides what a key does, what is
// echoed and what the program reads is the program's own terminal, in C++:
// the line discipline (src/console/browser/line_discipline.cpp), which
// src/console/browser/page_terminal.cpp hands each key to; the page only hands
// each key's bytes over as they come, shows what it is given and reports the
// status. Around that, what a browser's user expects of a terminal on a page:
// its columns follow the window's width and its rows the visible height, so
// that the line last written stays in sight; text arrives from a phone's
// keyboard as well as from keys, the browser's keys paste and copy (a paste
// of any size, taken in slices so that the page stays responsive), keys typed
// before the terminal is there are kept for it, and the page works offline
// once visited (sw.js).
//
// For tests and embedding, window.ggtkgv:
//   terminal   the xterm.js Terminal
//   screen()   the terminal's lines, scrollback included, as strings
//   output()   the bytes the program wrote to standard output (Uint8Array)
//   shown()    the bytes the terminal was given to show: the program's output
//              as the terminal passes it on, and the echo of keys (Uint8Array)
//   sizes()    the terminal's sizes in this run: [bytes of shown() on the
//              screen before the size changed, columns, rows], the first at 0
//   exited     a Promise of the exit status, resolved once everything the
//              program wrote is on the screen
//   idle()     a Promise resolved once everything given to the terminal so far
//              is on its screen
import { Terminal } from './xterm.js';

// Loaded beside the terminal, so that the terminal is there, and keeps what is
// typed, while the program still loads. index.html asks for both files and
// the WebAssembly at once; it is compiled while it arrives.
const program = import('./ggtkgv.js');
const compiled = (window.ggtkgvWasm || fetch('ggtkgv.wasm')).then((response) => {
  if (!response.ok) {
    throw new Error(`ggtkgv.wasm: ${response.status} ${response.statusText}`);
  }
  // A server that sends it with another type than application/wasm: compiled
  // once it is all there.
  return WebAssembly.compileStreaming(response.clone())
    .catch(() => response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes)));
});

const MAX_COLUMNS = 80;
const MIN_COLUMNS = 20;
// A phone held sideways with its keyboard open leaves few rows; a tall window
// gets the 24 of a terminal emulator's window.
const MAX_ROWS = 24;
const MIN_ROWS = 4;
// The longest the program runs on in one go of the page's work before the
// browser has its turn (input, drawing), when keys are kept back (a paste);
// and the most keys handed to the terminal in one go (each is echoed).
const SLICE_MS = 8;
const KEYS_AT_ONCE = 512;

Terminal.strings.promptLabel = 'Eingabe ins Terminal';
Terminal.strings.tooMuchOutput = 'Zu viel Ausgabe zum Vorlesen; die Zeilen einzeln lesen';
const terminal = new Terminal({
  cols: MAX_COLUMNS,
  rows: MAX_ROWS,
  fontSize: 15,
  // The rows for a screen reader, and a live region that reads out what the
  // program writes. Text typed without keys is taken below (takeText), since
  // this mode has the terminal pass over it.
  screenReaderMode: true,
  cursorBlink: false,
});
const box = document.getElementById('terminal');
const statusLine = document.getElementById('status');
const again = document.getElementById('again');
const encoder = new TextEncoder();

const KEY_TAKEN = 0;
const NO_ROOM = 1;

// Bytes typed and not yet handed over, in order: the pieces as they came, so
// that a paste of any size is kept whole (no spread of its bytes into a call).
class ByteQueue {
  constructor() {
    this.pieces = [];
    this.at = 0;  // the next byte's place in pieces[0]
  }

  push(bytes) {
    if (bytes.length > 0) {
      this.pieces.push(bytes);
    }
  }

  get empty() {
    return this.pieces.length === 0;
  }

  next() {
    return this.pieces[0][this.at];
  }

  drop() {
    this.at += 1;
    if (this.at === this.pieces[0].length) {
      this.pieces.shift();
      this.at = 0;
    }
  }
}

// Bytes kept for window.ggtkgv, in one buffer that grows by doubling: a large
// paste makes millions of pieces, too many to keep one by one.
class ByteLog {
  constructor() {
    this.bytes = new Uint8Array(4096);
    this.length = 0;
  }

  append(piece) {
    if (this.length + piece.length > this.bytes.length) {
      const grown = new Uint8Array(Math.max(2 * this.bytes.length, this.length + piece.length));
      grown.set(this.bytes.subarray(0, this.length));
      this.bytes = grown;
    }
    this.bytes.set(piece, this.length);
    this.length += piece.length;
  }

  all() {
    return this.bytes.slice(0, this.length);
  }
}

// What is to be shown, gathered into pieces of up to SHOW_PIECE bytes: the
// terminal takes many small writes slowly, and cuts its work between pieces.
const SHOW_PIECE = 4096;

// One run of the program, from loading it to its status.
class Run {
  constructor() {
    this.keys = new ByteQueue();  // typed and not yet handed over
    this.output = new ByteLog();  // what the program wrote
    this.shown = new ByteLog();   // what the terminal was given to show
    this.toShow = [];             // given, not yet written to the terminal
    this.toShowSize = 0;
    this.onScreen = 0;            // bytes of this.shown the terminal has dealt with
    this.sizes = [[0, terminal.cols, terminal.rows]];
    this.module = null;
    this.wake = null;             // ends the program's wait for keys
    this.sliceStarted = 0;        // when the program last had its turn after the browser's
    this.waitedBefore = false;
    this.handingOverLater = false;
    this.ended = false;
    this.exited = new Promise((resolve) => { this.resolveExited = resolve; });
    statusLine.textContent = 'Das Programm wird geladen.';
    program
      .then(({ default: createGgtkgv }) => createGgtkgv({
        instantiateWasm: (imports, receive) => {
          compiled
            .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
            .catch((error) => this.fail(error));
          return {};
        },
        ggtkgvShow: (bytes) => this.show(bytes),
        ggtkgvOutput: (bytes) => this.output.append(bytes),
        ggtkgvWaitForKeys: (milliseconds) => this.waitForKeys(milliseconds),
      }))
      .then((module) => this.begin(module), (error) => this.fail(error));
  }

  // Keys typed while the program loaded have gone through no terminal yet:
  // they do now, in order, before the program's first byte, as a Linux
  // terminal deals with what is typed before a program starts.
  begin(module) {
    if (this.ended) {
      return;
    }
    this.module = module;
    this.handOver();
    if (this.ended) {
      return;
    }
    statusLine.textContent = 'Das Programm läuft.';
    this.sliceStarted = performance.now();
    Promise.resolve(module.ccall('main', 'number', [], [], { async: true }))
      .then((status) => this.end(status & 0xff), (error) => this.fail(error));
  }

  show(bytes) {
    this.shown.append(bytes);
    this.toShow.push(bytes);
    this.toShowSize += bytes.length;
    if (this.toShowSize >= SHOW_PIECE) {
      this.writeShown();
    } else if (this.toShow.length === 1) {
      queueMicrotask(() => this.writeShown());
    }
  }

  writeShown() {
    if (this.toShow.length === 0) {
      return;
    }
    const piece = joined(this.toShow);
    this.toShow = [];
    this.toShowSize = 0;
    terminal.write(piece, () => {
      this.onScreen += piece.length;
      keepInSightSoon();
    });
  }

  type(bytes) {
    if (this.ended) {
      return;
    }
    this.keys.push(bytes);
    if (this.module !== null && this.handOver()) {
      this.wakeTheProgram();
    }
  }

  // The program waits for keys with its stack suspended: the keys just
  // handed over let it go on, in a task of the browser's own, where its
  // turn begins.
  wakeTheProgram() {
    if (this.wake !== null) {
      const wake = this.wake;
      this.wake = null;
      this.sliceStarted = performance.now();
      wake();
    }
  }

  // Hands the typed bytes to the terminal, as many as it has room for, and
  // at most KEYS_AT_ONCE now: the rest after the browser's turn, as a Linux
  // terminal takes a flood in pieces. True when it took any.
  handOver() {
    let taken = 0;
    while (!this.keys.empty && !this.ended) {
      if (taken === KEYS_AT_ONCE) {
        this.handOverLater();
        break;
      }
      const result = this.module._ggtkgv_key(this.keys.next());
      if (result === NO_ROOM) {
        break;
      }
      this.keys.drop();
      taken += 1;
      if (result !== KEY_TAKEN) {
        this.end(result);  // Ctrl+C or Ctrl+\: ended as by that signal
      }
    }
    return taken > 0;
  }

  handOverLater() {
    if (this.handingOverLater) {
      return;
    }
    this.handingOverLater = true;
    afterTheBrowsersTurn(() => {
      this.handingOverLater = false;
      if (this.handOver()) {
        this.wakeTheProgram();
      }
    });
  }

  // The program goes on: at once while its slice lasts, else once the browser
  // has had its turn, so that a paste that keeps it busy freezes nothing.
  resume(wake) {
    if (performance.now() - this.sliceStarted < SLICE_MS) {
      wake();
      return;
    }
    afterTheBrowsersTurn(() => {
      this.sliceStarted = performance.now();
      wake();
    });
  }

  waitForKeys(milliseconds) {
    if (!this.waitedBefore) {
      this.waitedBefore = true;
      this.writeShown();
      terminal.write('', () => requestAnimationFrame(() => setTimeout(whenTheFirstPromptIsShown)));
    }
    return new Promise((resolve) => {
      if (this.handOver()) {
        this.resume(resolve);  // a read has made room for keys kept back
        return;
      }
      this.wake = resolve;
      if (milliseconds >= 0) {
        setTimeout(() => {
          if (this.wake === resolve) {
            this.wake = null;
            resolve();
          }
        }, milliseconds);
      }
    });
  }

  end(status) {
    if (this.ended) {
      return;
    }
    this.ended = true;
    this.wake = null;  // a program ended by a key never resumes
    this.writeShown();
    terminal.write('', () => {
      statusLine.textContent = `Das Programm hat mit Status ${status} geendet.`;
      again.hidden = false;
      again.focus();
      this.resolveExited(status);
    });
  }

  fail(error) {
    this.ended = true;
    statusLine.textContent = `Das Programm ließ sich nicht starten: ${error}`;
    again.hidden = false;
  }
}

let run = null;

function joined(pieces) {
  const bytes = new Uint8Array(pieces.reduce((size, piece) => size + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// A task of its own, after what the browser has waiting (input, drawing);
// without setTimeout's least delay.
const turns = new MessageChannel();
const afterTurn = [];
turns.port1.onmessage = () => afterTurn.shift()();
function afterTheBrowsersTurn(then) {
  afterTurn.push(then);
  turns.port2.postMessage(null);
}

function start() {
  again.hidden = true;
  if (run !== null) {
    terminal.reset();  // a new terminal needs none
  }
  terminal.focus();
  run = new Run();
}

// The part of the page in sight: a phone's on-screen keyboard takes its
// height from the visual viewport. Rows count without a pinch zoom, which
// only enlarges; what is in sight counts with it.
function inSight() {
  const view = window.visualViewport;
  if (!view) {
    return { top: 0, height: window.innerHeight, unzoomedHeight: window.innerHeight };
  }
  return { top: view.offsetTop, height: view.height, unzoomedHeight: view.height * view.scale };
}

// As many columns as the width holds, at most 80, and as many rows as the
// height in sight holds, at most 24, as a terminal emulator's window has
// them; the terminal wraps and rewraps its lines as a Linux one does, and the
// page keeps its newest line in sight.
function fit() {
  const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
  const [cell, rowHeight] = [screen.width / terminal.cols, screen.height / terminal.rows];
  if (!(cell > 0 && rowHeight > 0)) {
    return;
  }
  const style = getComputedStyle(box);
  const sum = (sides) => sides.reduce((total, side) => total + parseFloat(style[side]), 0);
  const columns = Math.floor((box.parentElement.clientWidth
    - sum(['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'])) / cell);
  const rows = Math.floor((inSight().unzoomedHeight
    - sum(['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'])) / rowHeight);
  const fitting = [Math.max(MIN_COLUMNS, Math.min(MAX_COLUMNS, columns)), Math.max(MIN_ROWS, Math.min(MAX_ROWS, rows))];
  if (fitting[0] !== terminal.cols || fitting[1] !== terminal.rows) {
    terminal.resize(...fitting);
    run?.sizes.push([run.onScreen, ...fitting]);
  }
  keepInSightSoon();
}

// The cursor's row, where the program last wrote and where a line is typed,
// scrolled into sight when it is not: the whole terminal where it fits. Only
// after a write or a change of size: a user who scrolls away stays there.
function keepInSight() {
  const buffer = terminal.buffer.active;
  const row = buffer.baseY + buffer.cursorY - buffer.viewportY;
  if (row < 0 || row >= terminal.rows) {
    return;  // the user reads the scrollback
  }
  const screen = terminal.element.querySelector('.xterm-screen').getBoundingClientRect();
  const rowHeight = screen.height / terminal.rows;
  const cursor = { top: screen.top + row * rowHeight, bottom: screen.top + (row + 1) * rowHeight };
  const view = inSight();
  const bottom = view.top + view.height;
  if (cursor.top >= view.top && cursor.bottom <= bottom) {
    return;
  }
  const frame = box.getBoundingClientRect();
  let by = frame.bottom - bottom;  // the terminal's lower edge at the bottom of the view
  by = Math.min(by, cursor.top - view.top);
  by = Math.max(by, cursor.bottom - bottom);
  window.scrollBy(0, by);
}

let keepingInSight = false;
function keepInSightSoon() {
  if (!keepingInSight) {
    keepingInSight = true;
    requestAnimationFrame(() => {
      keepingInSight = false;
      keepInSight();
    });
  }
}

// A key is the terminal's (xterm.js) to turn into bytes, except where the
// browser's own meaning is what a person expects: paste (Ctrl+V, Cmd+V,
// Ctrl+Shift+V, Shift+Insert), copy of what is selected (Ctrl+C, Cmd+C,
// Ctrl+Shift+C; Ctrl+C with nothing selected interrupts), and Shift+Tab to
// leave the terminal, whose Tab is the program's. A key that only stands for
// text still being made (229, composition) leaves the text to takeText and
// the terminal's composition.
function isLetter(event, letter) {
  return (event.key || '').toLowerCase() === letter || event.keyCode === letter.toUpperCase().charCodeAt(0);
}

function terminalKey(event) {
  if (event.isComposing || event.keyCode === 229) {
    return false;
  }
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (command && isLetter(event, 'v')) {
    return false;
  }
  if (event.shiftKey && !command && event.key === 'Insert') {
    return false;
  }
  if (command && isLetter(event, 'c') && (event.shiftKey || event.metaKey || terminal.hasSelection())) {
    if (event.type === 'keydown' && terminal.hasSelection()) {
      event.preventDefault();
      document.execCommand('copy');  // the terminal puts its selection into the copy
    }
    return false;
  }
  return !((event.key === 'Tab' || event.keyCode === 9) && event.shiftKey && !command && !event.altKey);
}

// Text that arrives without a key of its own (a phone's keyboard, its
// suggestions, dictation: input events only, or key 229 and then the text)
// goes to the program as typed, once; text of a key the terminal has taken
// has gone already.
function takeText(field) {
  let fromKey = false;
  field.addEventListener('keydown', (event) => { fromKey = !(event.isComposing || event.keyCode === 229); });
  field.addEventListener('keyup', () => { fromKey = false; });
  field.addEventListener('blur', () => { fromKey = false; });
  field.addEventListener('input', (event) => {
    if (event.inputType === 'insertText' && event.data && !fromKey) {
      run.type(encoder.encode(event.data));
    }
    fromKey = false;
  });
}

// The browser's own paste into the terminal's text field is cancelled where
// the terminal takes the text itself (it does from the paste event's data):
// the field would lay out a large paste as text, for seconds.
function pasteOnlyOnce(field) {
  field.addEventListener('paste', (event) => {
    if (event.clipboardData) {
      event.preventDefault();
    }
  });
}

// Keys pressed before the terminal was there, which index.html has kept, as
// the bytes the terminal gives the same keys.
const EARLY_KEYS = { Enter: '\r', Backspace: '\x7f', Tab: '\t', Escape: '\x1b' };
function earlyKeyBytes({ key, ctrl, alt, meta }) {
  if (meta || alt) {
    return '';
  }
  if (ctrl) {
    return /^[a-z]$/i.test(key) ? String.fromCharCode(key.toLowerCase().charCodeAt(0) & 0x1f) : '';
  }
  return EARLY_KEYS[key] ?? ([...key].length === 1 ? key : '');
}

function takeEarlyKeys() {
  const early = window.ggtkgvEarlyKeys || [];
  window.ggtkgvEarlyKeys = null;
  run.type(encoder.encode(early.map(earlyKeyBytes).join('')));
}

// Forced colours leave the terminal's own colours alone (index.html): it
// takes the system's, so that its text and cursor show.
function followForcedColours(forced) {
  if (!forced) {
    terminal.options.theme = {};
    return;
  }
  const probe = document.createElement('span');
  document.body.append(probe);
  const colour = (name) => {
    probe.style.color = name;
    return getComputedStyle(probe).color;
  };
  terminal.options.theme = {
    background: colour('Canvas'),
    foreground: colour('CanvasText'),
    cursor: colour('Highlight'),
    cursorAccent: colour('HighlightText'),
    selectionBackground: colour('Highlight'),
    selectionForeground: colour('HighlightText'),
  };
  probe.remove();
}

terminal.onData((data) => run.type(encoder.encode(data)));
terminal.onBinary((data) => run.type(Uint8Array.from(data, (c) => c.charCodeAt(0))));
terminal.attachCustomKeyEventHandler(terminalKey);
// A browser enables its copy only for a selection of its own, or where the
// page says there is one to copy.
box.addEventListener('beforecopy', (event) => {
  if (terminal.hasSelection()) {
    event.preventDefault();
  }
});
again.addEventListener('click', start);
box.replaceChildren();  // the line that said the program is loading
box.classList.remove('loading');
terminal.open(box);
takeText(terminal.textarea);
pasteOnlyOnce(terminal.textarea);
const forcedColours = matchMedia('(forced-colors: active)');
if (forcedColours.matches) {
  followForcedColours(true);  // the terminal starts in its own colours
}
forcedColours.addEventListener('change', (event) => followForcedColours(event.matches));
fit();
new ResizeObserver(() => fit()).observe(box.parentElement);
window.visualViewport?.addEventListener('resize', fit);
start();
takeEarlyKeys();

// Offline after the first visit; without a service worker (a file, an old
// browser) the page works as before. Registered once the first prompt is on
// the screen, so that its download of the site (from the browser's cache,
// sw.js) does not hold up the first visit.
function whenTheFirstPromptIsShown() {
  if ('serviceWorker' in navigator && !whenTheFirstPromptIsShown.done) {
    whenTheFirstPromptIsShown.done = true;
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}

window.ggtkgv = {
  terminal,
  screen() {
    const buffer = terminal.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i += 1) {
      lines.push(buffer.getLine(i).translateToString(true));
    }
    return lines;
  },
  output() {
    return run.output.all();
  },
  shown() {
    return run.shown.all();
  },
  sizes() {
    return run.sizes;
  },
  get exited() {
    return run.exited;
  },
  idle() {
    run.writeShown();
    return new Promise((resolve) => terminal.write('', resolve));
  },
};
