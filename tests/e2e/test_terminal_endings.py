"""What the terminal does to a run started from an interactive shell: the
keys it turns into signals (Ctrl-C and Ctrl-\\ end the run, Ctrl-Z stops it
until `fg`), and a terminal closed while the program waits for the user,
which ends it as a hang-up does and never counts as a key."""

import shutil
import signal
import unittest

from complete_run import (FORM, PROMPT, QUESTION, compare_files, complete_run,
                          marked_records)
from harness import Session, fill_form
from test_file_faults import CASE, PARAMS

TIMEOUT = 60.0
BOX = " Abort "


def at_question(s):
    s.wait_for(QUESTION)


def at_form(s):
    s.wait_for(FORM)


def at_report(s):
    fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
    s.wait_for(PROMPT, timeout=TIMEOUT)


def at_box(s):
    fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
    s.wait_for(BOX, timeout=TIMEOUT)


def without_countries(s):
    s.path("geo.dbf").unlink()


def index_cannot_be_made(s):
    s.path("nr.idx").mkdir()


def earlier_outputs(s):
    """The outputs of an earlier run of the same inputs, in the folder."""
    for path in sorted((CASE / "expected").iterdir()):
        if not s.exists(path.name):
            shutil.copyfile(path, s.path(path.name))


# Each place where the program waits for the user: how to reach it, what
# the folder holds first, and whether the user has asked for any writing
# by then (the form's values given).
PLACES = [
    ("the question", at_question, [without_countries, earlier_outputs],
     False),
    ("the form", at_form, [earlier_outputs], False),
    ("the error box", at_box, [index_cannot_be_made], True),
    ("the report", at_report, [], True),
]


def shell_session(prepare=(), **kwargs):
    s = Session(inputs=CASE / "input", shell=True, **kwargs)
    for step in prepare:
        step(s)
    return s


class TerminalTest(unittest.TestCase):
    def assert_console_given_back(self, s):
        before, after = s.terminal_modes()
        self.assertEqual(after, before, "terminal modes")

    def assert_inputs_unmarked(self, s):
        for name in ("core.dbf", "cs1.dbf"):
            self.assertEqual(marked_records(s.file(name)), [], name)


class SignalKeyTest(TerminalTest):
    def test_ctrl_c_and_ctrl_backslash_end_the_run_by_their_signal(self):
        cases = [
            ("the question", "Ctrl-C", signal.SIGINT),
            ("the form", "Ctrl-C", signal.SIGINT),
            ("the form", "Ctrl-\\", signal.SIGQUIT),
            ("the error box", "Ctrl-C", signal.SIGINT),
            ("the report", "Ctrl-C", signal.SIGINT),
        ]
        places = {name: (reach, prepare) for name, reach, prepare, _ in PLACES}
        for place, key, number in cases:
            with self.subTest(place=place, key=key):
                reach, prepare = places[place]
                with shell_session(prepare) as s:
                    reach(s)
                    s.keys(key)
                    self.assertEqual(s.killed_by(timeout=TIMEOUT), number)
                    self.assert_console_given_back(s)
                    self.assertTrue(s.cursor_visible(), "cursor hidden")
                    self.assert_inputs_unmarked(s)

    def test_ctrl_z_stops_the_run_and_fg_shows_it_again(self):
        with shell_session() as s:
            s.wait_for(FORM)
            s.type(str(PARAMS["perc"])[0])
            s.wait_cursor(10, 38)
            form = s.rows()
            s.keys("Ctrl-Z")
            s.wait_for("Stopped")
            self.assertFalse(s.exited())
            s.type("fg")
            s.keys("Enter")
            # Drawn anew over what the shell wrote meanwhile, the value
            # typed before the stop kept.
            s.wait_until(lambda rows: rows == form, what="the form again")
            s.type(str(PARAMS["perc"])[1:])
            s.keys("Enter")
            for value in (PARAMS["size"], PARAMS["obs"]):
                s.type(str(value))
                s.keys("Enter")
            s.wait_for(PROMPT, timeout=TIMEOUT)
            s.keys("Enter")
            self.assertEqual(s.wait_exit(timeout=TIMEOUT), 0)
            self.assert_console_given_back(s)
            compare_files(self, s, CASE / "expected")


class ClosedTerminalTest(TerminalTest):
    def test_a_closed_terminal_ends_the_run_as_a_hang_up(self):
        # The shell passes the hang-up on to the program, or (ignoring
        # SIGHUP itself, and so for its children) leaves it to find the
        # terminal gone.
        for setup in ([], ["trap '' HUP"]):
            for place, reach, prepare, asked in PLACES:
                with self.subTest(shell=setup, place=place):
                    s = shell_session(prepare, shell_setup=setup)
                    before = s.snapshot()
                    with s:
                        reach(s)
                        s.close_terminal()
                        self.assertEqual(s.killed_by(timeout=TIMEOUT),
                                         signal.SIGHUP)
                        self.assert_inputs_unmarked(s)
                        if not asked:
                            # Nothing written: the earlier outputs stay.
                            self.assertEqual(s.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
