"""The chi-square report on the screen, the wait for a key, and the maps and
list written after it, through the real program in a pseudo-terminal."""

import unittest

from harness import Session, case_dir, fill_form

PROMPT = "Press any key to continue ... "
COLS, ROWS = 80, 25


def report_rows(sum_text, count_text, threshold):
    """Rows 11 to 19 of the screen while the report waits for its key."""
    rows = [
        "    The chisquare value is " + sum_text,
        "    The N of cases is      " + count_text,
        "",
        "    This information is written to the file chisq.txt. ",
        "    The input file for gps-visualizer is inp_chsq.txt. ",
        "",
        "    In this case all citations equal or above " + threshold,
        "    are included given the parameters chosen (percentile).",
        "",
    ]
    return [r.ljust(COLS) for r in rows]


class ChisquareReportOnScreen(unittest.TestCase):

    def test_report_waits_for_a_key_then_the_run_ends(self):
        case = case_dir("merge-with-countries")
        expected = case / "expected"
        with Session(inputs=case / "input", size=(COLS, ROWS)) as s:
            fill_form(s, 10, 1, 0)
            rows = s.wait_for(PROMPT, row=20)
            self.assertEqual(rows[11:20], report_rows("    490.86",
                                                      "         6", "4"))
            self.assertEqual(rows[20], PROMPT.ljust(COLS))
            self.assertEqual(rows[:10], [" " * COLS] * 10)
            # The report is complete before the key; the map is copied only
            # after it, and nothing of the prompt reaches the file.
            self.assertEqual(s.file("chisq.txt"),
                             (expected / "chisq.txt").read_bytes())
            self.assertFalse(s.exists("inp_chsq.txt"))
            self.assertFalse(s.exited())

            s.keys("x")
            self.assertEqual(s.wait_exit(), 0)
            for name in ("chisq.txt", "inp_chsq.txt", "ztest.txt",
                         "stata.txt"):
                self.assertEqual(s.file(name), (expected / name).read_bytes(),
                                 name)
            # Leiden's pooled proportion is above 1: the z-test cleared the
            # screen, so map 3 and the list start again below row 0.
            shown = [r.rstrip() for r in s.rows()]
            ztest = s.text("ztest.txt").split("\n")
            stata = s.text("stata.txt").split("\n")[1:]
            self.assertEqual(shown[1:1 + len(ztest) + len(stata)],
                             ztest + stata)
            self.assertNotIn(PROMPT.rstrip(), shown)

    def test_no_mapped_city_reports_zero(self):
        case = case_dir("tiny-realistic")
        with Session(inputs=case / "input", size=(COLS, ROWS)) as s:
            fill_form(s, 10, 99999, 0)
            rows = s.wait_for(PROMPT, row=20)
            self.assertEqual(rows[11:20], report_rows("         0",
                                                      "         0", "7"))
            s.keys("Enter")
            self.assertEqual(s.wait_exit(), 0)
            header = s.file("inp_gps.txt").split(b"\n")[0].rstrip(b"\r ")
            self.assertEqual(s.file("inp_chsq.txt"), header)
            self.assertEqual(s.file("ztest.txt"), header)
            self.assertEqual(s.file("stata.txt"),
                             b"\nlatitude;longitude;city")
            # No clear after the key: the header line of map 3 and that of
            # the list follow the prompt, below the report.
            shown = [r.rstrip() for r in s.rows()]
            self.assertEqual(shown[11], report_rows("         0",
                                                    "         0", "7")[0].rstrip())
            self.assertEqual(shown[20:23], [PROMPT.rstrip(),
                                            header.decode("latin-1"),
                                            "latitude;longitude;city"])


if __name__ == "__main__":
    unittest.main()
