"""A pseudo-terminal in line mode, its screen side drained (and kept) by a
thread: Terminal(): .type(bytes), .is_raw(), .settings(), .set_settings(),
.screen(), .left_unread(), .close_slave(), .close()
"""

import os
import select
import termios
import threading


def _line_mode_settings(fd):
    """A terminal in the line mode a shell leaves it in for a program: line
    editing, echo, the interrupt keys, CR read as LF and LF written as CR LF."""
    settings = termios.tcgetattr(fd)
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = settings
    iflag = termios.ICRNL | termios.IXON | termios.BRKINT | getattr(termios, "IUTF8", 0)
    oflag = termios.OPOST | termios.ONLCR
    cflag = (cflag & ~termios.CSIZE) | termios.CS8 | termios.CREAD
    lflag = (termios.ICANON | termios.ECHO | termios.ECHOE | termios.ECHOK | termios.ISIG
             | termios.IEXTEN)
    cc = list(cc)
    cc[termios.VINTR] = b"\x03"
    cc[termios.VEOF] = b"\x04"
    cc[termios.VMIN] = 1
    return [iflag, oflag, cflag, lflag, ispeed, ospeed, cc]


class Terminal:
    """A pseudo-terminal in line mode. A thread keeps its screen side drained,
    so that echo never blocks the program, and keeps what it read."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.name = os.ttyname(self.slave)
        termios.tcsetattr(self.slave, termios.TCSANOW, _line_mode_settings(self.slave))
        self.initial = termios.tcgetattr(self.slave)
        self._screen = bytearray()
        self._lock = threading.Lock()
        self._closing = threading.Event()
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self):
        # It waits in select with a short time-out rather than in read, so that
        # close() can stop it before the descriptor goes: a read after that
        # could take the output of the next terminal, which may get the same
        # number.
        try:
            while not self._closing.is_set():
                if not select.select([self.master], [], [], 0.05)[0]:
                    continue
                data = os.read(self.master, 65536)
                if not data:
                    break
                with self._lock:
                    self._screen += data
        except OSError:
            pass  # every slave end gone

    def screen(self):
        """All the terminal has shown so far."""
        with self._lock:
            return bytes(self._screen)

    def type(self, data):
        os.write(self.master, data)

    def settings(self):
        return termios.tcgetattr(self.master)

    def set_settings(self, settings):
        termios.tcsetattr(self.master, termios.TCSANOW, settings)

    def is_raw(self):
        return not self.settings()[3] & termios.ICANON

    def left_unread(self):
        """What was typed and no reader took, read from the program's side
        (once the program has gone, as the shell reads its next command):
        each line as the terminal hands it over, all of them."""
        left = b""
        os.set_blocking(self.slave, False)
        try:
            while True:
                left += os.read(self.slave, 4096)
        except BlockingIOError:
            return left
        finally:
            os.set_blocking(self.slave, True)

    def close_slave(self):
        """Closes this side's copy of the program's end, once the program has its own."""
        if self.slave >= 0:
            os.close(self.slave)
            self.slave = -1

    def close(self):
        self.close_slave()
        # Once the program has gone too, the reader takes what is left and
        # ends by itself; one that still has a slave end to wait on is stopped.
        self._reader.join(0.2)
        self._closing.set()
        self._reader.join()
        if self.master >= 0:
            os.close(self.master)
            self.master = -1
