/*
 * Checks top_set, which picks the records of highest tc within each group of core records that
 * share a py key. It takes up to vperc percent of the group, plus any records tied with the last
 * one taken. It resets the record marks of area 1, writes one line to "py.txt" for each group that
 * took anything, and leaves in vtc the count of the last record taken. Tests build core in area 1,
 * run the stage, and compare the file, the marks and the state of the work areas. A group-by-group
 * reference then checks random tables with many groups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/stages.h"
#include "support/maps_tables.h"
#include "support/scratch_dir.h"
#include "support/stage_fixture.h"

namespace {

using maps_test::Row;
using platform::ErrorKind;
using platform::FieldSpec;
using platform::Value;
using testing_support::read_file;

// Every "py.txt" starts with this line break and column row, and the group lines follow; the
// expectations show the file always ends in a line break.
const std::string kHeader = "\npy,dt,top(n),min(tc)";

// The defaults give a 4-character text key, a 5-digit count without decimals, a 10-character dt
// and an 8-character nr; tests swap in other py or tc specs to see how field types shape the
// output.
std::vector<FieldSpec> core_fields(FieldSpec py = {"py", 'C', 4, 0},
                                   FieldSpec tc = {"tc", 'N', 5, 0}) {
  return {py, {"dt", 'C', 10, 0}, tc, {"nr", 'C', 8, 0}};
}

Row item(Value py, const std::string& dt, double tc,
         const std::string& nr = "") {
  return {py, Value(dt), Value::real(tc, 1), Value(nr)};
}

class TopSetTest : public testing_support::StageTest {
 protected:
  void make_core(const std::vector<Row>& rows,
                 const std::vector<bool>& marked = {},
                 const std::vector<FieldSpec>& fields = core_fields()) {
    maps_test::make_table(run.db, 1, "core", fields, rows, marked);
  }
};

TEST_F(TopSetTest, RanksThenTiesAndWritesTheGroupLine) {
  // Group 2001 of ten records: 2 by rank (50, the first 40), then the two
  // other 40s as ties. Group 2002 of four: threshold 0.8 truncated to 0.
  std::vector<Row> rows;
  // vperc 20 on 10 records gives a threshold of 2, so the 50 and the first 40 are taken by rank.
  // The last count taken is 40, so the two other 40s join as ties and four records end up marked.
  const double counts[] = {50, 40, 40, 40, 30, 20, 10, 10, 5, 0};
  for (int i = 0; i < 10; ++i) {
    rows.push_back(
        item(Value("2001"), i == 0 ? "Article" : "Review", counts[i]));
  }
  for (double tc : {9.0, 8.0, 7.0, 6.0})
    rows.push_back(item(Value("2002"), "Note", tc));
  // Records 1 and 4 start marked, and the expected marks show record 4 cleared because it is not
  // selected.
  make_core(rows, {false, true, false, false, true});  // old marks
  maps_test::make_cities(run.db, {});
  run.vperc = Value::integer(20);

  analysis::top_set(run);

  // The line gives dt from the group's first record in table order, the number taken by rank (2,
  // ties excluded) and the lowest count taken.
  EXPECT_EQ(read_file("py.txt"), kHeader + "\n2001,Article,2,40\n");
  // The last group processed took nothing.
  EXPECT_EQ(run.vtc.text(), " ");
  platform::WorkArea& core = run.db.area(1);
  EXPECT_EQ(core.filter(), nullptr);
  EXPECT_EQ(core.recno(), 1u);  // the highest count first
  EXPECT_EQ(run.db.area(3).alias(), "ucities");
  EXPECT_TRUE(run.db.area(4).eof());
  EXPECT_FALSE(run.out.alternate());
  EXPECT_TRUE(raised_nothing());

  // The marks of `core` stay in memory: the area tells them.
  const std::vector<bool> expected_marks = {true,  true,  true,  true,  false,
                                            false, false, false, false, false,
                                            false, false, false, false};
  EXPECT_EQ(maps_test::marks(core), expected_marks);
  run.db.close_all();
  // temp gets one row per group, including 2002, which took nothing, and dt is padded to its width
  // of 10.
  EXPECT_EQ(maps_test::column("temp", "py"),
            (std::vector<std::string>{"2001", "2002"}));
  EXPECT_EQ(maps_test::column("temp", "dt"),
            (std::vector<std::string>{"Article   ", "Note      "}));
}

TEST_F(TopSetTest, GroupsInKeyOrderWithTheLabelOfTheirFirstRecord) {
  // Keys that begin other keys form groups of their own; a blank key sorts
  // first and prints as an empty field.
  make_core({item(Value("ABC"), "third", 7), item(Value("AB"), "second", 3),
             item(Value("ABC"), "later", 99), item(Value(""), "", 4),
             item(Value("AB"), "other", 5)});
  run.vperc = Value::integer(100);
  analysis::top_set(run);
  // At 100 percent each group takes every record. The blank group takes one at 4, AB takes two
  // with minimum 3, and ABC takes two with minimum 7, labelled "third" from its first record.
  EXPECT_EQ(read_file("py.txt"), kHeader +
                                     "\n,,1,4"
                                     "\nAB,second,2,3"
                                     "\nABC,third,2,7\n");
  EXPECT_EQ(run.vtc.text(),
            "    7");  // the last record taken, leading blanks kept
}

TEST_F(TopSetTest, FieldTypesShapeTheTexts) {
  struct Case {
    const char* name;
    FieldSpec py;
    FieldSpec tc;
    Value key;
    const char* line;
  };
  // Two records at vperc 50 give a threshold of 1, so each line shows one key as its field formats
  // it and the count 40.
  const Case cases[] = {
      {"numeric key keeps its leading blanks",
       {"py", 'N', 6, 0},
       {"tc", 'N', 5, 0},
       Value::real(2001, 0),
       "  2001,A,1,40"},
      {"key with decimals",
       {"py", 'N', 7, 1},
       {"tc", 'N', 5, 0},
       Value::real(2001, 1),
       " 2001.0,A,1,40"},
      {"count with decimals",
       {"py", 'C', 4, 0},
       {"tc", 'N', 6, 1},
       Value("2001"),
       "2001,A,1,40.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_core({item(c.key, "A", 40), item(c.key, "B", 3)}, {},
              core_fields(c.py, c.tc));
    run.vperc = Value::integer(50);
    analysis::top_set(run);
    EXPECT_EQ(read_file("py.txt"), kHeader + "\n" + c.line + "\n");
    run.db.close_all();
  }
  EXPECT_TRUE(raised_nothing());
}

TEST_F(TopSetTest, ThresholdEdges) {
  struct Case {
    const char* name;
    int vperc;
    std::vector<double> counts;
    std::string py;
    std::vector<bool> marks;
    std::string vtc;
  };
  // Ten 7s at 10 percent give a threshold of 1, so the line says 1 while all ten are marked as
  // ties. vperc 250 on two records takes min(5, 2) = 2. Nineteen records at 10 percent give 190 /
  // 100 = 1 after truncation.
  const Case cases[] = {
      {"ties are not counted", 10, std::vector<double>(10, 7), "\n2001,A,1,7",
       std::vector<bool>(10, true), "    7"},
      {"vperc 100 takes the group",
       100,
       {3, 9, 1},
       "\n2001,A,3,1",
       {true, true, true},
       "    1"},
      {"vperc above 100", 250, {3, 9}, "\n2001,A,2,3", {true, true}, "    3"},
      {"vperc 0 takes nothing", 0, {3, 9}, "", {false, false}, " "},
      {"19 records at 10 take one",
       10,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       "\n2001,A,1,19",
       {false, false, false, false, false, false, false, false, false, false,
        false, false, false, false, false, false, false, false, true},
       "   19"},
  };
  // A group of 100 items of which 95 are uncited: the uncited items taken by
  // rank are the only ones taken; none joins as a tie.
  std::vector<double> mostly_uncited(100, 0);
  // Counts 9 down to 5 lead. At 10 percent the threshold is 10, so the five cited records and the
  // first five zeros in record order are taken, and a last count of 0 admits no ties.
  for (int i = 0; i < 5; ++i) mostly_uncited[i] = 9 - i;
  auto first = [](size_t n) {
    std::vector<bool> marks(100, false);
    std::fill_n(marks.begin(), n, true);
    return marks;
  };
  const Case uncited[] = {
      {"uncited items are no ties at 10", 10, mostly_uncited, "\n2001,A,10,0",
       first(10), "    0"},
      {"uncited items are no ties at 50", 50, mostly_uncited, "\n2001,A,50,0",
       first(50), "    0"},
      {"negative counts are no ties",
       50,
       {-1, -1, -1, -1},
       "\n2001,A,2,-1",
       {true, true, false, false},
       "   -1"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(uncited), std::end(uncited));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    std::vector<Row> rows;
    for (double tc : c.counts) rows.push_back(item(Value("2001"), "A", tc));
    make_core(rows);
    run.vperc = Value::integer(c.vperc);
    analysis::top_set(run);
    EXPECT_EQ(read_file("py.txt"), kHeader + c.py + "\n");
    EXPECT_EQ(run.vtc.text(), c.vtc);
    EXPECT_EQ(maps_test::marks(run.db.area(1)), c.marks);
    run.db.close_all();
  }
}

TEST_F(TopSetTest, EmptyCoreLeavesVtcUnassigned) {
  make_core({});
  analysis::top_set(run);
  EXPECT_EQ(read_file("py.txt"), kHeader + "\n");
  // With no records no group is processed, so vtc keeps no value at all, unlike the blank text
  // left when a group takes nothing.
  EXPECT_TRUE(run.vtc.is_nil());
  EXPECT_EQ(run.db.area(4).reccount(), 0u);
  EXPECT_TRUE(raised_nothing());
}

TEST_F(TopSetTest, BadFieldsReachTheErrorBoxAndMarkNothing) {
  struct Case {
    const char* name;
    std::vector<FieldSpec> fields;
    Row row;
    std::vector<testing_support::ExpectedError> errors;
  };
  // Each case lacks a usable tc or py field. The error reaches the error box, "py.txt" still gets
  // its header and closing break, and no record is marked.
  const Case cases[] = {
      {"text count",
       {{"py", 'C', 4, 0}, {"dt", 'C', 10, 0}, {"tc", 'C', 5, 0}},
       {Value("2001"), Value("A"), Value("5")},
       {{ErrorKind::kRuntime, 202, "only numerics can be negated"}}},
      {"no count",
       {{"py", 'C', 4, 0}, {"dt", 'C', 10, 0}},
       {Value("2001"), Value("A")},
       {{ErrorKind::kRuntime, 306, "field 'tc' not found"}}},
      {"no key",
       {{"dt", 'C', 10, 0}, {"tc", 'N', 5, 0}},
       {Value("A"), Value::integer(5)},
       {{ErrorKind::kRuntime, 306, "field 'py' not found"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maps_test::make_table(run.db, 1, "core", c.fields, {c.row, c.row, c.row});
    run.vperc = Value::integer(100);
    analysis::top_set(run);
    EXPECT_TRUE(raised(c.errors));
    EXPECT_EQ(read_file("py.txt"), kHeader + "\n");
    EXPECT_EQ(maps_test::marks(run.db.area(1)), std::vector<bool>(3, false));
    run.db.close_all();
  }
}

TEST_F(TopSetTest, MissingCoreStopsAtTheErrorBox) {
  analysis::top_set(run);
  EXPECT_TRUE(raised_first({ErrorKind::kRuntime, 322, "No database opened"}));
  EXPECT_TRUE(run.vtc.is_nil());
}

// The selection as the group report describes it, one group after the other
// over the whole table: the reference for many groups of random records.
struct Reference {
  // The group lines, each with its leading line break, in the layout top_set writes.
  std::string py;
  // One flag per record in table order, true for each selected record.
  std::vector<bool> marks;
};

Reference select_by_walking(const std::vector<std::string>& keys,
                            const std::vector<int>& counts, int vperc) {
  Reference ref;
  ref.marks.assign(keys.size(), false);
  // Ranks all records by count, highest first; stable_sort keeps table order among equal counts,
  // and that order decides which tied records fill the threshold.
  std::vector<size_t> ranking(keys.size());
  for (size_t i = 0; i < ranking.size(); ++i) ranking[i] = i;
  std::stable_sort(ranking.begin(), ranking.end(),
                   [&](size_t a, size_t b) { return counts[a] > counts[b]; });
  std::map<std::string, size_t> first_of;
  // Walking backwards leaves each key mapped to its lowest record index, and std::map then visits
  // keys in string order, which is the group order of "py.txt".
  for (size_t i = keys.size(); i-- > 0;) first_of[keys[i]] = i;
  for (const auto& [key, first] : first_of) {
    std::vector<size_t> group;
    for (size_t r : ranking) {
      if (keys[r] == key) group.push_back(r);
    }
    // Integer division truncates, so vperc 25 on a group of 7 gives 175 / 100 = 1, and a result
    // below 1 means the group takes nothing and gets no line.
    const size_t thresh =
        static_cast<size_t>(vperc * static_cast<int>(group.size()) / 100);
    if (thresh < 1) continue;
    // vperc above 100 can make the threshold larger than the group, so the number taken is capped
    // at the group size.
    const size_t taken = std::min(thresh, group.size());
    for (size_t i = 0; i < taken; ++i) ref.marks[group[i]] = true;
    const int last = counts[group[taken - 1]];
    for (size_t r : group) {
      // Records equal to the last count taken join as ties only when that count is above 0.
      if (counts[r] == last && last > 0) ref.marks[r] = true;
    }
    // The label is L plus the first record's index because every row's dt is built that way below.
    ref.py += "\n" + key + ",L" + std::to_string(first) + "," +
              std::to_string(taken) + "," + std::to_string(last);
  }
  return ref;
}

TEST_F(TopSetTest, ManyGroupsMatchTheGroupByGroupSelection) {
  // A fixed seed gives the same tables on every run.
  std::mt19937 random(7);
  for (int groups : {1, 7, 60}) {
    for (int vperc : {10, 25, 50, 95}) {
      SCOPED_TRACE(std::to_string(groups) + " groups, vperc " +
                   std::to_string(vperc));
      std::vector<std::string> keys;
      std::vector<int> counts;
      std::vector<Row> rows;
      for (int i = 0; i < 400; ++i) {
        // Keys K0 to K59 sort as strings, so K10 comes before K2 in both the reference and the
        // file.
        keys.push_back(
            "K" + std::to_string(random() % static_cast<unsigned>(groups)));
        counts.push_back(static_cast<int>(random() % 12));
        rows.push_back(
            item(Value(keys.back()), "L" + std::to_string(i), counts.back()));
      }
      make_core(rows);
      run.vperc = Value::integer(vperc);
      analysis::top_set(run);
      const Reference ref = select_by_walking(keys, counts, vperc);
      EXPECT_EQ(read_file("py.txt"), kHeader + ref.py + "\n");
      EXPECT_EQ(maps_test::marks(run.db.area(1)), ref.marks);
      run.db.close_all();
    }
  }
}

}  // namespace
