"""What the terminal does to a run started from an interactive shell: the
keys it turns into signals (Ctrl-C and Ctrl-\\ end the run, Ctrl-Z stops it
until `fg`, which draws the screen again at once, also while the run works,
and a Ctrl-Z in the middle of a draw stops it once the draw is whole),
an end while the run is stopped, which leaves the shell's screen as it is,
and a terminal closed while the program waits for the user, which ends it as
a hang-up does and never counts as a key."""

import os
import shutil
import signal
import time
import unittest
from pathlib import Path

from complete_run import (FORM, PROMPT, QUESTION, compare_files, complete_run,
                          marked_records)
from harness import Session, fill_form
from test_file_faults import CASE, PARAMS

TIMEOUT = 60.0
BOX = " Abort "
WAIT = " Please wait! "
# How soon after `fg` the screen must be back.
REDRAW_SECONDS = 1.0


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


def shown(rows):
    """The rows that show anything, in their order."""
    return [r for r in rows if r.strip()]


def prompt_after(line):
    """A screen condition: the shell's prompt stands on a row below `line`."""
    def condition(rows):
        lines = [r.rstrip() for r in rows]
        return (line in lines and lines.index(line) < len(lines) - 1 and
                shown(rows)[-1].rstrip() == "$")
    return condition


def wait_gone(pid, timeout=TIMEOUT):
    """Waits until the process has ended."""
    deadline = time.monotonic() + timeout
    while Path("/proc/%d" % pid).exists():
        state = Path("/proc/%d/stat" % pid).read_text().split(") ")[-1][:1]
        if state == "Z":
            return
        if time.monotonic() > deadline:
            raise AssertionError("process %d did not end" % pid)
        time.sleep(0.02)


def shell_session(prepare=(), inputs=CASE / "input", **kwargs):
    s = Session(inputs=inputs, shell=True, **kwargs)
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


def held_session(**kwargs):
    """A shell session of the reference case whose waypoint file is a named
    pipe: the run waits in its first stage, after the form, until
    `feed_waypoints` gives it the file's text."""
    s = shell_session(**kwargs)
    gps = s.path("inp_gps.txt")
    s.waypoints = gps.read_bytes()
    gps.unlink()
    os.mkfifo(gps)
    return s


def feed_waypoints(s):
    with open(s.path("inp_gps.txt"), "wb") as pipe:
        pipe.write(s.waypoints)


def state_of(pid):
    """The state letter of the process's main thread (S: waiting, T:
    stopped)."""
    return Path("/proc/%d/stat" % pid).read_text().split(") ")[-1][:1]


def wait_state(s, pid, wanted):
    s.wait_until(lambda rows: state_of(pid) == wanted, timeout=TIMEOUT,
                 what="process %d in state %s" % (pid, wanted))


def stop_by_ctrl_z(s):
    s.keys("Ctrl-Z")


def wrapper_of(s):
    """The process id of the shell between the user's shell and the
    program, which keeps its status: another process of the program's job."""
    stat = Path("/proc/%d/stat" % s.pid()).read_text().split(") ")[-1]
    return int(stat.split()[1])


def stop_the_program_first(s):
    """Ctrl-Z as the user's shell sees it when the program is its job's
    only process: the program stops (the console given back) before the
    shell learns of the stop. Ctrl-Z itself stops both processes of the job
    at once, and the shell may see the other one stopped first."""
    pid = s.pid()
    os.kill(pid, signal.SIGTSTP)
    wait_state(s, pid, "T")
    os.kill(wrapper_of(s), signal.SIGTSTP)


def stop_the_wrapper_first(s):
    """As when another process of the job (the script that started the
    program) stops before the program has given the terminal back: the shell
    takes the terminal while the program still runs."""
    os.kill(wrapper_of(s), signal.SIGSTOP)


def stop_by_sigstop(s):
    """As `kill -STOP` from another terminal, to the whole job."""
    os.killpg(os.getpgid(s.pid()), signal.SIGSTOP)


class StopTest(TerminalTest):
    """Ctrl-Z at the form and while the run works (held in its first stage
    by a waypoint file that is a named pipe), then `fg` or `kill`."""

    @classmethod
    def setUpClass(cls):
        with shell_session() as s:
            fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
            cls.report = s.wait_for(PROMPT, timeout=TIMEOUT)

    def stopped_in_the_work(self, s, stop=stop_by_ctrl_z):
        """Starts the work, stops it; the screen of the work."""
        fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
        screen = s.wait_for(WAIT)
        pid = s.pid()
        stop(s)
        wait_state(s, pid, "T")
        s.wait_for("Stopped")
        return screen

    def continue_and_see(self, s, screen):
        s.type("fg")
        s.keys("Enter")
        start = time.monotonic()
        s.wait_until(lambda rows: rows == screen, timeout=TIMEOUT,
                     what="the screen again")
        self.assertLess(time.monotonic() - start, REDRAW_SECONDS)

    def finish(self, s):
        s.wait_for(PROMPT, timeout=TIMEOUT)
        s.keys("Enter")
        self.assertEqual(s.wait_exit(timeout=TIMEOUT), 0)
        self.assert_console_given_back(s)
        compare_files(self, s, CASE / "expected")

    def test_fg_during_the_work_draws_the_screen_at_once(self):
        # SIGSTOP gives the program no say: `fg` still draws its screen.
        for stop in (stop_by_ctrl_z, stop_by_sigstop):
            with self.subTest(stop=stop.__name__):
                with held_session() as s:
                    screen = self.stopped_in_the_work(s, stop)
                    self.continue_and_see(s, screen)
                    feed_waypoints(s)
                    s.wait_until(lambda rows: rows == self.report,
                                 timeout=TIMEOUT, what="the whole report")
                    self.finish(s)

    def test_ctrl_z_during_a_draw_stops_the_run_once_it_is_drawn(self):
        with held_session() as s:
            fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
            s.wait_for(WAIT)
            pid = s.pid()
            with s.output_stopped():
                feed_waypoints(s)
                # The report's first draw waits for the terminal.
                s.wait_until(lambda rows: s.exists("chisq.txt") and
                             state_of(pid) == "S",
                             what="the report waiting to be drawn")
                s.keys("Ctrl-Z")
            # The shell's "Stopped" line, written as the terminal takes
            # output again, may come before the end of the draw or after.
            wait_state(s, pid, "T")
            s.type("fg")
            s.keys("Enter")
            start = time.monotonic()
            s.wait_until(lambda rows: rows == self.report, timeout=TIMEOUT,
                         what="the whole report")
            self.assertLess(time.monotonic() - start, REDRAW_SECONDS)
            self.finish(s)

    def test_an_end_after_fg_gives_the_console_back_once(self):
        with held_session() as s:
            screen = self.stopped_in_the_work(s)
            self.continue_and_see(s, screen)
            s.keys("Ctrl-C")
            self.assertEqual(s.killed_by(timeout=TIMEOUT), signal.SIGINT)
            self.assert_console_given_back(s)
            s.type("echo typed")
            s.keys("Enter")
            rows = s.wait_for("typed", row=s.height - 2)
            # The last screen stays, whole, above the shell's lines.
            self.assertEqual(shown(rows[:s.height - 3]), shown(screen))
            self.assertEqual([r.rstrip() for r in rows[s.height - 3:]],
                             ["$ echo typed", "typed", "$"])

    def test_an_end_while_stopped_leaves_the_shells_screen_as_it_is(self):
        # `kill` sends SIGTERM and, to a stopped job, SIGCONT with it.
        at_form = lambda s: s.wait_for(FORM)
        at_work = lambda s: (fill_form(s), s.wait_for(WAIT))
        cases = [
            ("the form", at_form, stop_the_program_first),
            ("the work", at_work, stop_the_program_first),
            ("the work", at_work, stop_by_ctrl_z),
            ("the work", at_work, stop_the_wrapper_first),
        ]
        for place, reach, stop in cases:
            with self.subTest(place=place, stop=stop.__name__):
                with held_session() as s:
                    reach(s)
                    pid = s.pid()
                    stop(s)
                    s.wait_for("Stopped")
                    s.type("kill %1")
                    s.keys("Enter")
                    wait_gone(pid)
                    s.wait_until(prompt_after("$ kill %1"),
                                 what="the prompt after the kill")
                    s.type("echo typed")
                    s.keys("Enter")
                    # Not bash's "Terminated": a job it showed stopped again
                    # (the kill came before it saw the job end) it may never
                    # report as ended.
                    rows = s.wait_until(prompt_after("typed"),
                                        what="the prompt after the typed line")
                    lines = [r.rstrip() for r in rows]
                    screen = "\n".join(lines)
                    self.assertIn("$ kill %1", lines, screen)
                    self.assertIn("$ echo typed", lines, screen)
                    kill = lines.index("$ kill %1")
                    typed = lines.index("$ echo typed")
                    self.assertIn("Stopped", "".join(lines[:kill]),
                                  screen)
                    self.assertEqual(lines[typed + 1], "typed", screen)
                    self.assertLess(kill, typed, screen)
                    self.assertEqual(lines[-1], "$", screen)
                    # Nothing of the program after the stop.
                    self.assertNotIn(FORM, "".join(lines[kill:]), screen)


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
