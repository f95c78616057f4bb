"""How the real program ends other than by completing its run: on a signal
(also on two close together), on a table cut short while it is read, in a
folder another run holds (also one its user may write but not read), with no
threads to be had, and the line each end leaves in the terminal after the
console is gone, also when standard error cannot take it."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from complete_run import PROMPT, complete_run, marked_records
from harness import (Session, build_dir, case_dir, cartavel_bin, dbf_equal,
                     fill_form, program_path)

CASE = case_dir("tiny-realistic")
PARAMS = json.loads((CASE / "params.json").read_text())
TIMEOUT = 60.0
FORM = "Percentile level?"
IN_USE = "Another run is using this folder."
NOBODY = 65534
AS_NOBODY = ["--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def end_lines(session):
    """The end lines on the terminal, each rejoined where the window's width
    wrapped it."""
    text = "".join(session.rows())
    lines = []
    start = text.find("cartavel: ")
    while start >= 0:
        end = text.find("  ", start)
        lines.append(text[start:end if end >= 0 else len(text)])
        start = text.find("cartavel: ", start + 1)
    return lines


def generated_set(items):
    """A folder with a generated input set made by the build's generator."""
    generator = build_dir() / "tools" / "generate"
    if not generator.is_file():
        raise AssertionError("the data generator is not built: " +
                             str(generator))
    folder = Path(tempfile.mkdtemp(prefix="cartavel-set-"))
    subprocess.run([str(generator), str(folder), "--items", str(items),
                    "--cities", "200", "--years", "4"], check=True,
                   capture_output=True)
    return folder


def as_nobody(session, mode):
    """Hands the session's folder and files to the user nobody, the folder
    with `mode`, and lets that user reach it."""
    os.chmod(session.dir.parent, 0o755)
    for path in session.dir.iterdir():
        os.chown(path, NOBODY, NOBODY)
    os.chown(session.dir, NOBODY, NOBODY)
    os.chmod(session.dir, mode)


def nobody_session(**kwargs):
    return Session(program="/usr/bin/setpriv",
                   args=AS_NOBODY + [str(cartavel_bin())], **kwargs)


class EndTest(unittest.TestCase):
    def assert_console_given_back(self, session):
        before, after = session.terminal_modes()
        self.assertEqual(after, before, "terminal modes")
        self.assertTrue(session.cursor_visible(), "cursor hidden")

    def assert_inputs_unmarked(self, session):
        for name in ("core.dbf", "cs1.dbf"):
            self.assertEqual(marked_records(session.file(name)), [], name)


class SignalTest(EndTest):
    def test_end_signals_give_the_console_back_and_end_by_that_signal(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP,
                       signal.SIGQUIT):
            with self.subTest(signal=number.name):
                with Session(inputs=CASE / "input") as s:
                    s.wait_for(FORM)
                    s.send_signal(number)
                    self.assertEqual(s.killed_by(), number)
                    self.assert_console_given_back(s)
                    self.assertEqual(end_lines(s), [])
                    self.assert_inputs_unmarked(s)

    def test_the_first_of_two_end_signals_ends_the_process(self):
        # The terminal takes no output, so the handler of the first signal
        # waits to give the console back when the second one comes.
        pairs = [(signal.SIGINT, signal.SIGTERM),
                 (signal.SIGINT, signal.SIGHUP),
                 (signal.SIGTERM, signal.SIGINT),
                 (signal.SIGHUP, signal.SIGQUIT)]
        for first, second in pairs:
            with self.subTest(first=first.name, second=second.name):
                with Session(inputs=CASE / "input") as s:
                    s.wait_for(FORM)
                    pid = s.pid()
                    with s.output_stopped():
                        os.kill(pid, first)
                        s.wait_signals(pid, "SigBlk", {first})
                        os.kill(pid, second)
                        # Held back until the first has ended the process.
                        s.wait_signals(pid, "ShdPnd", {second})
                    self.assertEqual(s.killed_by(), first)
                    self.assert_console_given_back(s)
                    self.assert_inputs_unmarked(s)

    def test_sigterm_while_the_run_works_ends_it_by_the_signal(self):
        inputs = generated_set(200000)
        try:
            with Session(inputs=inputs) as s:
                fill_form(s)
                s.wait_for("Please wait!")
                s.send_signal(signal.SIGTERM)
                self.assertEqual(s.killed_by(timeout=TIMEOUT), signal.SIGTERM)
                self.assertNotIn(PROMPT, s.screen_text(),
                                 "the run had done its work")
                self.assert_console_given_back(s)
                self.assert_inputs_unmarked(s)
        finally:
            shutil.rmtree(inputs, ignore_errors=True)


class CutTableTest(EndTest):
    def test_table_cut_short_while_read_ends_with_status_2_naming_it(self):
        with Session(program=program_path("cut_table_demo")) as s:
            self.assertEqual(s.wait_exit(), 2)
            self.assert_console_given_back(s)
            self.assertEqual(end_lines(s), [
                "cartavel: the file cut.dbf was cut short while the run "
                "read it"])

    def test_end_signal_while_the_cut_is_handled_waits_for_that_end(self):
        with Session(program=program_path("cut_table_demo"),
                     args=["wait"]) as s:
            s.wait_for("reading cut.dbf")
            pid = s.pid()
            with s.output_stopped():
                s.keys("x")
                s.wait_signals(pid, "SigBlk", {signal.SIGBUS})
                os.kill(pid, signal.SIGTERM)
                s.wait_signals(pid, "ShdPnd", {signal.SIGTERM})
            self.assertEqual(s.wait_exit(), 2)
            self.assert_console_given_back(s)
            self.assertEqual(end_lines(s), [
                "cartavel: the file cut.dbf was cut short while the run "
                "read it"])

    def test_bus_error_elsewhere_ends_by_the_signal(self):
        with Session(program=program_path("cut_table_demo"),
                     args=["unnoted"]) as s:
            self.assertEqual(s.killed_by(), signal.SIGBUS)
            self.assert_console_given_back(s)
            self.assertEqual(end_lines(s), [])


class EndLineTest(EndTest):
    def test_each_end_but_a_complete_run_leaves_its_line(self):
        # Status 2: "Abort" at the box of a file that cannot be made.
        s = Session(inputs=CASE / "input")
        s.path("nr.idx").mkdir()
        with s:
            fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
            s.wait_for(" Abort ", timeout=TIMEOUT)
            s.keys("a")
            self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
            lines = end_lines(s)
            self.assertEqual(len(lines), 1, lines)
            self.assertRegex(lines[0], r"^cartavel: I/O error 101: "
                             r"file 'nr\.idx'.* \(CARTAVEL, [^)]+\)$")
            self.assert_inputs_unmarked(s)
        # Status 3: errors nested too deep, the deepest one named.
        with Session(program=program_path("error_box_demo"),
                     args=["nested"]) as s:
            self.assertEqual(s.wait_exit(), 3)
            self.assertEqual(end_lines(s), [
                "cartavel: Run-time error 327: nested error "
                "(DEMO, before the fallback)"])
        # Status 5: the notice of a window too small, on one line.
        with Session(size=(40, 10)) as s:
            self.assertEqual(s.wait_exit(), 5)
            self.assertEqual(end_lines(s), [
                "cartavel: The window is too small: cartavel needs 56 "
                "columns by 15 rows."])
        # Status 0: a complete run, and the end after the question.
        with Session(inputs=CASE / "input") as s:
            self.assertEqual(complete_run(s, PARAMS["perc"], PARAMS["size"],
                                          PARAMS["obs"]), 0)
            self.assertEqual(end_lines(s), [])
        with Session() as s:
            s.wait_for("Do you wish to continue?")
            s.keys("n", "Enter")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(end_lines(s), [])


# Starts the program named by its first argument with standard error a pipe
# whose reader has gone, and SIGPIPE at its default action.
CLOSED_STDERR = """
import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
reader, writer = os.pipe()
os.close(reader)
os.dup2(writer, 2)
os.execv(sys.argv[1], sys.argv[1:])
"""


def closed_stderr_session(program, **kwargs):
    return Session(program=sys.executable,
                   args=["-c", CLOSED_STDERR, str(program)], **kwargs)


class ClosedStandardErrorTest(EndTest):
    def test_an_end_line_that_cannot_be_written_keeps_the_status(self):
        def index_cannot_be_made(s):
            s.path("nr.idx").mkdir()

        def abort_at_box(s):
            fill_form(s, PARAMS["perc"], PARAMS["size"], PARAMS["obs"])
            s.wait_for(" Abort ", timeout=TIMEOUT)
            s.keys("a")

        # name, program, Session options, before the start, at the run,
        # the status
        cases = [
            ("a window too small", cartavel_bin(), {"size": (40, 10)},
             None, None, 5),
            ("Abort at the error box", cartavel_bin(),
             {"inputs": CASE / "input"}, index_cannot_be_made, abort_at_box,
             2),
            # The line written from the handler of SIGBUS.
            ("a table cut short", program_path("cut_table_demo"), {},
             None, None, 2),
        ]
        for name, program, options, prepare, drive, status in cases:
            with self.subTest(end=name):
                s = closed_stderr_session(program, **options)
                if prepare is not None:
                    prepare(s)
                with s:
                    if drive is not None:
                        drive(s)
                    self.assertEqual(s.wait_exit(timeout=TIMEOUT), status)
                    self.assert_console_given_back(s)
                    self.assertEqual(end_lines(s), [])


class OtherUserTest(EndTest):
    def setUp(self):
        # Acting as another user takes root, as the tests run in CI.
        self.assertEqual(os.geteuid(), 0, "run the tests as root")

    def test_folder_its_user_may_write_but_not_read_is_held(self):
        first = nobody_session(inputs=CASE / "input")
        as_nobody(first, 0o333)
        with first:
            first.wait_for(FORM, timeout=TIMEOUT)
            with nobody_session(folder=first.dir) as second:
                rows = second.wait_for(IN_USE)
                self.assertEqual(rows[0].rstrip(), IN_USE)
                second.keys("x")
                self.assertEqual(second.wait_exit(), 4)
                self.assertEqual(end_lines(second), ["cartavel: " + IN_USE])
            for value in (PARAMS["perc"], PARAMS["size"], PARAMS["obs"]):
                first.type(str(value))
                first.keys("Enter")
            first.wait_for(PROMPT, timeout=TIMEOUT)
            first.keys("Enter")
            self.assertEqual(first.wait_exit(timeout=TIMEOUT), 0)

    def test_run_with_one_process_allowed_gives_the_same_files(self):
        inputs = generated_set(200000)
        try:
            runs = []
            # The leak check of the sanitizer build stops the process's
            # threads from a process of its own, which the limit refuses;
            # the program itself must do without.
            no_leak_check = {"ASAN_OPTIONS": ":".join(
                filter(None, [os.environ.get("ASAN_OPTIONS"),
                              "detect_leaks=0"]))}
            for limit in ([], ["/usr/bin/prlimit", "--nproc=1"]):
                s = Session(inputs=inputs, program=limit[0] if limit else
                            "/usr/bin/setpriv",
                            args=limit[1:] + (["/usr/bin/setpriv"]
                                              if limit else [])
                            + AS_NOBODY + [str(cartavel_bin())],
                            env=no_leak_check if limit else None)
                as_nobody(s, 0o755)
                with s:
                    self.assertEqual(complete_run(s, 10, 50, 0), 0)
                    runs.append({name: s.file(name) for name in s.listing()})
            unlimited, limited = runs
            self.assertEqual(sorted(limited), sorted(unlimited))
            for name, data in unlimited.items():
                with self.subTest(file=name):
                    if name.endswith(".dbf"):
                        self.assertTrue(dbf_equal(limited[name], data))
                    else:
                        self.assertEqual(limited[name], data)
        finally:
            shutil.rmtree(inputs, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
