"""A complete run of the program through its screens, for end-to-end tests.

`complete_run` answers the "geo.dbf" question when it is asked, types the
three values of the parameter form, waits for the chi-square report's prompt,
presses a key and returns the exit status. `marked_records` reads the deletion
bytes of a DBF file, and `compare_files` checks a folder of expected files
against the scratch folder of a run.
"""

import struct

from harness import assert_dbf_equal, fill_form

QUESTION = "Do you wish to continue?"
FORM = "Percentile level?"
PROMPT = "Press any key to continue"
RUN_TIMEOUT = 60.0


def complete_run(session, perc, size, obs, answer="Y"):
    """Drives one run from the start screens to its end; the exit status."""
    rows = session.wait_until(
        lambda rows: any(QUESTION in r or FORM in r for r in rows),
        what="the question or the parameter form")
    if any(QUESTION in r for r in rows):
        session.keys(answer)
    fill_form(session, perc, size, obs)
    session.wait_for(PROMPT, timeout=RUN_TIMEOUT)
    session.keys("Enter")
    return session.wait_exit(timeout=RUN_TIMEOUT)


def marked_records(data):
    """Numbers (from 1) of the records whose deletion byte is not a blank."""
    count, header, length = struct.unpack_from("<IHH", data, 4)
    return [k + 1 for k in range(count)
            if data[header + k * length:header + k * length + 1] != b" "]


def compare_files(testcase, session, expected_dir):
    """Every file of expected_dir against the run's file of the same name:
    .dbf files but their date and change-counter bytes, others byte for
    byte. Each file is its own subtest, so one run shows every difference."""
    names = sorted(p.name for p in expected_dir.iterdir() if p.is_file())
    testcase.assertTrue(names, "no expected files in %s" % expected_dir)
    for name in names:
        with testcase.subTest(file=name):
            testcase.assertTrue(session.exists(name), "%s not written" % name)
            actual = session.file(name)
            expected = (expected_dir / name).read_bytes()
            if name.endswith(".dbf"):
                assert_dbf_equal(testcase, actual, expected, name)
            else:
                testcase.assertEqual(actual, expected, name)
