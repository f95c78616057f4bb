"""A complete run of the example set in examples/, through the real
program's screens, against the outputs checked in under expected/example.

The expected files were made by this program and checked by hand. After a
deliberate change of the outputs, CARTAVEL_UPDATE_EXPECTED=1 writes them anew
from the run instead of comparing; look at the difference before keeping it.
"""

import os
import shutil
import unittest
from pathlib import Path

from complete_run import compare_files, complete_run, marked_records
from harness import Session, assert_dbf_equal, source_dir

EXPECTED = Path(__file__).resolve().parent / "expected" / "example"
PERC, SIZE, OBS = 10, 10, 0

INPUTS = ["inp_gps.txt", "geo.dbf", "core.dbf", "cs1.dbf"]
# The outputs and working files that the run leaves, besides the inputs and
# the index files.
WRITTEN = ["inp2.txt", "lines.dbf", "temp.dbf", "ucities.dbf", "temp.txt",
           "ucities.txt", "py.txt", "top.dbf", "inp_chsq.txt", "chisq.txt",
           "ztest.txt", "stata.txt"]
INDEXES = ["city", "desc", "py", "tc", "nr", "country"]


def examples_dir():
    return source_dir() / "examples"


class ExampleRunTest(unittest.TestCase):

    def check_run(self, s):
        """The files a finished run of the example set must have left."""
        if os.environ.get("CARTAVEL_UPDATE_EXPECTED"):
            EXPECTED.mkdir(parents=True, exist_ok=True)
            for name in WRITTEN:
                shutil.copyfile(s.path(name), EXPECTED / name)
        self.assertEqual(sorted(p.name for p in EXPECTED.iterdir()),
                         sorted(WRITTEN))
        compare_files(self, s, EXPECTED)
        stems = {Path(name).stem for name in s.listing()}
        for index in INDEXES:
            self.assertIn(index, stems, "index file %s missing" % index)
        # The inputs come out as they went in: core and cs1 with their
        # records unchanged and no mark left, the others untouched.
        for name in INPUTS:
            with self.subTest(input=name):
                original = (examples_dir() / name).read_bytes()
                if name in ("core.dbf", "cs1.dbf"):
                    assert_dbf_equal(self, s.file(name), original, name)
                else:
                    self.assertEqual(s.file(name), original, name)
        for table in ("ucities.dbf", "core.dbf", "cs1.dbf", "top.dbf"):
            self.assertEqual(marked_records(s.file(table)), [], table)

    def test_example_run_and_a_second_run_in_its_folder(self):
        with Session(inputs=examples_dir(), size=(80, 25)) as first:
            self.assertEqual(complete_run(first, PERC, SIZE, OBS), 0)
            self.check_run(first)
            # The second run starts in a folder holding everything the first
            # one left, and must replace it all with the same files.
            with Session(inputs=first.dir, size=(80, 25)) as second:
                self.assertEqual(complete_run(second, PERC, SIZE, OBS), 0)
                self.check_run(second)
                self.assertEqual(second.listing(), first.listing())
                for name in first.listing():
                    with self.subTest(same_file=name):
                        if name.endswith(".dbf"):
                            assert_dbf_equal(self, second.file(name),
                                             first.file(name), name)
                        else:
                            self.assertEqual(second.file(name),
                                             first.file(name), name)


if __name__ == "__main__":
    unittest.main()
