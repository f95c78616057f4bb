"""The user's tables as another program leaves them: cut short before the
run, and appended to or cut while the run holds them at its report. The run
never reads a cut table as if whole, never writes a record count into
core.dbf or cs1.dbf, and never grows a table back that another program cut.
Tables that come with records already marked are cleared in place, their
deletion bytes and header date and counter alone written, each mark in a
write of its one byte. The inputs are
those of the reference run "tiny-realistic"."""

import re
import shutil
import struct
import unittest
from pathlib import Path

from complete_run import PROMPT, compare_files, complete_run
from harness import Session, cartavel_bin
from test_maps_and_top_set import only_marks_changed
from test_file_faults import CASE, PARAMS, TIMEOUT, start_run

CUT_LINE = "cartavel: the file %s was cut short while the run read it"


def record_count(data):
    return struct.unpack_from("<I", data, 4)[0]


def premarked(data):
    """Every third record marked, the first among them."""
    data = bytearray(data)
    count, header, length = struct.unpack_from("<IHH", data, 4)
    for k in range(0, count, 3):
        data[header + k * length] = ord("*")
    return bytes(data)


WRITE = re.compile(r'^\d+\s+pwrite64\(\d+<([^>]*)>, .*, (\d+), (\d+)\) = ')


class TablesChangedTest(unittest.TestCase):
    def test_a_table_cut_short_before_the_run_is_refused_untouched(self):
        for name in ("core.dbf", "cs1.dbf"):
            whole = (CASE / "input" / name).read_bytes()
            count = record_count(whole)
            # Cut inside the last record: one whole record fewer.
            cut = whole[:len(whole) - 30]
            with self.subTest(file=name):
                s = Session(inputs=CASE / "input")
                s.put(name, cut)
                with s:
                    start_run(s)
                    text = "\n".join(s.wait_for(" Abort ", timeout=TIMEOUT))
                    self.assertIn(
                        "%s: header counts %d records, the file holds %d "
                        "whole records" % (name, count, count - 1),
                        text.replace("\n", "").replace("x   x", ""))
                    s.keys("a")
                    self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
                    self.assertEqual(s.file(name), cut)

    def at_the_report(self, change, check):
        """A run stopped at its report, `change(session)` done to its
        tables there, then a key; `check(status, session, screen)` after."""
        with Session(inputs=CASE / "input") as s:
            start_run(s)
            s.wait_for(PROMPT, timeout=TIMEOUT)
            change(s)
            s.keys("Enter")
            status = s.wait_exit(timeout=TIMEOUT)
            check(status, s, "".join(s.rows()))

    def test_records_another_program_appends_keep_their_count(self):
        for name in ("core.dbf", "cs1.dbf"):
            with self.subTest(file=name):
                changed = {}

                def append(s):
                    data = bytearray(s.file(name))
                    length = struct.unpack_from("<H", data, 10)[0]
                    struct.pack_into("<I", data, 4, record_count(data) + 10)
                    data += b"*" + b"9" * (length - 1)  # a marked record
                    data += (b" " + b"5" * (length - 1)) * 9
                    s.put(name, bytes(data))
                    changed["data"] = bytes(data)

                def check(status, s, _):
                    self.assertEqual(status, 0)
                    before, after = changed["data"], s.file(name)
                    self.assertEqual(len(after), len(before))
                    # The count and every byte but the date and byte 31 as
                    # the other program left them; its marked record stays
                    # marked, as the run clears only marks it has read.
                    self.assertEqual(after[4:31], before[4:31])
                    self.assertEqual(after[32:], before[32:])

                self.at_the_report(append, check)

    def test_a_table_cut_at_the_report_is_never_grown_back(self):
        # The run still writes core.dbf after the report (its header at
        # close), so a cut one ends the run; cs1.dbf it has closed by then.
        for name, size, ends in (("core.dbf", 10, True), ("core.dbf", 1, True),
                                 ("core.dbf", 31, True),
                                 ("cs1.dbf", 10, False),
                                 ("cs1.dbf", 2000, False)):
            with self.subTest(file=name, size=size):
                kept = {}

                def cut(s):
                    kept["data"] = s.file(name)[:size]
                    with open(s.path(name), "r+b") as f:
                        f.truncate(size)

                def check(status, s, screen):
                    self.assertEqual(status, 2 if ends else 0)
                    if ends:
                        self.assertIn(CUT_LINE % name, screen)
                    self.assertEqual(s.file(name), kept["data"])

                self.at_the_report(cut, check)

    def test_tables_marked_before_the_run_give_the_run_of_unmarked_ones(self):
        before = {name: premarked((CASE / "input" / name).read_bytes())
                  for name in ("core.dbf", "cs1.dbf")}
        with Session(inputs=CASE / "input") as s:
            for name, data in before.items():
                s.put(name, data)
            status = complete_run(s, PARAMS["perc"], PARAMS["size"],
                                  PARAMS["obs"])
            self.assertEqual(status, 0)
            compare_files(self, s, CASE / "expected")
            for name, data in before.items():
                only_marks_changed(self, data, s.file(name), name)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_clearing_old_marks_writes_their_bytes_and_nothing_else(self):
        # The writes the program makes into the two tables, as the system
        # saw them: past the header, each is the one deletion byte of a
        # record, so that no byte of a record's content is ever written back
        # over what another program may have put there.
        names = ("core.dbf", "cs1.dbf")
        before = {name: premarked((CASE / "input" / name).read_bytes())
                  for name in names}
        # A leak check cannot run under a tracer: a build with it leaves it
        # out here.
        with Session(inputs=CASE / "input", program=shutil.which("strace"),
                     args=["-f", "-y", "-e", "trace=pwrite64,pwritev",
                           "-o", "../writes.log", str(cartavel_bin())],
                     env={"ASAN_OPTIONS": "detect_leaks=0"}) as s:
            for name, data in before.items():
                s.put(name, data)
            status = complete_run(s, PARAMS["perc"], PARAMS["size"],
                                  PARAMS["obs"])
            self.assertEqual(status, 0)
            log = (s.dir.parent / "writes.log").read_text().splitlines()
            self.assertFalse([line for line in log if "pwritev" in line])
            marks = {name: 0 for name in names}
            for line in log:
                found = WRITE.match(line)
                if not found or Path(found.group(1)).name not in names:
                    continue
                name = Path(found.group(1)).name
                count, header, length = struct.unpack_from(
                    "<IHH", before[name], 4)
                size, offset = int(found.group(2)), int(found.group(3))
                if offset < header:
                    continue
                self.assertEqual(size, 1, line)
                self.assertEqual((offset - header) % length, 0, line)
                marks[name] += 1
            for name in names:
                count = struct.unpack_from("<I", before[name], 4)[0]
                self.assertEqual(marks[name], (count + 2) // 3, name)
                only_marks_changed(self, before[name], s.file(name), name)


if __name__ == "__main__":
    unittest.main()
