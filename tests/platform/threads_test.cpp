// Work on every core gives the results of work on one: the parts of a job
// are each done once, large indexes come out in the order of a plain stable
// sort whatever the thread count, seeks from any entry find what a plain
// seek finds, the copy of the marked records and the count of a run of keys
// give what the walks they replace give, and an index built from values an
// earlier build read along is the index built by reading them. Threads the
// system refuses leave their parts to the others, and an exception in a part
// reaches the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/index.h"
#include "platform/parallel.h"
#include "platform/work_area.h"
#include "support/scratch_dir.h"

namespace platform {
namespace {

// The counts cover one thread, an odd count that divides none of the part counts evenly, and more
// threads than some jobs have parts; every test that loops over them expects the same result for
// each.
constexpr unsigned kThreadCounts[] = {1, 3, 8};

// Restores the default thread count when a test ends.
struct ThreadCountGuard {
  // Resetting in the destructor means a failed ASSERT or an exception part way through a test
  // still leaves the default count for the tests after it.
  ~ThreadCountGuard() { set_thread_count(0); }
};

TEST(ThreadsTest, RunPartsCallsEveryPartOnce) {
  ThreadCountGuard guard;
  for (unsigned threads : kThreadCounts) {
    // Zero parts checks that run_parts returns without calling the function. Seven parts with
    // eight threads leaves some threads with nothing to do, and 1000 parts gives each thread many.
    for (size_t parts : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " +
                   std::to_string(parts) + " parts");
      set_thread_count(threads);
      // Atomic counters are needed because parts may run on different threads at once. A part
      // called twice shows as 2 and a skipped part as 0.
      std::vector<std::atomic<int>> calls(parts);
      run_parts(parts, [&](size_t part) { ++calls[part]; });
      for (size_t part = 0; part < parts; ++part)
        EXPECT_EQ(calls[part].load(), 1);
    }
  }
}

// Starters that refuse threads: every one, or every one after the first.
std::atomic<int> g_started{0};
bool refuse_every_thread(std::jthread&, const std::function<void()>&) {
  return false;
}
bool start_one_thread(std::jthread& thread, const std::function<void()>& work) {
  // The post-increment returns the old value, so only a call that finds g_started at 0 starts a
  // thread; every later call refuses.
  if (g_started++ > 0) return false;
  thread = std::jthread(work);
  return true;
}

struct StarterGuard {
  // Clearing the starter on scope exit keeps the refusing starters out of later tests, even when
  // an expectation stops this one early.
  ~StarterGuard() { set_thread_starter(nullptr); }
};

TEST(ThreadsTest, RefusedThreadsLeaveTheirPartsToThoseThatStarted) {
  ThreadCountGuard guard;
  StarterGuard starters;
  set_thread_count(8);
  // Elements spread over many buckets: a counting sort over several parts.
  constexpr size_t kElements = 5 * kElementsPerPart + 123;
  std::vector<uint32_t> source(kElements);
  std::mt19937 rng(5);
  for (uint32_t& v : source) v = static_cast<uint32_t>(rng());
  auto bucket = [](uint32_t v) { return v % 1000; };
  std::vector<uint32_t> expected(kElements);
  // This reference is computed before any starter is installed, so the refused runs below must
  // reproduce it exactly.
  bucket_pass(source.data(), expected.data(), kElements, 1000, bucket);
  for (ThreadStarter starter : {refuse_every_thread, start_one_thread}) {
    SCOPED_TRACE(starter == refuse_every_thread ? "no thread" : "one thread");
    set_thread_starter(starter);
    // Resetting the counter for each starter lets the first start in this pass succeed; counts
    // left over from an earlier run would otherwise refuse it.
    g_started = 0;
    std::vector<std::atomic<int>> calls(1000);
    run_parts(calls.size(), [&](size_t part) { ++calls[part]; });
    for (const std::atomic<int>& count : calls) EXPECT_EQ(count.load(), 1);
    std::vector<uint32_t> sorted(kElements);
    bucket_pass(source.data(), sorted.data(), kElements, 1000, bucket);
    EXPECT_EQ(sorted, expected);
  }
}

TEST(ThreadsTest, ExceptionInAPartReachesTheCallerAfterEveryThreadEnds) {
  ThreadCountGuard guard;
  for (unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    set_thread_count(threads);
    // The counter rises when a part begins and falls when it ends. The throwing part never falls
    // back, so a count of exactly 1 shows that no other part was still running when the exception
    // reached the caller.
    std::atomic<int> running{0};
    EXPECT_THROW(run_parts(1000,
                           [&](size_t part) {
                             ++running;
                             if (part == 17) throw std::bad_alloc();
                             --running;
                           }),
                 std::bad_alloc);
    // Every thread is done: only the part that threw never finished.
    EXPECT_EQ(running.load(), 1);
    // Exceptions of any type come back as they were thrown.
    EXPECT_THROW(run_parts(100,
                           [](size_t part) {
                             // EXPECT_THROW with int passes only if the int arrives unchanged. The
                             // throwing part is the last of 100.
                             if (part == 99) throw 7;
                           }),
                 int);
  }
}

TEST(ThreadsTest, LargeIndexesMatchAPlainStableSortOnAnyThreadCount) {
  ThreadCountGuard guard;
  // More keys than one part of a sort holds, so that the sorts split.
  constexpr size_t kKeys = 300000;
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    int length;  // 0 for numeric keys
    // The number of base values keys are drawn from: few distinct values give long runs of equal
    // keys, and there the stability of the order shows.
    int distinct;
    bool whole;  // numeric keys that are whole numbers
  };
  const Case cases[] = {
      {"short texts, few distinct", 4, 10, false},
      {"long texts sharing their beginnings", 20, 5000, false},
      {"whole numbers", 0, 100000, true},
      {"fractions of both signs", 0, 100000, false},
  };
  for (const Case& c : cases) {
    std::vector<char> text(kKeys * static_cast<size_t>(c.length));
    std::vector<double> numbers(kKeys);
    for (size_t k = 0; k < kKeys; ++k) {
      const auto v =
          static_cast<int>(rng() % static_cast<unsigned>(c.distinct));
      if (c.length > 0) {
        // Long keys share the 12 bytes of "SAME PREFIX ", so they differ only after it; resize
        // pads with blanks to the key length. Multiplying by 7919 scatters the base values, so key
        // order does not follow v.
        std::string key =
            "SAME PREFIX " + std::to_string(v * 7919 % c.distinct);
        key.resize(static_cast<size_t>(c.length), ' ');
        // Keys shorter than the prefix would all come out equal, so short cases use 2000 + v cut
        // to the length instead: with length 4 and v = 3 the key is "2003".
        if (c.length < 12)
          key =
              std::to_string(2000 + v).substr(0, static_cast<size_t>(c.length));
        std::memcpy(text.data() + k * static_cast<size_t>(c.length), key.data(),
                    key.size());
      } else {
        // Whole numbers are v itself. Otherwise v is shifted to centre on zero and divided by 7:
        // with 100000 distinct values and v = 3, (3 - 50000) / 7 is about -7142.43.
        numbers[k] = c.whole ? v : (v - c.distinct / 2) / 7.0;
      }
    }
    for (bool unique : {false, true}) {
      // Record numbers start at 1, hence a - 1. Numbers are compared after scaling by 100 and
      // rounding, so two values that agree to two decimals count as equal keys and keep their
      // record order.
      auto less = [&](uint32_t a, uint32_t b) {
        if (c.length == 0)
          return std::round(numbers[a - 1] * 100) <
                 std::round(numbers[b - 1] * 100);
        const auto len = static_cast<size_t>(c.length);
        return std::memcmp(&text[(a - 1) * len], &text[(b - 1) * len], len) < 0;
      };
      std::vector<uint32_t> expected(kKeys);
      std::iota(expected.begin(), expected.end(), 1u);
      // A stable sort of the record numbers 1..kKeys keeps equal keys in record order, the order
      // every thread count must reproduce.
      std::stable_sort(expected.begin(), expected.end(), less);
      // A record is kept only if it sorts strictly after the last one kept. For example, keys B,
      // A, A at records 1, 2, 3 sort to 2, 3, 1 and keep 2 and 1.
      if (unique) {
        std::vector<uint32_t> firsts;
        for (uint32_t recno : expected) {
          if (firsts.empty() || less(firsts.back(), recno))
            firsts.push_back(recno);
        }
        expected = firsts;
      }
      for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::string(c.name) + (unique ? ", unique, " : ", ") +
                     std::to_string(threads) + " threads");
        set_thread_count(threads);
        // The index is rebuilt for each thread count and compared with the same expected list.
        std::unique_ptr<Index> index =
            c.length > 0
                ? Index::character("k", "t", unique, c.length, kKeys, text)
                : Index::numeric("k", "t", unique, 2, numbers);
        EXPECT_EQ(index->records(), expected);
      }
    }
  }
}

TEST(ThreadsTest, SeeksFromAnyEntryFindWhatAPlainSeekFinds) {
  // Keys with runs of equal ones, and values between and beyond them.
  const std::vector<double> numbers = {3, 1, 4, 1, 5, 9, 2, 6, 5,
                                       3, 5, 8, 9, 7, 9, 3, 2, 3};
  std::vector<char> text;
  for (double v : numbers) {
    // Each key is "K", one digit and a blank, which makes three bytes, the width given to
    // Index::character below.
    const std::string key = "K" + std::to_string(static_cast<int>(v)) + " ";
    text.insert(text.end(), key.begin(), key.end());
  }
  const auto n = static_cast<uint32_t>(numbers.size());
  for (bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique" : "not unique");
    std::unique_ptr<Index> by_number =
        Index::numeric("n", "t", unique, 0, numbers);
    std::unique_ptr<Index> by_text =
        Index::character("c", "t", unique, 3, n, text);
    // The start points are kNone, one well past the last record, and every record number from 0 to
    // n, so every in-range start and two out-of-range ones are tried.
    std::vector<uint32_t> nears = {Index::kNone, n + 5};
    for (uint32_t near = 0; near <= n; ++near) nears.push_back(near);
    // Halves from -1 to 11 fall below, on, between and above the keys 1 to 9. The text key
    // truncates the value, so -0.5 and 0.5 both give "K0", and it has no trailing blank.
    for (double value = -1; value <= 11; value += 0.5) {
      const std::string key = "K" + std::to_string(static_cast<int>(value));
      for (uint32_t near : nears) {
        SCOPED_TRACE("value " + std::to_string(value) + " from " +
                     std::to_string(near));
        // The seek without a start point is the reference: a start point may change only where the
        // search begins, not what it finds.
        EXPECT_EQ(by_number->seek_number(value, near),
                  by_number->seek_number(value));
        EXPECT_EQ(by_text->seek_text(key, near), by_text->seek_text(key));
      }
    }
  }
}

std::string file_bytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  // If the file cannot be opened, the stream iterator starts at its end and the result is an empty
  // string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ThreadsTest, CopyOfTheMarkedRecordsIsTheCopyOfTheWalk) {
  ThreadCountGuard guard;
  testing_support::ScratchDir dir;
  // Each record takes 45 bytes (a mark byte plus 8, 6 and 30), and records whose number is
  // divisible by 3 or by 7 are marked, so the copy comes to well over the 100000 bytes asserted
  // below.
  constexpr int kRecords = 40000;
  {
    Database db;
    WorkArea& a = db.select(1);
    a.create("source", {{"n", 'N', 8, 0}, {"d", 'N', 6, 2}, {"c", 'C', 30, 0}});
    for (int k = 1; k <= kRecords; ++k) {
      a.append_blank();
      // Multiplying by 7919 modulo kRecords scatters the n values, so index order differs from
      // record order.
      a.put("n", Value::integer((k * 7919) % kRecords));
      a.put("d", Value::real(k / 8.0, 2));
      a.put("c", Value("record " + std::to_string(k)));
      if (k % 3 == 0 || k % 7 == 0) a.mark();
    }
  }
  // A numeric text that a copy stores anew, late in the table: the records
  // before it are copied on every core, the rest one by one.
  {
    std::fstream file("source.dbf",
                      std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes = file_bytes("source.dbf");
    // Bytes 8 and 9 of a dBASE header hold its length, low byte first.
    const size_t header = static_cast<unsigned char>(bytes[8]) |
                          static_cast<unsigned char>(bytes[9]) << 8;
    // The offset skips the header, the first record's mark byte, and 39980 whole records of 45
    // bytes, which lands on the n field of record 39981.
    file.seekp(static_cast<std::streamoff>(header + 1 + (kRecords - 20) * 45L));
    file.write("00000042", 8);
  }
  // Each copy opens its own Database and builds a fresh index on n. copy_to with a deleted()
  // condition is the reference walk, and copy_marked_to is the path under test.
  auto copy = [](const char* name, bool marked_only) {
    Database db;
    WorkArea& a = db.select(1);
    a.use("source");
    a.index_on("n", IndexKey{"n", {"n"}, false});
    if (marked_only) {
      a.copy_marked_to(name);
    } else {
      const Condition marked{[&a] { return a.deleted(); }, "deleted()"};
      a.copy_to(name, &marked);
    }
    EXPECT_TRUE(a.eof());
  };
  copy("walked", false);
  const std::string walked = file_bytes("walked.dbf");
  // This guards against two empty results comparing equal, since file_bytes gives an empty string
  // for a file that was never written.
  ASSERT_GT(walked.size(), 100000u);
  for (unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    set_thread_count(threads);
    copy("marked", true);
    EXPECT_EQ(file_bytes("marked.dbf"), walked);
  }
}

TEST(ThreadsTest, CountOfARunOfKeysIsTheCountOfTheWalk) {
  testing_support::ScratchDir dir;
  Database db;
  WorkArea& a = db.select(1);
  a.create("t", {{"country", 'C', 12, 0}});
  // The names include one that begins another ("OSLO, NO" and "OSLO, NORWAY"), an empty one, and
  // "BERN  X", whose inner blanks survive the trimming below.
  const char* names[] = {"OSLO, NO", "OSLO, NORWAY", "BERN",   "OSLO, NO",
                         "",         "BERN",         "BERN  X"};
  for (const char* name : names) {
    a.append_blank();
    a.put("country", Value(name));
  }
  a.index_on("country", IndexKey{"country", {"country"}, false});
  // "OSLO" begins stored keys without equalling any of them, and "NOWHERE" matches none.
  for (const char* name : {"OSLO, NO", "BERN", "OSLO", "NOWHERE", "BERN  X"}) {
    SCOPED_TRACE(name);
    int64_t walked = 0;
    uint32_t walked_to = 0;
    if (a.seek(Value(name))) {
      // Trailing blanks are trimmed from the raw field before a whole comparison, so an "OSLO,
      // NORWAY" entry ends a run of "OSLO, NO".
      auto same = [&] {
        std::string_view text = a.raw(0);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return text == name;
      };
      // The walk counts entries until the key changes or the file ends; count_key_run must give
      // the same count and leave the record pointer at the same place.
      while (same() && !a.eof()) {
        ++walked;
        a.skip();
      }
      walked_to = a.recno();
    }
    int64_t counted = 0;
    uint32_t counted_to = 0;
    if (a.seek(Value(name))) {
      counted = a.count_key_run(name);
      counted_to = a.recno();
    }
    EXPECT_EQ(counted, walked);
    EXPECT_EQ(counted_to, walked_to);
  }
}

TEST(ThreadsTest, IndexFromValuesReadAlongIsTheIndexReadAnew) {
  testing_support::ScratchDir dir;
  Database db;
  WorkArea& a = db.select(1);
  a.create("t", {{"py", 'C', 4, 0}, {"tc", 'N', 6, 1}});
  const char* counts[] = {"  12.5", "   -0",  "  -0.0", "     3",
                          "      ", "999999", "  12.5", "1.25e2"};
  for (int k = 0; k < 200; ++k) {
    a.append_blank();
    a.put("py", Value(std::to_string(2000 + k % 7)));
  }
  a.close();
  {
    // Texts as another program may have left them.
    std::fstream file("t.dbf", std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes = file_bytes("t.dbf");
    const size_t header = static_cast<unsigned char>(bytes[8]) |
                          static_cast<unsigned char>(bytes[9]) << 8;
    for (int k = 0; k < 200; ++k) {
      file.seekp(static_cast<std::streamoff>(header +
                                             static_cast<size_t>(k) * 11 + 5));
      file.write(counts[k % std::size(counts)], 6);
    }
  }
  a.use("t");
  KeysRead py;
  // While building the py index, the other named fields are read along: tc is numeric, py is
  // character, and nosuch does not exist. One vector comes back per name.
  py.also = {"tc", "py", "nosuch"};
  a.index_on("py", IndexKey{"py", {"py"}, false}, &py);
  ASSERT_EQ(py.also_numbers.size(), 3u);
  EXPECT_TRUE(py.also_numbers[1].empty());  // not numeric
  EXPECT_TRUE(py.also_numbers[2].empty());  // not there
  KeysRead known;
  // This build is handed the tc values read earlier. The "read" index below reads them itself, and
  // both the files and the entries must match.
  a.index_on("known", IndexKey{" -tc", {"tc"}, true}, &known,
             &py.also_numbers[0]);
  KeysRead read;
  a.index_on("read", IndexKey{" -tc", {"tc"}, true}, &read);
  EXPECT_EQ(file_bytes("known.idx"), file_bytes("read.idx"));
  EXPECT_EQ(known.entries, read.entries);
  ASSERT_EQ(known.numbers.size(), read.numbers.size());
  for (size_t i = 0; i < read.numbers.size(); ++i) {
    // signbit is checked on its own because -0.0 == 0.0 holds, so the "-0" texts could otherwise
    // lose or gain their sign unnoticed.
    EXPECT_EQ(std::signbit(known.numbers[i]), std::signbit(read.numbers[i]));
    EXPECT_EQ(known.numbers[i], read.numbers[i]);
  }
}

}  // namespace
}  // namespace platform
