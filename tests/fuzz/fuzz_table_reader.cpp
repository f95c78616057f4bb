// Opens arbitrary bytes as a table file and works it the way a run does:
// reads every field of every record, marks and clears, appends, packs and
// closes. A table that opens must survive all of that, and what is left in
// the file must open again. The file is held in memory.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/field_codec.h"
#include "platform/table_file.h"
#include "support/memory_file_system.h"

namespace {

constexpr const char* kPath = "fuzz.dbf";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::MemoryFileSystem files;
  files.clear();
  files.put(kPath, std::string(reinterpret_cast<const char*>(data), size));

  std::unique_ptr<platform::TableFile> table;
  if (!platform::TableFile::open(kPath, &table).ok()) return 0;
  double sink = 0;
  const int fields = static_cast<int>(table->fields().size());
  for (uint32_t k = 1; k <= table->record_count(); ++k) {
    for (int i = 0; i < fields; ++i) {
      std::string_view text = table->field_text(k, i);
      if (table->fields()[i].type == 'N')
        sink += platform::read_numeric(text);
      else
        sink += static_cast<double>(text.size());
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
  if (!platform::TableFile::open(kPath, &table).ok()) std::abort();
  table->close();
  return sink == 12345.678 ? 1 : 0;
}
