"""Tables written here read right in independent DBF readers, and tables
written by independent writers read right here.

The table layer is driven through the small program dbf_tool (see
tests/e2e/programs/dbf_tool.cpp); the independent sides are Debian's
python3-dbfread and python3-dbf, and gdal-bin's ogrinfo and ogr2ogr.
"""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness

try:
    import dbfread
except ImportError:  # pragma: no cover - the CI installs it
    dbfread = None
try:
    import dbf
except ImportError:  # pragma: no cover
    dbf = None

HAVE_GDAL = shutil.which("ogrinfo") is not None and shutil.which("ogr2ogr") is not None


class InteropTest(unittest.TestCase):
    def setUp(self):
        self.tool = str(harness.program_path("dbf_tool"))
        self.dir = Path(tempfile.mkdtemp(prefix="dbf_interop_"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_tool(self, *args, status=0):
        done = subprocess.run([self.tool, *args], cwd=self.dir, capture_output=True,
                              text=True, encoding="latin-1", timeout=60)
        self.assertEqual(done.returncode, status, done.stderr)
        return done

    def dump(self, name):
        """Fields and records as this layer reads them."""
        lines = self.run_tool("dump", name).stdout.split("\n")
        fields, records = [], []
        for line in lines:
            if not line:
                continue
            if line.startswith("records "):
                continue
            if line[0] in " *" and (len(line) == 1 or line[1] == "|"):
                records.append((line[0] == "*", line[2:].split("|")))
            else:
                fields.append(tuple(line.split(" ")))
        return fields, records

    def write_sample(self, name, wide):
        """A table written here: two live records and one marked."""
        fields = ["city:c:12:0", "pop:N:9:3", "n:N:4:0"] + (["note:C:44:1"] if wide else [])
        self.run_tool("create", name, *fields)
        rows = [("Amsterdam", "1.96", "7"), ("Ghent", "-2.5", "-12"), ("Leuven", "0", "0")]
        for row in rows:
            self.run_tool("append", name, *row, *(["x" * 290 + "end"] if wide else []))
        self.run_tool("mark", name, "2")
        return self.dir / name

    def test_tables_written_here_read_right_in_dbfread(self):
        if dbfread is None:
            self.fail("python3-dbfread missing: tools/install-deps.sh installs it")
        path = self.write_sample("w.dbf", wide=True)
        data = path.read_bytes()
        self.assertNotEqual(data[-1], 0x1A)
        self.assertEqual(len(data), 32 * 4 + 33 + 3 * (1 + 12 + 9 + 4 + 300))
        table = dbfread.DBF(str(path), load=True)
        self.assertEqual([(f.name, f.type, f.length, f.decimal_count) for f in table.fields],
                         [("CITY", "C", 12, 0), ("POP", "N", 9, 3), ("N", "N", 4, 0),
                          ("NOTE", "C", 300, 0)])
        live = [dict(r) for r in table.records]
        self.assertEqual([(r["CITY"], r["POP"], r["N"]) for r in live],
                         [("Amsterdam", 1.96, 7), ("Leuven", 0.0, 0)])
        self.assertEqual(live[0]["NOTE"], "x" * 290 + "end")
        self.assertEqual([dict(r)["CITY"] for r in table.deleted], ["Ghent"])

    def test_tables_written_and_packed_here_read_right_in_ogrinfo(self):
        if not HAVE_GDAL:
            self.fail("gdal-bin missing: tools/install-deps.sh installs it")
        # ogrinfo takes a character width from byte 16 alone, so no wide field.
        path = self.write_sample("w.dbf", wide=False)
        self.run_tool("pack", "w.dbf")
        self.assertNotEqual(path.read_bytes()[-1], 0x1A)
        out = subprocess.run(["ogrinfo", "-al", "-q", str(path)], capture_output=True,
                             text=True, check=True).stdout
        values = [line.strip() for line in out.splitlines() if " = " in line]
        self.assertEqual(values, [
            "CITY (String) = Amsterdam", "POP (Real) = 1.960", "N (Integer) = 7",
            "CITY (String) = Leuven", "POP (Real) = 0.000", "N (Integer) = 0",
        ])

    def test_tables_written_by_python_dbf_read_right_here(self):
        if dbf is None:
            self.fail("python3-dbf missing: tools/install-deps.sh installs it")
        path = self.dir / "p.dbf"
        table = dbf.Table(str(path), "city C(12); pop N(9,3); n N(4,0)", codepage="cp1252")
        table.open(dbf.READ_WRITE)
        for row in (("Amsterdam", 1.96, 7), ("Ghent", -2.5, -12), ("Leuven", 2.576, 0)):
            table.append(row)
        dbf.delete(table[1])
        table.close()
        original = path.read_bytes()
        self.assertEqual(original[-1], 0x1A)  # its end-of-file byte

        fields, records = self.dump("p.dbf")
        self.assertEqual(fields, [("CITY", "C", "12", "0"), ("POP", "N", "9", "3"),
                                  ("N", "N", "4", "0")])
        self.assertEqual(records, [
            (False, ["Amsterdam   ", "1.9600000000000002", "7"]),  # one unit above 1.96
            (True, ["Ghent       ", "-2.5", "-12"]),
            (False, ["Leuven      ", "2.5760000000000001", "0"]),  # 2.576 exactly
        ])
        # Reading changes nothing; packing drops the marked record and the
        # end-of-file byte and python3-dbf still reads the result.
        self.assertEqual(path.read_bytes(), original)
        self.run_tool("pack", "p.dbf")
        packed = path.read_bytes()
        self.assertEqual(len(packed), 129 + 2 * 26)
        table = dbf.Table(str(path))
        table.open(dbf.READ_ONLY)
        self.assertEqual([(r.city.strip(), r.pop, r.n) for r in table],
                         [("Amsterdam", 1.96, 7), ("Leuven", 2.576, 0)])
        table.close()

    def test_tables_written_by_ogr2ogr_read_right_here(self):
        if not HAVE_GDAL:
            self.fail("gdal-bin missing: tools/install-deps.sh installs it")
        (self.dir / "in.csv").write_text("city,pop,n\nAmsterdam,1.96,7\nGhent,-2.5,-12\n")
        (self.dir / "in.csvt").write_text('"String(12)","Real(9.3)","Integer(4)"\n')
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "g.dbf", "in.csv"], cwd=self.dir,
                       check=True, capture_output=True)
        self.assertEqual((self.dir / "g.dbf").read_bytes()[-1], 0x1A)
        fields, records = self.dump("g.dbf")
        self.assertEqual(fields, [("city", "C", "12", "0"), ("pop", "N", "9", "3"),
                                  ("n", "N", "4", "0")])
        self.assertEqual(records, [(False, ["Amsterdam   ", "1.9600000000000002", "7"]),
                                   (False, ["Ghent       ", "-2.5", "-12"])])

    def test_damaged_files_are_refused_with_the_file_named(self):
        self.write_sample("ok.dbf", wide=False)
        data = (self.dir / "ok.dbf").read_bytes()
        cases = {
            "cut.dbf": (data[:40], "header length 129 beyond the file of 40 bytes"),
            "len0.dbf": (data[:10] + b"\0\0" + data[12:], "record length 0"),
            "short.dbf": (data[:20], "file of 20 bytes is shorter than a table header"),
        }
        for name, (content, message) in cases.items():
            with self.subTest(name):
                (self.dir / name).write_bytes(content)
                done = self.run_tool("dump", name, status=2)
                self.assertIn(name + ": " + message, done.stderr)
                self.assertEqual((self.dir / name).read_bytes(), content)


if __name__ == "__main__":
    unittest.main()
