"""The real program with a damaged core.dbf or cs1.dbf, and the end of a run
that went on past errors: the damaged table is refused before any file is
replaced, so that "Abort" at its box leaves the folder as it was; a run
answered with "Ignore" to its end ends with status 6 and a line that says
its results cannot be trusted; a write error's box names its file. The
inputs are those of the reference run "tiny-realistic"."""

import struct
import time
import unittest

from complete_run import PROMPT, complete_run
from harness import Session
from test_file_faults import CASE, PARAMS, TIMEOUT, size_limited, start_run

CHECK_PLACE = "check of the input tables"
TRUST = "the results cannot be trusted"


def cut_eleven_bytes(data):
    return data[:-11]


def cut_to_nine_tenths(data):
    """90% of the records the header counts, the header as it was."""
    count, header, length = struct.unpack_from("<IHH", data, 4)
    return data[:header + count * 9 // 10 * length]


DAMAGES = (("cs1.dbf", cut_eleven_bytes), ("core.dbf", cut_to_nine_tenths))


def end_line(session):
    """The text the program left on the terminal after "cartavel: "."""
    text = "".join(session.rows())
    at = text.find("cartavel: ")
    return " ".join(text[at:].split()) if at >= 0 else ""


def ignore_to_the_end(session):
    """Answers every box with "Ignore", and the report's prompt with a key,
    until the program ends; the number of boxes and the exit status."""
    boxes = 0
    while True:
        rows = session.wait_until(
            lambda rows: session.exited() or any(
                " Ignore " in r or PROMPT in r for r in rows),
            timeout=TIMEOUT, what="a box, the prompt or the end")
        if session.exited():
            return boxes, session.wait_exit(timeout=TIMEOUT)
        if any(" Ignore " in r for r in rows):
            boxes += 1
            session.keys("i")
            session.wait_for("(Y/N)", timeout=TIMEOUT)
            session.keys("y")
            session.wait_gone("(Y/N)", timeout=TIMEOUT)
        else:
            session.keys("Enter")
            session.wait_gone(PROMPT, timeout=TIMEOUT)


class DamagedInputsTest(unittest.TestCase):
    def test_abort_at_a_damaged_table_leaves_every_file_as_it_was(self):
        for name, cut in DAMAGES:
            with self.subTest(file=name), \
                    Session(inputs=CASE / "input") as earlier:
                # An earlier, complete run leaves its outputs in the folder.
                self.assertEqual(complete_run(earlier, PARAMS["perc"],
                                              PARAMS["size"],
                                              PARAMS["obs"]), 0)
                earlier.put(name, cut(earlier.file(name)))
                time.sleep(0.01)  # a later write would show in the times
                before = earlier.snapshot()
                with Session(folder=earlier.dir) as s:
                    start_run(s)
                    text = "\n".join(s.wait_for(" Abort ", timeout=TIMEOUT))
                    self.assertIn("Run-time error 21", text)
                    self.assertIn(CHECK_PLACE, text)
                    self.assertIn(name, text)
                    s.keys("a")
                    self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
                    self.assertEqual(earlier.snapshot(), before)
                    line = end_line(s)
                    self.assertTrue(line.startswith("cartavel: Run-time error "
                                                    "21: " + name), line)
                    self.assertIn("(CARTAVEL, %s)" % CHECK_PLACE, line)

    def test_cut_table_ignored_to_the_end_ends_with_status_six(self):
        s = Session(inputs=CASE / "input")
        s.put("cs1.dbf", cut_eleven_bytes(s.file("cs1.dbf")))
        with s:
            start_run(s)
            boxes, status = ignore_to_the_end(s)
            self.assertEqual(status, 6)
            line = end_line(s)
            self.assertTrue(line.startswith(
                "cartavel: %d errors were ignored, the first: Run-time error "
                "21: cs1.dbf" % boxes), line)
            self.assertIn("(CARTAVEL, %s); %s" % (CHECK_PLACE, TRUST), line)
            # What the run made before it met the table is the whole run's.
            for made in ("inp2.txt", "ucities.txt"):
                self.assertEqual(s.file(made),
                                 (CASE / "expected" / made).read_bytes(), made)

    def test_write_error_box_names_the_table_it_could_not_write(self):
        # A mark in the last record of core.dbf, past the size the process
        # may write to: clearing it fails, and nothing else does.
        core = bytearray((CASE / "input" / "core.dbf").read_bytes())
        count, header, length = struct.unpack_from("<IHH", core, 4)
        core[header + (count - 1) * length] = ord("*")
        s = Session(inputs=CASE / "input", **size_limited(40))
        s.put("core.dbf", bytes(core))
        with s:
            start_run(s)
            text = "\n".join(s.wait_for(" Abort ", timeout=TIMEOUT))
            self.assertIn("I/O error 104", text)
            self.assertIn("Write error", text)
            self.assertIn("file 'core.dbf'", text)
            s.keys("a")
            self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
            self.assertIn("cartavel: I/O error 104: Write error; "
                          "file 'core.dbf' (CARTAVEL, top set)", end_line(s))


if __name__ == "__main__":
    unittest.main()
