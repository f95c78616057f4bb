"""The wait for a key after the chi-square report: the prompt on the row
below the report, any one key, never shown, never in the report's file."""

import json
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import Session, case_dir  # noqa: E402

PROMPT = "Press any key to continue ... "


class WaitForKeyTest(unittest.TestCase):
    def test_prompt_waits_for_one_key_that_is_not_shown(self):
        case = case_dir("tiny-realistic")
        params = json.loads((case / "params.json").read_text())
        # Tall enough that nothing written after the key scrolls the prompt.
        with Session(inputs=case / "input", size=(80, 70)) as s:
            s.wait_for("Percentile level?")
            s.wait_cursor(10, 37)
            for key in ("perc", "size", "obs"):
                s.keys(str(params[key]), "Enter")
            rows = s.wait_for(PROMPT, timeout=60)
            s.wait_cursor(20, len(PROMPT))
            self.assertEqual(rows[20], PROMPT.ljust(80))
            self.assertFalse(s.exited())
            s.keys("q")
            self.assertEqual(s.wait_exit(timeout=60), 0)
            self.assertEqual(s.row(20), PROMPT.ljust(80))
            self.assertNotIn(b"Press any key", s.file("chisq.txt"))


if __name__ == "__main__":
    unittest.main()
