"""The three reference runs, each through the real program's screens: every
file of a case's expected folder must come out as it stands there."""

import json
import unittest

from complete_run import compare_files, complete_run, marked_records
from harness import Session, case_dir

CASES = ["tiny-realistic", "merge-with-countries", "short-header"]


class ReferenceCaseTest(unittest.TestCase):

    def test_reference_runs_give_the_expected_files(self):
        for name in CASES:
            with self.subTest(case=name):
                case = case_dir(name)
                params = json.loads((case / "params.json").read_text())
                with Session(inputs=case / "input", size=(80, 25)) as s:
                    status = complete_run(
                        s, params["perc"], params["size"], params["obs"],
                        params.get("answer_if_asked", "Y"))
                    self.assertEqual(status, 0)
                    compare_files(self, s, case / "expected")
                    for table in ("ucities.dbf", "core.dbf", "cs1.dbf"):
                        self.assertEqual(marked_records(s.file(table)), [],
                                         "%s: %s" % (name, table))


if __name__ == "__main__":
    unittest.main()
