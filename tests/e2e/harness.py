"""Drives the real program in a pseudo-terminal for end-to-end tests.

A Session runs one program (the cartavel binary named by CARTAVEL_BIN, or one
of the small programs in tests/e2e/programs) inside a detached tmux server of
its own, in a fresh scratch folder filled with the input files of the case.
The test types keys, waits for text to appear, reads the screen as rows of
exactly the window's width, waits for the exit status and reads the files the
program left behind:

    from harness import Session

    with Session(files={"inp_gps.txt": text, "geo.dbf": Path(...)},
                 size=(80, 25)) as s:
        s.wait_for("Percentile level?")
        s.keys("2", "5", "Enter", "Enter", "Enter")
        assert s.wait_exit() == 0
        py = s.text("py.txt")

Nothing here sleeps for a fixed time: every wait polls the screen or the
status file until a deadline and fails with the screen in the message.

The pane keeps what the program left on the screen after it ends (tmux's
alternate screen is switched off), so `rows()` after `wait_exit()` shows the
last screen and any line the program wrote to standard error after it. The
exit status is written outside the scratch folder, so the folder holds only
the inputs and what the program wrote; so are the terminal's modes from
before and after the program (`terminal_modes()`). A program ended by a
signal has the shell's status 128 + the signal's number (`killed_by()`): the
program's own statuses are all below 128.

With shell=True the pane runs an interactive shell with job control, as a
user's terminal does, and the program is started from it: the keys the
terminal turns into signals (Ctrl-C, Ctrl-\\, Ctrl-Z) then reach the program's
own process group, `fg` continues a stopped program, and `close_terminal()`
closes the terminal under the shell and the program as closing a terminal
window does. The status is kept by a small shell between the two that ignores
SIGINT, SIGQUIT and SIGHUP, so that it outlives the program (the program sets
its own handlers for those).

Set CARTAVEL_KEEP_SCRATCH=1 to keep the scratch folders for a look after a
failing test.
"""

import os
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import uuid
from pathlib import Path

DEFAULT_TIMEOUT = 15.0
POLL_INTERVAL = 0.02

# Friendly key names to tmux key names. Anything not listed here and not a
# tmux key name is typed literally, character by character.
KEY_NAMES = {
    "Enter": "Enter",
    "Esc": "Escape",
    "Escape": "Escape",
    "Tab": "Tab",
    "BTab": "BTab",
    "Shift-Tab": "BTab",
    "Up": "Up",
    "Down": "Down",
    "Left": "Left",
    "Right": "Right",
    "Home": "Home",
    "End": "End",
    "PgUp": "PPage",
    "PgDn": "NPage",
    "Ins": "IC",
    "Del": "DC",
    "Backspace": "BSpace",
    "Space": "Space",
    "Ctrl-Home": "C-Home",
    "Ctrl-End": "C-End",
    "Ctrl-U": "C-u",
    "Ctrl-W": "C-w",
    "Ctrl-C": "C-c",
    "Ctrl-\\": "C-\\",
    "Ctrl-Z": "C-z",
}
KEY_NAMES.update({"F%d" % n: "F%d" % n for n in range(1, 13)})

# The pane's terminal type: plain enough that every machine has its entry.
PANE_TERM = "screen"

_TMUX_CONFIG = """\
set -g default-terminal {term}
set -g status off
set -g escape-time 0
set -g history-limit 0
setw -g alternate-screen off
setw -g aggressive-resize off
""".format(term=PANE_TERM)


def source_dir():
    return Path(os.environ.get("CARTAVEL_SOURCE_DIR",
                               Path(__file__).resolve().parents[2]))


def build_dir():
    value = os.environ.get("CARTAVEL_BUILD_DIR")
    if value:
        return Path(value)
    binary = os.environ.get("CARTAVEL_BIN")
    if binary:
        return Path(binary).resolve().parent
    raise RuntimeError("set CARTAVEL_BIN or CARTAVEL_BUILD_DIR")


def cartavel_bin():
    value = os.environ.get("CARTAVEL_BIN")
    if value:
        return Path(value)
    return build_dir() / "cartavel"


def program_path(name):
    """The binary of a program from tests/e2e/programs, by its file name."""
    for candidate in (build_dir() / "tests" / name, build_dir() / name):
        if candidate.is_file():
            return candidate
    raise FileNotFoundError("test program %r not built under %s"
                            % (name, build_dir()))


def case_dir(name):
    """A reference run of the project's test data (tests/data/reference):
    its input folder, what is typed (params.json) and its expected files."""
    folder = source_dir() / "tests" / "data" / "reference" / name
    if not (folder / "params.json").is_file():
        raise FileNotFoundError("reference run %r missing at %s" % (name, folder))
    return folder


def dbf_bytes(fields, records, marked=(), eof=True):
    """The bytes of a DBF table, made without the program: an input table
    as another program writes it, or a table as the program must write it.

    fields: (name, type, width, decimals); names are stored upper-cased.
    records: lists of field texts (str or bytes), one per field; a numeric
             text is right-aligned, others are padded on the right, and the
             fields after the last text are blank.
    marked: the numbers (from 0) of the records marked deleted.
    eof: end the file with 0x1A, as other programs do; the program's own
         tables never have it.
    The date bytes are 99-01-02 and the change counter 0."""
    record_length = 1 + sum(f[2] for f in fields)
    out = bytearray(struct.pack("<B3sIHH19sB", 0x03, b"\x63\x01\x02",
                                len(records), 32 * len(fields) + 33,
                                record_length, b"\0" * 19, 0))
    for name, kind, width, decimals in fields:
        out += struct.pack("<11sc4sBB14s", name.upper().encode(), kind.encode(),
                           b"\0" * 4, width, decimals, b"\0" * 14)
    out += b"\r"
    for k, record in enumerate(records):
        out += b"*" if k in marked else b" "
        for n, (_, kind, width, _) in enumerate(fields):
            text = record[n] if n < len(record) else b""
            data = text if isinstance(text, bytes) else text.encode("latin-1")
            assert len(data) <= width, (data, width)
            out += data.rjust(width) if kind == "N" else data.ljust(width)
    return bytes(out) + (b"\x1a" if eof else b"")


def mask_dbf(data):
    """DBF bytes with the date (bytes 1-3) and change counter (31) zeroed."""
    data = bytearray(data)
    for i in (1, 2, 3, 31):
        if i < len(data):
            data[i] = 0
    return bytes(data)


def dbf_equal(actual, expected):
    """True when two DBF files match byte for byte but the masked bytes."""
    return mask_dbf(actual) == mask_dbf(expected)


def assert_dbf_equal(testcase, actual, expected, msg=None):
    """unittest assertion over DBF bytes, with the first differing offset."""
    a, b = mask_dbf(actual), mask_dbf(expected)
    if a == b:
        return
    first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                 min(len(a), len(b)))
    detail = ("DBF files differ at byte %d (lengths %d and %d): %r != %r"
              % (first, len(a), len(b), a[first:first + 16],
                 b[first:first + 16]))
    testcase.fail(detail if msg is None else "%s: %s" % (msg, detail))


def fill_form(session, perc=None, size=None, obs=None,
              timeout=DEFAULT_TIMEOUT):
    """Waits for the parameter form and leaves each of its three fields
    with Enter: a value is typed first (its first digit blanks the field's
    default), None keeps the default."""
    session.wait_for("Percentile level?", timeout=timeout)
    for value in (perc, size, obs):
        if value is not None:
            session.type(str(value))
        session.keys("Enter")


class ExitTimeout(AssertionError):
    pass


class Session:
    """One run of a program in a detached tmux pane of a chosen size.

    files: name -> bytes, str (written as UTF-8) or Path (copied).
    inputs: a folder whose files are all copied in first (e.g. a case's
            input folder); `files` are written after it.
    size: (columns, rows) of the window.
    program: the binary to run (default: the cartavel binary).
    args: its command-line arguments.
    folder: run in this existing folder (that of another Session, say)
            instead of a fresh one; it is left as it is at the end.
    shell: start the program from an interactive shell (see above).
    shell_setup: command lines typed into that shell before the program is
                 started (`trap '' HUP`, say).
    """

    def __init__(self, files=None, inputs=None, size=(80, 25), program=None,
                 args=(), env=None, folder=None, shell=False, shell_setup=()):
        self.cols, self.height = size
        self.program = Path(program) if program else cartavel_bin()
        self.args = list(args)
        self.env = dict(env or {})
        self._root = Path(tempfile.mkdtemp(prefix="cartavel-e2e-"))
        if folder is None:
            self.dir = self._root / "work"
            self.dir.mkdir()
        else:
            self.dir = Path(folder)
        self._status_file = self._root / "status"
        self._socket = "cartavel-e2e-" + uuid.uuid4().hex[:12]
        self._session = "run"
        self._started = False
        self.shell = shell
        self.shell_setup = list(shell_setup)
        if inputs is not None:
            for path in sorted(Path(inputs).iterdir()):
                if path.is_file():
                    shutil.copyfile(path, self.dir / path.name)
        for name, content in (files or {}).items():
            self.put(name, content)

    # ---- Lifecycle -----------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        if not self.program.is_file():
            raise FileNotFoundError("program not built: %s" % self.program)
        config = self._root / "tmux.conf"
        config.write_text(_TMUX_CONFIG)
        exports = "".join("%s=%s " % (k, shlex.quote(v))
                          for k, v in self.env.items())
        status = shlex.quote(str(self._status_file))
        modes = shlex.quote(str(self._root / "stty"))
        run = "%s%s%s; echo $? > %s.part; stty -g > %s.after; mv %s.part %s" % (
            "env " + exports if exports else "",
            shlex.quote(str(self.program)),
            "".join(" " + shlex.quote(a) for a in self.args),
            status, modes, status, status)
        start = "cd %s && stty -g > %s.before; " % (
            shlex.quote(str(self.dir)), modes)
        if self.shell:
            pane = ["env", "PS1=$ ", "HISTFILE=/dev/null", "bash", "--norc",
                    "--noprofile", "-i"]
        else:
            pane = ["sh", "-c", start + run + "; exec sleep 100000"]
        tmux_env = dict(os.environ)
        tmux_env.setdefault("TERM", "xterm")
        tmux_env.pop("TMUX", None)
        subprocess.run(
            ["tmux", "-L", self._socket, "-f", str(config), "new-session",
             "-d", "-x", str(self.cols), "-y", str(self.height),
             "-s", self._session] + pane,
            check=True, env=tmux_env, stdin=subprocess.DEVNULL,
            capture_output=True)
        self._started = True
        if self.shell:
            for line in self.shell_setup + [
                    start + "sh -c %s" % shlex.quote(
                        "trap '' INT QUIT HUP; " + run)]:
                self.type(line)
                self.keys("Enter")

    def close(self):
        if self._started:
            subprocess.run(["tmux", "-L", self._socket, "kill-server"],
                           stdin=subprocess.DEVNULL, capture_output=True)
            self._started = False
        if os.environ.get("CARTAVEL_KEEP_SCRATCH"):
            print("scratch folder kept: %s" % self.dir)
        else:
            shutil.rmtree(self._root, ignore_errors=True)

    def _tmux(self, *args):
        result = subprocess.run(["tmux", "-L", self._socket] + list(args),
                                stdin=subprocess.DEVNULL, capture_output=True,
                                text=True)
        if result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s"
                               % (" ".join(args), result.stderr.strip()))
        return result.stdout

    # ---- Keys ------------------------------------------------------------------
    def keys(self, *names):
        """Types keys: names from KEY_NAMES, else the text literally."""
        for name in names:
            if name in KEY_NAMES:
                self._tmux("send-keys", "-t", self._session, KEY_NAMES[name])
            else:
                self._tmux("send-keys", "-t", self._session, "-l", name)

    def type(self, text):
        """Types the text literally, one character after the other."""
        self._tmux("send-keys", "-t", self._session, "-l", text)

    # ---- Screen ------------------------------------------------------------------
    def rows(self, escapes=False):
        """The screen as `height` strings of exactly `cols` characters.

        With escapes=True the rows carry tmux's SGR escape sequences for
        colours and attributes (and are not padded)."""
        args = ["capture-pane", "-p", "-t", self._session]
        if escapes:
            args.append("-e")
        text = self._tmux(*args)
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        lines = lines[:self.height]
        lines += [""] * (self.height - len(lines))
        if escapes:
            return lines
        return [line.ljust(self.cols)[:self.cols] for line in lines]

    def row(self, n):
        return self.rows()[n]

    def at(self, row, col, length):
        """The characters shown at a place."""
        return self.rows()[row][col:col + length]

    def screen_text(self):
        return "\n".join(self.rows())

    def cursor(self):
        """(row, column) of the terminal cursor."""
        out = self._tmux("display-message", "-p", "-t", self._session,
                         "#{cursor_y} #{cursor_x}")
        y, x = out.split()
        return int(y), int(x)

    def wait_until(self, predicate, timeout=DEFAULT_TIMEOUT, what="condition"):
        """Polls until predicate(rows) is true; returns the rows then."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows()
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s"
                                     % (what, self._dump(rows)))
            time.sleep(POLL_INTERVAL)

    def wait_for(self, text, timeout=DEFAULT_TIMEOUT, row=None):
        """Waits until text shows anywhere (or on the given row)."""
        if row is None:
            return self.wait_until(lambda rows: any(text in r for r in rows),
                                   timeout, repr(text))
        return self.wait_until(lambda rows: text in rows[row], timeout,
                               "%r on row %d" % (text, row))

    def wait_gone(self, text, timeout=DEFAULT_TIMEOUT):
        return self.wait_until(lambda rows: all(text not in r for r in rows),
                               timeout, "%r to disappear" % text)

    def wait_cursor(self, row, col, timeout=DEFAULT_TIMEOUT):
        """Waits until the cursor stands at the place."""
        deadline = time.monotonic() + timeout
        while True:
            where = self.cursor()
            if where == (row, col):
                return
            if time.monotonic() > deadline:
                raise AssertionError(
                    "cursor at %s, not at %s; screen:\n%s"
                    % (where, (row, col), self._dump(self.rows())))
            time.sleep(POLL_INTERVAL)

    @staticmethod
    def _dump(rows):
        return "\n".join("%2d|%s|" % (i, r) for i, r in enumerate(rows))

    def cursor_visible(self):
        out = self._tmux("display-message", "-p", "-t", self._session,
                         "#{cursor_flag}")
        return out.strip() == "1"

    # ---- Process -------------------------------------------------------------------
    def pid(self):
        """The process id of the running program: the child of the pane's
        shell (with shell=True, the child of the shell that keeps its
        status)."""
        shell = int(self._tmux("display-message", "-p", "-t", self._session,
                               "#{pane_pid}").strip())
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        process, depth = shell, 2 if self.shell else 1
        while depth > 0:
            children = Path("/proc/%d/task/%d/children" % (process, process))
            found = children.read_text().split()
            if found:
                process, depth = int(found[0]), depth - 1
                continue
            if time.monotonic() > deadline:
                raise AssertionError("the program has no process")
            time.sleep(POLL_INTERVAL)
        return process

    def signals(self, pid, field):
        """The signals of one line of /proc/<pid>/status ("SigBlk" for the
        blocked ones of its main thread, "ShdPnd" for those pending for the
        whole process), as a set of numbers."""
        try:
            status = Path("/proc/%d/status" % pid).read_text()
        except FileNotFoundError:
            raise AssertionError("process %d has ended" % pid) from None
        for line in status.splitlines():
            if line.startswith(field + ":"):
                mask = int(line.split()[1], 16)
                return {n for n in range(1, 65) if mask >> (n - 1) & 1}
        raise AssertionError("no %s in the status of %d" % (field, pid))

    def wait_signals(self, pid, field, wanted, timeout=DEFAULT_TIMEOUT):
        """Waits until the signals of `field` (see signals()) include all of
        `wanted`."""
        deadline = time.monotonic() + timeout
        while not set(wanted) <= self.signals(pid, field):
            if time.monotonic() > deadline:
                raise AssertionError("%s of %d never held %s" % (
                    field, pid, sorted(signal.Signals(n).name
                                       for n in wanted)))
            time.sleep(POLL_INTERVAL)

    def send_signal(self, number):
        os.kill(self.pid(), number)

    # ---- Terminal ------------------------------------------------------------------
    def pane_tty(self):
        return self._tmux("display-message", "-p", "-t", self._session,
                          "#{pane_tty}").strip()

    def output_stopped(self):
        """A context in which the terminal takes no output, as after Ctrl-S:
        whatever the program writes waits until it ends."""
        return _OutputStopped(self.pane_tty())

    def close_terminal(self):
        """Closes the terminal as closing its window does: the tmux server
        goes, and with it the pane's terminal, which hangs up."""
        self._tmux("kill-server")

    # ---- Exit --------------------------------------------------------------------
    def exited(self):
        return self._status_file.exists()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end and returns its exit status."""
        deadline = time.monotonic() + timeout
        while not self._status_file.exists():
            if time.monotonic() > deadline:
                raise ExitTimeout("program did not end; screen:\n%s"
                                  % self._dump(self.rows()))
            time.sleep(POLL_INTERVAL)
        return int(self._status_file.read_text().strip())

    def killed_by(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end and returns the number of the
        signal that ended it, or None when it exited."""
        status = self.wait_exit(timeout)
        return status - 128 if status > 128 else None

    def terminal_modes(self):
        """The terminal's modes (stty -g) before and after the program;
        call after wait_exit()."""
        return tuple((self._root / ("stty." + when)).read_text()
                     for when in ("before", "after"))

    # ---- Files -------------------------------------------------------------------
    def put(self, name, content):
        """Writes an input file into the scratch folder."""
        path = self.dir / name
        if isinstance(content, Path):
            shutil.copyfile(content, path)
        elif isinstance(content, str):
            path.write_bytes(content.encode("utf-8"))
        else:
            path.write_bytes(bytes(content))

    def path(self, name):
        return self.dir / name

    def exists(self, name):
        return (self.dir / name).exists()

    def file(self, name):
        """The bytes of a file in the scratch folder."""
        return (self.dir / name).read_bytes()

    def text(self, name, encoding="latin-1"):
        return self.file(name).decode(encoding)

    def listing(self):
        """The names of the files in the scratch folder."""
        return sorted(p.name for p in self.dir.iterdir())

    def snapshot(self):
        """name -> (bytes, modification time) of every file, to show later
        that a run created, erased or changed nothing."""
        return {p.name: (p.read_bytes(), p.stat().st_mtime_ns)
                for p in sorted(self.dir.iterdir()) if p.is_file()}


class _OutputStopped:
    def __init__(self, tty):
        self._tty = tty
        self._fd = None

    def __enter__(self):
        self._fd = os.open(self._tty, os.O_RDWR | os.O_NOCTTY)
        termios.tcflow(self._fd, termios.TCOOFF)
        return self

    def __exit__(self, *exc):
        termios.tcflow(self._fd, termios.TCOON)
        os.close(self._fd)
        return False
