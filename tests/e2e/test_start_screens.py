"""The question about a missing geo.dbf, the parameter form, and the start-up
size check, driven through the real binary in a terminal."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import Session, dbf_bytes  # noqa: E402

QUESTION = [
    (10, 5, "The file geo.dbf is not found. "),
    (11, 5, "The program will not be able to distinguish between "),
    (12, 5, "Cambridge MA and Cambridge UK without this file. "),
    (15, 5, "Do you wish to continue? (Y/N) "),
]
FORM = [
    (10, 2, " Percentile level?                "),
    (11, 2, " Minimum size of the sample/city? "),
    (12, 2, " Minimum in top-set?              "),
    (14, 2, " *) expected samples smaller than 5 are not tested "),
    (15, 2, " for significance (using the Z-test).              "),
]
FIELD_ROWS = (10, 11, 12)
FIELD_COL = 37
PLEASE_WAIT = (17, 2, " Please wait! ")

# Tall enough that the error box, centred, stays below the form: a run
# without `core` stops there, which holds the final form still on screen.
TALL = (80, 50)


def empty_geo_dbf():
    """A valid table with the field `country` and no records."""
    return dbf_bytes([("country", "C", 40, 0)], [], eof=False)


def overlay(rows, texts):
    """The rows with each (row, col, text) written over them."""
    rows = list(rows)
    for row, col, text in texts:
        line = rows[row]
        rows[row] = line[:col] + text + line[col + len(text):]
    return rows


def number_field(n):
    return str(n).rjust(10)


def form_screen(width, height, values, over_question=False):
    """The screen the stage leaves: labels, fields, footnote, Please wait."""
    rows = [" " * width] * height
    if over_question:
        rows = overlay(rows, QUESTION + [(15, 37, "y")])
    texts = FORM + [PLEASE_WAIT]
    texts += [(r, FIELD_COL, number_field(v)) for r, v in zip(FIELD_ROWS, values)]
    return overlay(rows, texts)


def stop_at_error_box(test, s):
    """Waits for the box that the missing `core` raises, returns the screen
    under it, and aborts the run."""
    shown = ("No database opened", " Ignore ")
    rows = s.wait_until(
        lambda rows: all(any(t in r for r in rows) for t in shown),
        timeout=30, what="the error box of the missing core")
    s.keys("a")
    test.assertEqual(s.wait_exit(), 2)
    return rows


class QuestionTest(unittest.TestCase):
    def test_question_texts_field_and_colours(self):
        with Session(size=(80, 25)) as s:
            rows = s.wait_for("Do you wish to continue?")
            s.wait_cursor(15, 37)
            expected = overlay([" " * 80] * 25, QUESTION + [(15, 37, "N")])
            self.assertEqual(s.rows(), expected)
            # The answer field is black on light grey, the texts light grey
            # on black.
            styled = "\n".join(s.rows(escapes=True))
            self.assertIn("\x1b[30m\x1b[47mN", styled)
            text_at = styled.index("The file geo.dbf")
            self.assertGreater(styled.rfind("\x1b[37m\x1b[40m", 0, text_at), -1)
            self.assertEqual(styled.rfind("\x1b[30m", 0, text_at), -1)
            self.assertEqual(rows[15][37], "N")

    def test_answers_that_end_the_run_touch_no_file(self):
        inputs = {"inp_gps.txt": "Type,Latitude\nW,1,2,Paris,x=3,,\n",
                  "core.dbf": b"not really a table"}
        for keys, shown in ((["n"], "n"), (["N"], "N"), (["Enter"], "N"),
                            (["Esc"], "N")):
            with self.subTest(keys=keys), Session(files=inputs) as s:
                before = s.snapshot()
                s.wait_for("Do you wish to continue?")
                s.wait_cursor(15, 37)
                s.keys(*keys)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(s.snapshot(), before)
                # The question and the answer stay on the screen.
                rows = s.rows()
                for row, col, text in QUESTION:
                    self.assertEqual(rows[row][col:col + len(text)], text)
                self.assertEqual(rows[15][37], shown)

    def test_answers_that_go_on_show_the_form(self):
        for keys in (["y"], ["Y"], ["x"], ["Space"], ["Del", "Enter"]):
            with self.subTest(keys=keys), Session(size=TALL) as s:
                s.wait_for("Do you wish to continue?")
                s.wait_cursor(15, 37)
                s.keys(*keys)
                s.wait_for("Percentile level?")
                s.wait_cursor(10, 37)
                s.keys("Enter", "Enter", "Enter")
                stop_at_error_box(self, s)

    def test_moving_keys_do_nothing_on_the_question(self):
        with Session() as s:
            s.wait_for("Do you wish to continue?")
            s.wait_cursor(15, 37)
            s.keys("Up", "Down", "Tab", "BTab", "F1", "Left", "Right")
            # The next key is still read by the question: "n" ends the run.
            s.keys("n")
            self.assertEqual(s.wait_exit(), 0)
            self.assertNotIn("Percentile", s.screen_text())
            self.assertEqual(s.row(15)[37], "n")

    def test_form_drawn_over_the_question_leaves_its_uncovered_characters(self):
        with Session(size=TALL) as s:
            s.wait_for("Do you wish to continue?")
            s.wait_cursor(15, 37)
            s.keys("y")
            s.wait_cursor(10, 37)
            s.keys("Enter", "Enter", "Enter")
            rows = stop_at_error_box(self, s)
            expected = form_screen(80, 50, (10, 50, 0), over_question=True)
            self.assertEqual(rows[:21], expected[:21])
            self.assertEqual(rows[11][36], " ")
            self.assertEqual(rows[11][47:57], "h between ")
            self.assertEqual(rows[11][57:].strip(), "")
            self.assertEqual(rows[12][36], "i")
            self.assertEqual(rows[12][47:54], " file. ")
            self.assertEqual(rows[12][54:].strip(), "")


class ParameterFormTest(unittest.TestCase):
    def start(self, s):
        s.wait_for("Percentile level?")
        s.wait_cursor(10, 37)

    def test_form_on_a_cleared_screen_with_geo_present(self):
        with Session(files={"geo.dbf": empty_geo_dbf()}, size=TALL) as s:
            self.start(s)
            self.assertNotIn("geo.dbf is not found", s.screen_text())
            styled = s.rows(escapes=True)
            self.assertIn("\x1b[30m\x1b[47m        10", styled[10])
            self.assertIn("\x1b[30m\x1b[47m         0", styled[12])
            s.keys("Enter", "Enter", "Enter")
            rows = stop_at_error_box(self, s)
            self.assertEqual(rows[:21], form_screen(80, 50, (10, 50, 0))[:21])

    def test_typed_digits_replace_the_default_and_align_on_leaving(self):
        with Session(files={"geo.dbf": empty_geo_dbf()}, size=TALL) as s:
            self.start(s)
            s.keys("2", "5")
            s.wait_cursor(10, 39)
            self.assertEqual(s.at(10, 37, 10), "25        ")
            s.keys("Enter")
            s.wait_cursor(11, 37)
            self.assertEqual(s.at(10, 37, 10), "        25")
            self.assertEqual(s.at(11, 37, 10), "        50")
            # Ten digits fill the field and move on without Enter.
            s.keys("1234567890")
            s.wait_cursor(12, 37)
            self.assertEqual(s.at(11, 37, 10), "1234567890")
            # Letters change nothing.
            s.keys("a", "b", "Z", ".", ",")
            self.assertEqual(s.at(12, 37, 10), "         0")
            # Ten digits in the last field end the form.
            s.keys("9876543210")
            rows = stop_at_error_box(self, s)
            self.assertEqual(rows[:21], form_screen(
                80, 50, (25, 1234567890, 9876543210))[:21])

    def test_keys_of_the_form(self):
        cases = [
            (["Enter", "Enter", "Enter"], (10, 50, 0)),
            (["a", "b", "c", "Enter", "x", "Enter", "Enter"], (10, 50, 0)),
            (["3", "Enter", "9", "9", "Esc"], (3, 50, 0)),
            (["7", "PgDn"], (7, 50, 0)),
            (["Enter", "4", "PgUp"], (10, 4, 0)),
            (["Enter", "4", "Ctrl-W"], (10, 4, 0)),
            (["9", "9", "Ctrl-U", "Enter", "Enter", "Enter"], (10, 50, 0)),
            (["Down", "Down", "Down", "5", "Up", "Up", "Up",
              "Enter", "Enter", "Enter"], (10, 50, 5)),
            (["Tab", "6", "BTab", "Enter", "Enter", "Enter"], (10, 6, 0)),
            (["Enter", "Enter", "Ctrl-Home", "8",
              "Enter", "Enter", "Enter"], (8, 50, 0)),
            (["F1", "F5", "Enter", "Enter", "Enter"], (10, 50, 0)),
            (["1", "2", "3", "Left", "Backspace", "Enter", "Enter", "Enter"],
             (13, 50, 0)),
            (["1", "2", "Home", "Del", "Enter", "Enter", "Enter"], (2, 50, 0)),
            (["1", "2", "Home", "Ins", "9", "Enter", "Enter", "Enter"],
             (912, 50, 0)),
            (["-", "5", "Enter", "Enter", "Enter"], (-5, 50, 0)),
        ]
        for keys, values in cases:
            with self.subTest(keys=keys), \
                    Session(files={"geo.dbf": empty_geo_dbf()}, size=TALL) as s:
                self.start(s)
                s.keys(*keys)
                rows = stop_at_error_box(self, s)
                fields = [rows[r][FIELD_COL:FIELD_COL + 10] for r in FIELD_ROWS]
                self.assertEqual(fields, [number_field(v) for v in values])
                self.assertEqual(rows[17][2:16], " Please wait! ")


class WindowSizeTest(unittest.TestCase):
    def test_too_small_window_ends_with_status_5(self):
        for size in ((50, 12), (55, 15), (56, 14)):
            with self.subTest(size=size), Session(size=size) as s:
                before = s.snapshot()
                self.assertEqual(s.wait_exit(timeout=20), 5)
                self.assertEqual(s.snapshot(), before)
                self.assertNotIn("Do you wish", s.screen_text())

    def test_smallest_window_runs(self):
        # Row 15 of the question lies below such a window; its other rows show.
        with Session(size=(56, 15)) as s:
            s.wait_for("The file geo.dbf is not found.")
            s.keys("n")
            self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
