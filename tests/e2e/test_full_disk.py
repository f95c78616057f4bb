"""The real program on a small file system that fills up during the run, every
error box answered with Ignore: the tables it appends to keep each record
that reached the file where it belongs, and drop those that could not be
appended, instead of writing a later record over an earlier one.

The file system is a tmpfs of 2 MB mounted for the test (which needs the
right to mount; the test is skipped, saying so, where it has none), holding
the example set and a file that leaves only a few KB free."""

import os
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from complete_run import FORM, PROMPT, QUESTION
from harness import Session, fill_form, source_dir

EXPECTED = Path(__file__).resolve().parent / "expected" / "example"
PERC, SIZE, OBS = 10, 10, 0
FREE_KIB = (16, 24, 80, 88)
BOX_TIMEOUT = 60.0
CONFIRM = "(Y/N)"


def records(data):
    """The records of DBF bytes as the header counts them, each without its
    deletion byte, and whether the bytes hold all of them. A file too short
    for a header (one that could not be written) holds none."""
    if len(data) < 32:
        return [], True
    count, header, length = struct.unpack_from("<IHH", data, 4)
    whole = header + count * length <= len(data)
    return [data[header + k * length + 1:header + (k + 1) * length]
            for k in range(count)], whole


class SmallFileSystem:
    """A tmpfs of `size` mounted on a fresh folder for the time of a with
    block; `mounted` is False, and `reason` says why, when it cannot be."""

    def __init__(self, size="2m"):
        self.size = size
        self.dir = Path(tempfile.mkdtemp(prefix="cartavel-full-"))
        self.mounted = False
        self.reason = ""

    def __enter__(self):
        try:
            done = subprocess.run(
                ["mount", "-t", "tmpfs", "-o", "size=" + self.size, "tmpfs",
                 str(self.dir)], capture_output=True, text=True,
                stdin=subprocess.DEVNULL)
        except OSError as error:
            self.reason = str(error)
            return self
        self.mounted = done.returncode == 0
        self.reason = done.stderr.strip()
        return self

    def __exit__(self, *exc):
        if self.mounted:
            # Lazily: the pane's shell may still be leaving the folder.
            subprocess.run(["umount", "--lazy", str(self.dir)], check=True,
                           stdin=subprocess.DEVNULL)
        self.dir.rmdir()
        return False

    def fill_leaving(self, kib):
        """Writes a file that leaves `kib` KB of the file system free."""
        stat = os.statvfs(self.dir)
        spare = stat.f_bavail * stat.f_frsize - kib * 1024
        with open(self.dir / "filler", "wb") as out:
            out.write(b"\0" * max(spare, 0))


def run_ignoring_every_box(session):
    """Drives a run to its end, answering every error box with Ignore and the
    report's prompt with Enter; the exit status and the number of boxes."""
    boxes = 0
    prompted = False
    session.wait_until(
        lambda rows: any(QUESTION in r or FORM in r for r in rows),
        what="the question or the parameter form")
    if QUESTION in session.screen_text():
        session.keys("Y")
    fill_form(session, PERC, SIZE, OBS)
    while not session.exited():
        rows = session.wait_until(
            lambda rows: session.exited() or any(" Ignore " in r for r in rows)
            or (not prompted and any(PROMPT in r for r in rows)),
            timeout=BOX_TIMEOUT, what="an error box, the prompt or the end")
        if session.exited():
            break
        if any(" Ignore " in r for r in rows):
            session.keys("i")
            session.wait_for(CONFIRM)
            session.keys("y")
            session.wait_gone(CONFIRM)
            boxes += 1
        else:
            session.keys("Enter")
            prompted = True
    return session.wait_exit(), boxes


class FullDiskTest(unittest.TestCase):
    def check_appended(self, session, name):
        """Each record of table `name` is the one the example run writes at
        its place (its deletion byte aside)."""
        if not session.exists(name):
            return
        got, whole = records(session.file(name))
        want, _ = records((EXPECTED / name).read_bytes())
        self.assertTrue(whole, "%s: header counts bytes it lacks" % name)
        self.assertLessEqual(len(got), len(want), name)
        for k, record in enumerate(got):
            self.assertEqual(record, want[k],
                             "%s record %d is not its own" % (name, k + 1))

    def test_ignore_at_a_full_disk_never_writes_a_record_over_another(self):
        for kib in FREE_KIB:
            with self.subTest(free_kib=kib), SmallFileSystem() as fs:
                if not fs.mounted:
                    self.skipTest("a small file system cannot be mounted "
                                  "here (%s)" % fs.reason)
                folder = fs.dir / "work"
                folder.mkdir()
                for path in sorted((source_dir() / "examples").iterdir()):
                    (folder / path.name).write_bytes(path.read_bytes())
                fs.fill_leaving(kib)
                with Session(folder=folder) as s:
                    status, boxes = run_ignoring_every_box(s)
                    # A run that went on past an ignored error ends with a
                    # status of its own, never as a success.
                    self.assertEqual(status, 6)
                    self.assertGreater(boxes, 0)
                    for name in ("lines.dbf", "top.dbf"):
                        self.check_appended(s, name)


if __name__ == "__main__":
    unittest.main()
