// SPDX-License-Identifier: MIT
// The page: a byte pipe between the terminal emulator (xterm.js) and the
// program (ggtkgv.wasm). Everything that decides what a key does, what is
// echoed and what the program reads is the program's own terminal, in C++:
// the line discipline (src/console/browser/line_discipline.cpp), which
// src/console/browser/page_terminal.cpp hands each key to; the page only hands
// each key's bytes over as they come, shows what it is given and reports the
// status. Around that, what a browser's user expects of a terminal on a page:
// its columns follow the window's width, text arrives from a phone's keyboard
// as well as from keys, the browser's keys paste and copy, and the page works
// offline once visited (sw.js).
//
// For tests and embedding, window.ggtkgv:
//   terminal   the xterm.js Terminal
//   screen()   the terminal's lines, scrollback included, as strings
//   output()   the bytes the program wrote to standard output (Uint8Array)
//   shown()    the bytes the terminal was given to show: the program's output
//              as the terminal passes it on, and the echo of keys (Uint8Array)
//   columns()  the terminal's widths in this run: [bytes of shown() on the
//              screen before the width changed, columns], the first at 0
//   exited     a Promise of the exit status, resolved once everything the
//              program wrote is on the screen
//   idle()     a Promise resolved once everything given to the terminal so far
//              is on its screen
import { Terminal } from './xterm.js';

// Loaded beside the terminal, so that the terminal is there, and keeps what is
// typed, while the program still loads.
const program = import('./ggtkgv.js');

const MAX_COLUMNS = 80;
const MIN_COLUMNS = 20;

Terminal.strings.promptLabel = 'Eingabe ins Terminal';
Terminal.strings.tooMuchOutput = 'Zu viel Ausgabe zum Vorlesen; die Zeilen einzeln lesen';
const terminal = new Terminal({
  cols: MAX_COLUMNS,
  rows: 24,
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

// One run of the program, from loading it to its status.
class Run {
  constructor() {
    this.keys = [];        // bytes typed and not yet handed over
    this.output = [];      // what the program wrote, piece by piece
    this.shown = [];       // what the terminal showed, piece by piece
    this.onScreen = 0;     // bytes of this.shown the terminal has dealt with
    this.columns = [[0, terminal.cols]];
    this.module = null;
    this.wake = null;      // ends the program's wait for keys
    this.ended = false;
    this.exited = new Promise((resolve) => { this.resolveExited = resolve; });
    statusLine.textContent = 'Das Programm wird geladen.';
    program
      .then(({ default: createGgtkgv }) => createGgtkgv({
        ggtkgvShow: (bytes) => {
          this.shown.push(bytes);
          terminal.write(bytes, () => { this.onScreen += bytes.length; });
        },
        ggtkgvOutput: (bytes) => this.output.push(bytes),
        ggtkgvWaitForKeys: (milliseconds) => this.waitForKeys(milliseconds),
      }))
      .then((module) => this.begin(module), (error) => this.fail(error));
  }

  // Keys typed while the program loaded have gone through no terminal yet:
  // they do now, in order, before the program's first byte, as a Linux
  // terminal deals with what is typed before a program starts.
  begin(module) {
    this.module = module;
    this.handOver();
    if (this.ended) {
      return;
    }
    statusLine.textContent = 'Das Programm läuft.';
    Promise.resolve(module.ccall('main', 'number', [], [], { async: true }))
      .then((status) => this.end(status & 0xff), (error) => this.fail(error));
  }

  type(bytes) {
    if (this.ended) {
      return;
    }
    this.keys.push(...bytes);
    if (this.module !== null && this.handOver() && this.wake !== null) {
      const wake = this.wake;
      this.wake = null;
      wake();
    }
  }

  // Hands the typed bytes to the terminal; true when it took any.
  handOver() {
    let taken = 0;
    while (taken < this.keys.length && !this.ended) {
      const result = this.module._ggtkgv_key(this.keys[taken]);
      if (result === NO_ROOM) {
        break;
      }
      taken += 1;
      if (result !== KEY_TAKEN) {
        this.end(result);  // Ctrl+C or Ctrl+\: ended as by that signal
      }
    }
    this.keys.splice(0, taken);
    return taken > 0;
  }

  waitForKeys(milliseconds) {
    if (this.handOver()) {
      return Promise.resolve();  // a read has made room for keys kept back
    }
    return new Promise((resolve) => {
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

function start() {
  again.hidden = true;
  terminal.reset();
  terminal.focus();
  run = new Run();
}

// As many columns as the width holds, at most 80, as a terminal emulator's
// window has them; the terminal wraps and rewraps its lines as a Linux one
// does.
function fit() {
  const screenWidth = terminal.element.querySelector('.xterm-screen').getBoundingClientRect().width;
  const cell = screenWidth / terminal.cols;
  const style = getComputedStyle(box);
  const around = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth']
    .reduce((sum, side) => sum + parseFloat(style[side]), 0);
  const columns = Math.floor((box.parentElement.clientWidth - around) / cell);
  const fitting = Math.max(MIN_COLUMNS, Math.min(MAX_COLUMNS, columns));
  if (cell > 0 && fitting !== terminal.cols) {
    terminal.resize(fitting, terminal.rows);
    run?.columns.push([run.onScreen, fitting]);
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
terminal.open(box);
takeText(terminal.textarea);
const forcedColours = matchMedia('(forced-colors: active)');
followForcedColours(forcedColours.matches);
forcedColours.addEventListener('change', (event) => followForcedColours(event.matches));
fit();
new ResizeObserver(() => fit()).observe(box.parentElement);
start();

// Offline after the first visit; without a service worker (a file, an old
// browser) the page works as before.
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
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
    return joined(run.output);
  },
  shown() {
    return joined(run.shown);
  },
  columns() {
    return run.columns;
  },
  get exited() {
    return run.exited;
  },
  idle() {
    return new Promise((resolve) => terminal.write('', resolve));
  },
};
