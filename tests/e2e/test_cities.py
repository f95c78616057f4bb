"""End-to-end tests of the stages from the waypoint file to the ranked city
table: the real program is driven through its form, and "inp2.txt",
"lines.dbf", "temp.dbf" and "ucities.dbf" are compared byte for byte (the
date bytes and the change counter of the tables masked).

The fixtures leave out `core`, so the run stops at the error box when it
first needs that table, right after the first map; the test aborts there
(exit status 2), and the four files hold what the city stages made of them.
The reference runs of the test data run to their end; of those, the
fields of "ucities.dbf" that the city stages write are compared.
"""

import json
import math
import unittest
from decimal import ROUND_HALF_UP, Decimal

from harness import Session, assert_dbf_equal, case_dir, dbf_bytes, fill_form

TIMEOUT = 30.0


# ---- Expected tables, built from their description ------------------------

def fixed(value, width, decimals):
    """A number as a numeric field stores it: rounded half away from zero."""
    quantum = Decimal(1).scaleb(-decimals)
    text = str(Decimal(value).quantize(quantum, rounding=ROUND_HALF_UP))
    return text.rjust(width)


STRUCTURE = [("field_name", "C", 10, 0), ("field_type", "C", 1, 0),
             ("field_len", "N", 3, 0), ("field_dec", "N", 4, 0)]

CITY_RECORD = [("latit", "c", 10, 0), ("longit", "c", 10, 0),
               ("city", "c", 40, 0), ("country", "c", 40, 0),
               ("desc", "n", 5, 0), ("width", "n", 5, 2),
               ("percrank", "n", 6, 2), ("observed", "n", 6, 0),
               ("expected", "n", 9, 4), ("residual", "n", 9, 3),
               ("percent", "n", 9, 3), ("zscore", "n", 9, 3)]

EXPECTED_TEMP = dbf_bytes(STRUCTURE, [
    [name, kind, "%3d" % width, "%4d" % decimals if decimals else ""]
    for name, kind, width, decimals in CITY_RECORD], eof=False)

UCITIES_FIELDS = [(name, kind.upper(), width, decimals)
                  for name, kind, width, decimals in CITY_RECORD]


def expected_lines(records):
    return dbf_bytes([("line", "C", 150, 0)], [[r] for r in records],
                     eof=False)


def expected_ucities(cities):
    """cities: (latit, longit, city, country, desc, width, percrank)."""
    return dbf_bytes(UCITIES_FIELDS, [
        [latit, longit, city, country, "%5d" % desc, width, percrank]
        for latit, longit, city, country, desc, width, percrank in cities],
        eof=False)


def geo_dbf(countries):
    """A "geo.dbf" as another program writes it, end-of-file byte included."""
    return dbf_bytes([("country", "C", 40, 0)], [[c] for c in countries])


# ---- Running the program --------------------------------------------------

def run_to_missing_core(files, answer=None):
    """Runs the program on the files without `core`, aborts at the error
    box, and returns the bytes of the four files of the city stages."""
    with Session(files=files) as s:
        if answer is not None:
            s.wait_for("Do you wish to continue?", timeout=TIMEOUT)
            s.type(answer)
        fill_form(s, timeout=TIMEOUT)
        s.wait_for("No database opened", timeout=TIMEOUT)
        s.wait_for("Abort", timeout=TIMEOUT)
        s.keys("a")
        status = s.wait_exit(timeout=TIMEOUT)
        return status, {name: s.file(name) for name in
                        ("inp2.txt", "lines.dbf", "temp.dbf", "ucities.dbf")}


class CityStagesTest(unittest.TestCase):

    def check(self, files, inp2, lines, cities):
        """The four files of the city stages: the waypoint copy as given,
        `lines.dbf` of these lines, the structure description, and
        `ucities.dbf` of these cities (see expected_ucities)."""
        self.assertEqual(files["inp2.txt"], inp2)
        expected = {"lines.dbf": expected_lines(lines),
                    "temp.dbf": EXPECTED_TEMP,
                    "ucities.dbf": expected_ucities(cities)}
        for name, data in expected.items():
            assert_dbf_equal(self, files[name], data, name)

    def test_edge_lines_without_geo(self):
        waypoints = (
            b"\tnot the header\n"
            b"\n"
            b"Type,latitude,longitude,name,desc\n"
            b"W,52.37,4.89,Amsterdam,number = 57,red,3,,\n"
            b"W, 51.92, 4.48, Rotterdam,number = 20,\n"
            b"W,52.09,5.12,Utrecht,number = 33\n"
            b"W,50.85,4.35\n"
            b"W,1,2,12 Rue X,number = 12.5,\n"
            b"W,1,2,'s-Hertogenbosch,number = -3,\n"
            b"W,48.85,2.35,Paris,number = 10,\n"
            b"\t\n"
            b"   \n"
            b"W,48.86,2.36,Paris,number = 5,\n"
            b"W,1,1,Big,number = 99999,\n"
            b"W,52.2,0.12,Cambridge,number = 99,\n"
            b"W,42.37,-71.11,Cambridge,number = 100,\n"
            b"T,end\n"
            b"W,1,2,After,number = 1,\n")
        status, files = run_to_missing_core({"inp_gps.txt": waypoints}, answer="Y")
        self.assertEqual(status, 2)
        kept = [l.decode() for l in waypoints.split(b"\n")
                if l and not l.startswith(b"\t") and l.strip()]
        self.check(
            files, inp2=waypoints.replace(b"\n", b"\r\n"), lines=kept,
            cities=[
                ("52.37", "4.89", "Amsterdam", "", 57, " 4.04", " 75.00"),
                (" 51.92", " 4.48", "Rotterdam", "", 20, " 3.00", " 50.00"),
                # A description in the last field runs to the end of the line.
                ("52.09", "5.12", "Utrecht", "", 33, " 3.50", " 62.50"),
                ("1", "2", "Rue X", "", 13, " 2.56", " 25.00"),
                ("1", "2", "s-Hertogenbosch", "", 1, " 0.00", " 12.50"),
                ("48.85", "2.35", "Paris", "", 15, " 2.71", " 37.50"),
                ("1", "1", "Big", "", 99999, "11.51", "100.00"),
                ("52.2", "0.12", "Cambridge", "", 199, " 5.29", " 87.50"),
            ])

    def test_merge_with_geo(self):
        waypoints = (
            "Type,latitude,longitude,name,desc,color,width\r\n"
            "W,48.85,2.35,Paris,number = 0,,,\r\n"
            "W,52.2,0.12,Cambridge,number = 10,,,\r\n"
            "W,0,0,,number = 7,,,\r\n"
            "W,42.37,-71.11,Cambridge,number = 20,,,\r\n"
            "W,48.85,2.35,Paris,number = 5,,,\r\n"
            "W,48.86,2.36,Paris,number = 25,,,\r\n")
        countries = ["France", "United Kingdom", "Nowhere", "United States",
                     "France", "France"]
        status, files = run_to_missing_core(
            {"inp_gps.txt": waypoints, "geo.dbf": geo_dbf(countries)})
        self.assertEqual(status, 2)
        lines = waypoints.split("\r\n")[:-1]
        self.check(
            files, inp2=waypoints.encode(), lines=lines,
            cities=[
                # The first Paris counts 0: the group keeps its sum.
                ("48.85", "2.35", "Paris", "France", 30, " 3.40", "100.00"),
                ("52.2", "0.12", "Cambridge", "United Kingdom", 10, " 2.30", " 33.33"),
                ("42.37", "-71.11", "Cambridge", "United States", 20, " 3.00", " 66.67"),
            ])

    def test_ranks_of_32_cities_and_a_split_line_end(self):
        # The header's CR is byte 100 and its LF byte 101: the copy holds
        # CR CR LF there, and the header record is the same.
        header = "H" * 99
        body = "".join("W,%d.5,%d.25,City %02d,number = %d,,,\r\n" % (k, k, k, k)
                       for k in range(1, 33))
        waypoints = (header + "\r\n" + body).encode()
        # No other CR ends a chunk of 100 bytes.
        self.assertEqual([i for i in range(99, len(waypoints), 100)
                          if waypoints[i] == 13], [99])
        status, files = run_to_missing_core({"inp_gps.txt": waypoints}, answer="y")
        self.assertEqual(status, 2)
        self.assertEqual(files["inp2.txt"][:102], header.encode() + b"\r\r\n")
        self.assertEqual(files["inp2.txt"][102:], body.encode())
        cities = [("%d.5" % k, "%d.25" % k, "City %02d" % k, "", k,
                   fixed(math.log(k), 5, 2), fixed(100 * k / 32, 6, 2))
                  for k in range(1, 33)]
        self.assertEqual(cities[0][6], "  3.13")
        self.check(files, inp2=files["inp2.txt"],
                   lines=[header] + body.split("\r\n")[:-1], cities=cities)


class ReferenceRunsTest(unittest.TestCase):
    """The complete reference runs: the waypoint copy, the input
    lines, and the fields of the city table that the city stages fill."""

    CITY_BYTES = 1 + 10 + 10 + 40 + 40 + 5 + 5 + 6  # deletion byte to percrank

    def run_case(self, name):
        folder = case_dir(name)
        params = json.loads((folder / "params.json").read_text())
        with Session(inputs=folder / "input") as s:
            if not s.exists("geo.dbf"):
                s.wait_for("Do you wish to continue?", timeout=TIMEOUT)
                s.type(params.get("answer_if_asked", "Y"))
            fill_form(s, params["perc"], params["size"], params["obs"],
                      timeout=TIMEOUT)
            s.wait_for("Press any key to continue", timeout=TIMEOUT)
            s.keys("Enter")
            self.assertEqual(s.wait_exit(timeout=TIMEOUT), 0)
            return {n: s.file(n) for n in ("inp2.txt", "lines.dbf", "ucities.dbf")}

    def test_reference_cases(self):
        for name in ("merge-with-countries", "short-header", "tiny-realistic"):
            with self.subTest(case=name):
                expected = case_dir(name) / "expected"
                files = self.run_case(name)
                self.assertEqual(files["inp2.txt"], (expected / "inp2.txt").read_bytes())
                assert_dbf_equal(self, files["lines.dbf"],
                                 (expected / "lines.dbf").read_bytes(), "lines.dbf")
                actual = files["ucities.dbf"]
                wanted = (expected / "ucities.dbf").read_bytes()
                header = 417
                self.assertEqual(len(actual), len(wanted))
                assert_dbf_equal(self, actual[:header], wanted[:header], "ucities header")
                for k in range((len(wanted) - header) // 159):
                    at = header + 159 * k
                    self.assertEqual(actual[at:at + self.CITY_BYTES],
                                     wanted[at:at + self.CITY_BYTES],
                                     "city record %d" % (k + 1))


if __name__ == "__main__":
    unittest.main()
