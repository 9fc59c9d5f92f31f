// SPDX-License-Identifier: MIT
// The page: a byte pipe between the terminal emulator (xterm.js) and the
// program (ggtkgv.wasm). Everything that decides what a key does, what is
// echoed and what the program reads is the program's own terminal, in C++:
// the line discipline (src/console/browser/line_discipline.cpp), which
// src/console/browser/page_terminal.cpp hands each key to; the page only hands
// each key's bytes over as they come, shows what it is given and reports the
// status.
//
// For tests and embedding, window.ggtkgv:
//   terminal   the xterm.js Terminal
//   screen()   the terminal's lines, scrollback included, as strings
//   output()   the bytes the program wrote to standard output (Uint8Array)
//   shown()    the bytes the terminal was given to show: the program's output
//              as the terminal passes it on, and the echo of keys (Uint8Array)
//   exited     a Promise of the exit status, resolved once everything the
//              program wrote is on the screen
//   idle()     a Promise resolved once everything given to the terminal so far
//              is on its screen
import { Terminal } from './xterm.js';

// Loaded beside the terminal, so that the terminal is there, and keeps what is
// typed, while the program still loads.
const program = import('./ggtkgv.js');

const terminal = new Terminal({
  cols: 80,
  rows: 24,
  screenReaderMode: true,
  cursorBlink: false,
});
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
    this.module = null;
    this.wake = null;      // ends the program's wait for keys
    this.ended = false;
    this.exited = new Promise((resolve) => { this.resolveExited = resolve; });
    statusLine.textContent = 'Das Programm wird geladen.';
    program
      .then(({ default: createGgtkgv }) => createGgtkgv({
        ggtkgvShow: (bytes) => {
          this.shown.push(bytes);
          terminal.write(bytes);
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

terminal.onData((data) => run.type(encoder.encode(data)));
terminal.onBinary((data) => run.type(Uint8Array.from(data, (c) => c.charCodeAt(0))));
again.addEventListener('click', start);
terminal.open(document.getElementById('terminal'));
start();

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
  get exited() {
    return run.exited;
  },
  idle() {
    return new Promise((resolve) => terminal.write('', resolve));
  },
};
