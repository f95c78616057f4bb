"""The real program when its folder holds what it cannot write over: a folder
at an output name, a link at an output name, and a second run in a folder
that a first run holds. The inputs are those of the reference run
"tiny-realistic"; the user's tables must come out of every run unmarked."""

import json
import os
import unittest

from complete_run import (FORM, PROMPT, complete_run, compare_files,
                          marked_records)
from harness import Session, case_dir, cartavel_bin
from test_maps_and_top_set import only_marks_changed

CASE = case_dir("tiny-realistic")
PARAMS = json.loads((CASE / "params.json").read_text())
TIMEOUT = 30.0
IN_USE = "Another run is using this folder."


def size_limited(kib):
    """Session arguments that start the program under `ulimit -f kib`."""
    return {"program": "/bin/bash",
            "args": ["-c", 'ulimit -f %d && exec "$0"' % kib,
                     str(cartavel_bin())]}


def start_run(session):
    """Types the parameters of the case; the run then goes on by itself."""
    session.wait_for(FORM, timeout=TIMEOUT)
    for key in ("perc", "size", "obs"):
        session.type(str(PARAMS[key]))
        session.keys("Enter")


class FileFaultsTest(unittest.TestCase):
    def assert_inputs_unmarked(self, session):
        for name in ("core.dbf", "cs1.dbf"):
            after = session.file(name)
            self.assertEqual(marked_records(after), [], name)
            only_marks_changed(self, (CASE / "input" / name).read_bytes(),
                               after, name)

    def test_abort_leaves_the_input_tables_unmarked(self):
        # Files that cannot be made while the run holds marks: "nr.idx" while
        # the top sets are marked in "core.dbf", "top.dbf" while their
        # addresses are marked in "cs1.dbf".
        for name in ("nr.idx", "top.dbf"):
            with self.subTest(file=name):
                s = Session(inputs=CASE / "input")
                s.path(name).mkdir()
                with s:
                    start_run(s)
                    rows = s.wait_for(" Abort ", timeout=TIMEOUT)
                    text = "\n".join(rows)
                    self.assertIn("I/O error 101", text)
                    self.assertIn("file '%s'" % name, text)
                    s.keys("a")
                    self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
                    self.assert_inputs_unmarked(s)

    def ignore_the_box(self, session, name):
        rows = session.wait_for(" Ignore ", timeout=TIMEOUT)
        text = "\n".join(rows)
        self.assertIn("I/O error 101", text)
        self.assertIn("file '%s'" % name, text)
        session.keys("i")
        session.wait_for("(Y/N)")
        session.keys("y")

    def test_folder_at_an_output_name_is_reported_and_the_run_goes_on(self):
        # The first map is made before the report's wait, the other two after.
        for name, before_the_wait in (("ucities.txt", True),
                                      ("inp_chsq.txt", False),
                                      ("ztest.txt", False)):
            with self.subTest(file=name):
                s = Session(inputs=CASE / "input")
                s.path(name).mkdir()
                with s:
                    start_run(s)
                    if before_the_wait:
                        self.ignore_the_box(s, name)
                    s.wait_for(PROMPT, timeout=TIMEOUT)
                    s.keys("Enter")
                    if not before_the_wait:
                        self.ignore_the_box(s, name)
                    # Gone on past an error: the run's own status and line.
                    self.assertEqual(s.wait_exit(timeout=TIMEOUT), 6)
                    self.assertIn("cartavel: 1 error was ignored: I/O error "
                                  "101: file '%s' (CARTAVEL, " % name,
                                  "".join(s.rows()))
                    self.assertTrue(s.path(name).is_dir())
                    self.assert_inputs_unmarked(s)

    def test_link_at_an_output_name_leaves_its_target_untouched(self):
        for name in ("py.txt", "chisq.txt", "temp.txt", "nr.idx", "tc.idx",
                     "ucities.dbf", "inp2.txt"):
            with self.subTest(file=name):
                s = Session(inputs=CASE / "input")
                target = s.dir.parent / "target"
                target.write_bytes(b"the user's own file")
                os.symlink(target, s.path(name))
                with s:
                    self.assertEqual(complete_run(s, PARAMS["perc"],
                                                  PARAMS["size"],
                                                  PARAMS["obs"]), 0)
                    self.assertEqual(target.read_bytes(),
                                     b"the user's own file")
                    self.assertFalse(s.path(name).is_symlink())
                    compare_files(self, s, CASE / "expected")

    def test_file_size_limit_is_a_write_error_and_never_ends_the_process(self):
        # Room for every file at its real size: the run as without a limit.
        with Session(inputs=CASE / "input", **size_limited(100)) as s:
            self.assertEqual(complete_run(s, PARAMS["perc"], PARAMS["size"],
                                          PARAMS["obs"]), 0)
            compare_files(self, s, CASE / "expected")
        # Too little room for the table of the top set's addresses.
        with Session(inputs=CASE / "input", **size_limited(8)) as s:
            start_run(s)
            text = "\n".join(s.wait_for(" Abort ", timeout=TIMEOUT))
            self.assertIn("I/O error 104", text)
            self.assertIn("Write error", text)
            s.keys("a")
            self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
            self.assert_inputs_unmarked(s)
            # Closing on a full disk meets more write errors; the line left
            # on the terminal is the one that ended the run.
            self.assertIn("cartavel: I/O error 104: Write error; file "
                          "'top.dbf' (CARTAVEL, observed and expected counts)",
                          "".join(s.rows()))

    def test_second_run_in_a_held_folder_is_refused_and_changes_nothing(self):
        with Session(inputs=CASE / "input") as first:
            start_run(first)
            first.wait_for(PROMPT, timeout=TIMEOUT)
            before = first.snapshot()
            with Session(folder=first.dir) as second:
                rows = second.wait_for(IN_USE)
                self.assertEqual(rows[0].rstrip(), IN_USE)
                second.keys("x")  # or three seconds
                self.assertEqual(second.wait_exit(), 4)
            self.assertEqual(first.snapshot(), before)
            self.assertEqual(first.listing(), sorted(before))
            first.keys("Enter")
            self.assertEqual(first.wait_exit(timeout=TIMEOUT), 0)
            compare_files(self, first, CASE / "expected")


if __name__ == "__main__":
    unittest.main()
