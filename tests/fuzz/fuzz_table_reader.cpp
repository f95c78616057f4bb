// Opens arbitrary bytes as a table file and works it the way a run does:
// reads every field of every record, marks and clears, appends, packs and
// closes. A table that opens must survive all of that, and what is left on
// disk must open again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/field_codec.h"
#include "platform/table_file.h"

namespace {

std::string scratch_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/fuzz_table_reader." + std::to_string(getpid()) +
           ".dbf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_path();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::unique_ptr<platform::TableFile> table;
  if (!platform::TableFile::open(path, &table).ok()) {
    std::remove(path.c_str());
    return 0;
  }
  double sink = 0;
  const int fields = static_cast<int>(table->fields().size());
  for (uint32_t k = 1; k <= table->record_count(); ++k) {
    for (int i = 0; i < fields; ++i) {
      std::string_view text = table->field_text(k, i);
      if (table->fields()[i].type == 'N') sink += platform::read_numeric(text);
      else sink += static_cast<double>(text.size());
    }
    if (k % 3 == 0) table->set_deletion(k, '*');
  }
  if (table->append_blank()) {
    char* record = table->record_for_update(table->record_count());
    if (fields > 0) record[table->field_offset(fields - 1)] = '7';
    table->count_record_write();
  }
  table->flush_header();
  (void)table->pack();
  table->close();
  table.reset();

  // What the layer leaves behind must open again, whole.
  if (!platform::TableFile::open(path, &table).ok()) std::abort();
  table->close();
  std::remove(path.c_str());
  return sink == 12345.678 ? 1 : 0;
}
