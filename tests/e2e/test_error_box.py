"""The error box over a screen, driven through a small program that raises
one run-time error (tests/e2e/programs/error_box_demo.cpp)."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import Session, program_path  # noqa: E402

SIZE = (80, 25)


def pattern_row(row, cols):
    """Row `row` of the demo's pattern."""
    text = "row %d " % row
    while len(text) < cols:
        text += chr(ord("a") + (len(text) + row) % 26)
    return text[:cols]


def demo(args=()):
    return Session(program=program_path("error_box_demo"), args=args,
                   size=SIZE)


class ErrorBoxTest(unittest.TestCase):
    def test_box_names_the_error_and_offers_both_choices(self):
        with demo() as s:
            rows = s.wait_for(" Ignore ")
            text = "\n".join(rows)
            for shown in ("Run-time error 322", "Procedure: DEMO",
                          "Place:     before the fallback", " Abort "):
                self.assertIn(shown, text)
            # The description is split at ";" into lines, one below the other.
            first = next(i for i, r in enumerate(rows)
                         if "No database opened" in r)
            self.assertIn("in work area 1", rows[first + 1])
            self.assertEqual(rows[first].index("No database opened"),
                             rows[first + 1].index("in work area 1"))
            # Rows the box does not cover still show the pattern.
            self.assertEqual(rows[0], pattern_row(0, SIZE[0]))
            s.keys("a")
            self.assertEqual(s.wait_exit(), 2)

    def test_abort_ends_with_status_2(self):
        for keys in (["a"], ["A"], ["Enter"], ["Right", "Left", "Enter"],
                     ["i", "n", "a"], ["Tab", "Enter", "Esc", "A"]):
            with self.subTest(keys=keys), demo() as s:
                s.wait_for(" Ignore ")
                for key in keys:
                    s.keys(key)
                    # Each key of the confirmation waits for it to show.
                    if key in ("i", "Enter") and keys[-1] != key:
                        s.wait_for("(Y/N)")
                self.assertEqual(s.wait_exit(), 2)
                self.assertNotIn("fallback 0", s.screen_text())

    def test_ignore_with_confirmation_goes_on_over_the_screen_as_before(self):
        for keys in (["i", "y"], ["I", "Y"], ["Right", "Enter", "y"],
                     ["i", "n", "i", "y"]):
            with self.subTest(keys=keys), demo() as s:
                s.wait_for(" Ignore ")
                for key in keys:
                    s.keys(key)
                    if key in ("i", "I", "Enter"):
                        s.wait_for("(Y/N)")
                    elif key == "n":
                        s.wait_gone("(Y/N)")
                rows = s.wait_for("Press any key to continue ... ")
                cols, height = SIZE
                expected = [pattern_row(r, cols) for r in range(height - 3)]
                expected += ["fallback 0".ljust(cols),
                             "Press any key to continue ... ".ljust(cols),
                             " " * cols]
                self.assertEqual(rows, expected)
                s.keys("x")
                self.assertEqual(s.wait_exit(), 0)

    def test_errors_nested_too_deep_end_with_status_3(self):
        with demo(args=["nested"]) as s:
            self.assertEqual(s.wait_exit(), 3)


if __name__ == "__main__":
    unittest.main()
