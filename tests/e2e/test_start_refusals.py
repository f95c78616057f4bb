"""What the program needs before a run starts: standard input and standard
output that are the terminal, and room for every file a run holds open at
once. Without either it ends at once with status 1 and one line on standard
error, and leaves every file of its folder as it was."""

import os
import select
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from complete_run import compare_files, complete_run
from harness import Session, cartavel_bin, source_dir
from test_example_run import EXPECTED, OBS, PERC, SIZE

TIMEOUT = 15.0
# The limit on open files a run needs in the test's terminal: standard
# input, output and error, and the run's own 8 (open_files.h).
NEEDED = 3 + 10
TOO_FEW = ("cartavel: too few files may be opened: a run needs %d, the limit "
           "is %d (ulimit -n)")


def examples_dir():
    return source_dir() / "examples"


def snapshot(folder):
    """name -> (bytes, modification time) of every entry of the folder."""
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns)
            for p in sorted(Path(folder).iterdir())}


def limited(limits):
    """Session arguments that start the program after the shell's commands
    `limits` (ulimit)."""
    return {"program": "/bin/bash",
            "args": ["-c", '%s && exec "$0"' % limits,
                     str(cartavel_bin())]}


class StartRefusalsTest(unittest.TestCase):

    def test_input_or_output_not_a_terminal_is_refused_and_changes_nothing(self):
        # Which of the two is a terminal (a pseudo-terminal of the test's
        # own), and the line that must name the other.
        cases = [
            (False, True, "standard input is not a terminal"),
            (True, False, "standard output is not a terminal"),
            (False, False,
             "standard input and standard output are not terminals"),
        ]
        for input_is_terminal, output_is_terminal, line in cases:
            with self.subTest(line=line), \
                    tempfile.TemporaryDirectory() as root:
                folder = Path(root) / "work"
                shutil.copytree(examples_dir(), folder)
                before = snapshot(folder)
                out_file = Path(root) / "stdout"
                master, terminal = os.openpty()
                try:
                    with open(os.devnull, "rb") as devnull, \
                            open(out_file, "wb") as out:
                        done = subprocess.run(
                            [str(cartavel_bin())], cwd=folder,
                            stdin=terminal if input_is_terminal else devnull,
                            stdout=terminal if output_is_terminal else out,
                            stderr=subprocess.PIPE, timeout=TIMEOUT,
                            env=dict(os.environ, TERM="xterm"))
                    shown = b""
                    while select.select([master], [], [], 0)[0]:
                        shown += os.read(master, 4096)
                finally:
                    os.close(terminal)
                    os.close(master)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(),
                                 "cartavel: %s\n" % line)
                self.assertEqual(out_file.read_bytes(), b"")
                self.assertEqual(shown, b"")
                self.assertEqual(snapshot(folder), before)

    def test_too_low_a_hard_limit_on_open_files_is_refused(self):
        # One file fewer than a run needs, and the limit of the README.
        for hard in (NEEDED - 1, 5):
            with self.subTest(limit=hard):
                s = Session(inputs=examples_dir(), size=(100, 25),
                            **limited("ulimit -n %d" % hard))
                before = s.snapshot()
                with s:
                    self.assertEqual(s.wait_exit(timeout=TIMEOUT), 1)
                    self.assertIn(TOO_FEW % (NEEDED, hard),
                                  [r.rstrip() for r in s.rows()])
                    self.assertEqual(s.snapshot(), before)
                    self.assertEqual(s.listing(), sorted(before))

    def test_a_limit_on_open_files_that_allows_enough_gives_a_whole_run(self):
        # Exactly what a run needs; and a soft limit far too low under a
        # hard one that allows enough, which the run raises.
        for limits in ("ulimit -n %d" % NEEDED, "ulimit -S -n 5",
                       "ulimit -S -n 4 && ulimit -H -n %d" % NEEDED):
            with self.subTest(limits=limits):
                with Session(inputs=examples_dir(),
                             **limited(limits)) as s:
                    self.assertEqual(complete_run(s, PERC, SIZE, OBS), 0)
                    compare_files(self, s, EXPECTED)


if __name__ == "__main__":
    unittest.main()
