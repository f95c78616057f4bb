"""End-to-end tests of the first map, the top sets and the observed and
expected counts, through the real program's screens.

"ucities.txt", "py.txt" and "top.dbf" are compared byte for byte (the date
bytes and change counter of tables masked), the four count columns of
"ucities.dbf" by their stored texts, and `core` and `cs1` must come back
unchanged but for their deletion bytes (all blank) and header date.
"""

import struct
import unittest

from complete_run import complete_run
from harness import Session, assert_dbf_equal, dbf_bytes, fill_form

TIMEOUT = 30.0
HEADER = b"\npy,dt,top(n),min(tc)"


# ---- Tables ------------------------------------------------------------------

CORE_FIELDS = [("py", "C", 4, 0), ("dt", "C", 10, 0), ("tc", "N", 5, 0),
               ("nr", "C", 6, 0)]
CS1_FIELDS = [("nr", "C", 6, 0), ("country", "C", 30, 0)]


def read_dbf(data):
    """The records of a table as dicts of stored field texts."""
    count, header, length = struct.unpack_from("<IHH", data, 4)
    fields, offset = [], 1
    for i in range((header - 33) // 32):
        d = data[32 + 32 * i:64 + 32 * i]
        name = d[:11].split(b"\0")[0].decode().lower()
        fields.append((name, offset, d[16]))
        offset += d[16]
    rows = []
    for k in range(count):
        rec = data[header + k * length:header + (k + 1) * length]
        rows.append({n: rec[o:o + w].decode("latin-1") for n, o, w in fields})
    return rows


def only_marks_changed(testcase, before, after, name):
    """Every byte but the date, byte 31 and the deletion bytes is as it
    was, and every deletion byte is blank."""
    testcase.assertEqual(len(before), len(after), name)
    count, header, length = struct.unpack_from("<IHH", before, 4)
    deletion = {header + k * length for k in range(count)}
    for i, (b, a) in enumerate(zip(before, after)):
        if i in (1, 2, 3, 31):
            continue
        if i in deletion:
            testcase.assertEqual(a, 0x20, "%s: deletion byte at %d" % (name, i))
        else:
            testcase.assertEqual(a, b, "%s: byte %d" % (name, i))


def waypoints(header, cities):
    """An "inp_gps.txt": the header, then (lat, long, city, count) lines."""
    lines = [header] + ["W,%s,%s,%s,number = %d,,," % c for c in cities]
    return ("\n".join(lines) + "\n").encode("latin-1")


COLOURS = [(99, "red"), (95, "fuchsia"), (90, "pink"), (75, "orange"),
           (50, "cyan")]


def expected_map(header, cities):
    """The first map from the stored cities: size order, ties by record."""
    lines = [header]
    order = sorted(range(len(cities)), key=lambda k: (-int(cities[k]["desc"]), k))
    for k in order:
        c = cities[k]
        rank = float(c["percrank"])
        colour = next((name for low, name in COLOURS if rank >= low), "blue")
        lines.append("W,%s,%s,%s,number = %s,%s,%s,," % (
            c["latit"].strip(), c["longit"].strip(), c["city"].strip(),
            c["desc"].strip(), colour, c["width"].strip()))
    return "\n".join(lines).encode("latin-1")


# ---- Fixtures ----------------------------------------------------------------

CITIES = [("52.16", "4.49", "Leiden", 120), ("48.85", "2.35", "Paris", 7),
          ("45.76", "4.83", "Lyon", 35), ("41.90", "12.49", "Rome", 50)]
GEO = dbf_bytes([("country", "C", 40, 0)],
                [["Netherlands"], ["France"], ["France"], ["Italy"]])


def example_core():
    """Group 2001 of ten records (the first labelled Article) and group 2002
    of four, listed with old marks."""
    counts = [50, 40, 40, 40, 30, 20, 10, 10, 5, 0]
    rows = [["2001", "Article" if k == 0 else "Review", str(c), "A%d" % k]
            for k, c in enumerate(counts)]
    rows += [["2002", "Note", str(c), "B%d" % c] for c in (9, 8, 7, 6)]
    return dbf_bytes(CORE_FIELDS, rows, marked={1, 4, 12})


def worked_core_and_addresses():
    """Item T1 tops both groups (so it stands twice in `core`); its
    addresses give Leiden 18, Paris 2, Lyon 3 and Rome 0 at vperc 10."""
    core = [["2001", "A", "100", "T1"]]
    core += [["2001", "A", str(k), "U%d" % k] for k in range(9)]
    core += [["2002", "A", "99", "T1"]]
    core += [["2002", "A", str(k), "V%d" % k] for k in range(9)]
    addresses = ([["T1", "LEIDEN, NETHERLANDS"]] * 18
                 + [["T1", "PARIS, FRANCE"]] * 2
                 + [["T1", "Paris, France"], ["T1", " PARIS, FRANCE"]]
                 + [["T1", "LYON, FRANCE"]] * 3
                 + [["U1", "ROME, ITALY"], ["V2", "ROME, ITALY"]])
    return (dbf_bytes(CORE_FIELDS, core, marked={3}),
            dbf_bytes(CS1_FIELDS, addresses, marked={0, 25}))


class TopSetAndCountsTest(unittest.TestCase):

    def run_program(self, files, perc, size=1, obs=0):
        with Session(files=files) as s:
            status = complete_run(s, perc, size, obs)
            self.assertEqual(status, 0)
            return {name: s.file(name) for name in s.listing()}

    def test_group_report_of_the_example(self):
        core = example_core()
        cs1 = dbf_bytes(CS1_FIELDS, [["A1", "PARIS, FRANCE"]])
        out = self.run_program({"inp_gps.txt": waypoints("name,lat", CITIES),
                                "geo.dbf": GEO, "core.dbf": core,
                                "cs1.dbf": cs1}, perc=20)
        self.assertEqual(out["py.txt"], HEADER + b"\n2001,Article,2,40\n")
        # `temp`: the first record of each group, keys ascending.
        self.assertEqual([r["dt"] for r in read_dbf(out["temp.dbf"])],
                         ["Article   ", "Note      "])
        only_marks_changed(self, core, out["core.dbf"], "core")
        only_marks_changed(self, cs1, out["cs1.dbf"], "cs1")
        # The first map: the header of 8 characters stays on its own line.
        cities = read_dbf(out["ucities.dbf"])
        self.assertEqual(out["ucities.txt"], expected_map("name,lat", cities))
        assert_dbf_equal(self, out["top.dbf"],
                         dbf_bytes(CS1_FIELDS, [["A1", "PARIS, FRANCE"]],
                                   eof=False), "top.dbf")

    def test_group_report_edges(self):
        cases = [
            ("vperc 0", 0, CORE_FIELDS, example_core(), HEADER + b"\n"),
            ("vperc 100", 100, CORE_FIELDS, example_core(),
             HEADER + b"\n2001,Article,10,0\n2002,Note,4,6\n"),
            ("numeric key, count with decimals", 50,
             [("py", "N", 4, 0), ("dt", "C", 10, 0), ("tc", "N", 6, 1),
              ("nr", "C", 6, 0)],
             dbf_bytes([("py", "N", 4, 0), ("dt", "C", 10, 0),
                        ("tc", "N", 6, 1), ("nr", "C", 6, 0)],
                       [["2001", "A", "40.0", "X"], ["2001", "B", "3.0", "Y"],
                        ["1999", "C", "7.5", "Z"], ["1999", "D", "7.5", "W"]]),
             HEADER + b"\n1999,C,1,7.5\n2001,A,1,40.0\n"),
            ("empty core", 10, CORE_FIELDS, dbf_bytes(CORE_FIELDS, []),
             HEADER + b"\n"),
        ]
        for name, perc, _, core, expected in cases:
            with self.subTest(case=name):
                out = self.run_program(
                    {"inp_gps.txt": waypoints("name,lat", CITIES),
                     "geo.dbf": GEO, "core.dbf": core,
                     "cs1.dbf": dbf_bytes(CS1_FIELDS, [])}, perc=perc)
                self.assertEqual(out["py.txt"], expected)
                only_marks_changed(self, core, out["core.dbf"], "core")

    def test_observed_and_expected_counts(self):
        core, cs1 = worked_core_and_addresses()
        with_geo = ["    18", "     2", "     3", "     0"], \
            ["  12.0000", "   0.7000", "   3.5000", "   5.0000"], \
            ["    0.500", "    1.857", "   -0.143", "   -1.000"], \
            ["    1.732", "    1.554", "   -0.267", "   -2.236"]
        # Without geo.dbf a city counts the addresses of its name in every
        # country; here every name lies in one country, so the counts are
        # those with geo.dbf.
        without_geo = with_geo
        for name, geo, expected in (("geo", True, with_geo),
                                    ("no geo", False, without_geo)):
            with self.subTest(case=name):
                files = {"inp_gps.txt": waypoints("name,lat", CITIES),
                         "core.dbf": core, "cs1.dbf": cs1}
                if geo:
                    files["geo.dbf"] = GEO
                out = self.run_program(files, perc=10)
                cities = read_dbf(out["ucities.dbf"])
                for field, column in zip(
                        ("observed", "expected", "percent", "residual"),
                        expected):
                    self.assertEqual([c[field] for c in cities], column, field)
                self.assertEqual(len(read_dbf(out["top.dbf"])), 25)
                only_marks_changed(self, core, out["core.dbf"], "core")
                only_marks_changed(self, cs1, out["cs1.dbf"], "cs1")


class MapHeaderTest(unittest.TestCase):
    """The first map keeps its header whole on its own line; the run is
    stopped at the missing `core`, after the map is written."""

    def test_headers_of_every_length(self):
        for header in ("head__7", "head___8", "head____9", "H" * 40,
                       "name,la x"):
            with self.subTest(header=header), Session(files={
                    "inp_gps.txt": waypoints(header, CITIES),
                    "geo.dbf": GEO}) as s:
                fill_form(s, 10, 1, 0, timeout=TIMEOUT)
                s.wait_for("No database opened", timeout=TIMEOUT)
                s.keys("a")
                self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
                cities = read_dbf(s.file("ucities.dbf"))
                self.assertEqual(s.file("ucities.txt"),
                                 expected_map(header, cities))

    def test_empty_waypoint_file_gives_an_empty_map(self):
        with Session(files={"inp_gps.txt": b"", "geo.dbf": GEO}) as s:
            fill_form(s, 10, 1, 0, timeout=TIMEOUT)
            s.wait_for("No database opened", timeout=TIMEOUT)
            s.keys("a")
            self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
            self.assertEqual(s.file("ucities.txt"), b"")


class MissingTablesTest(unittest.TestCase):

    def test_missing_core_or_cs1_stops_at_the_error_box(self):
        core, _ = worked_core_and_addresses()
        cases = [
            ("no core", {}, ["inp2.txt", "lines.dbf", "temp.dbf", "temp.txt",
                             "ucities.dbf", "ucities.txt"], ["py.txt"]),
            ("no cs1", {"core.dbf": core},
             ["py.txt", "temp.dbf", "ucities.txt"], ["top.dbf"]),
        ]
        for name, extra, present, absent in cases:
            files = {"inp_gps.txt": waypoints("name,lat", CITIES),
                     "geo.dbf": GEO}
            files.update(extra)
            with self.subTest(case=name), Session(files=files) as s:
                fill_form(s, 10, 1, 0, timeout=TIMEOUT)
                s.wait_for("No database opened", timeout=TIMEOUT)
                s.keys("a")
                self.assertEqual(s.wait_exit(timeout=TIMEOUT), 2)
                listing = s.listing()
                for f in present:
                    self.assertIn(f, listing)
                for f in absent:
                    self.assertNotIn(f, listing)
                if "core.dbf" in extra:
                    self.assertEqual(s.file("py.txt"),
                                     HEADER + b"\n2001,A,1,100\n2002,A,1,99\n")


if __name__ == "__main__":
    unittest.main()
