// A small driver of the table-file layer for the interoperability tests:
// creates, fills, marks, packs and dumps tables so that independent DBF
// readers and writers can be set against it.
//
//   dbf_tool create <file> NAME:TYPE:WIDTH:DECIMALS ...
//   dbf_tool append <file> VALUE ...     one record; numbers as decimal text
//   dbf_tool mark <file> <recno>
//   dbf_tool pack <file>
//   dbf_tool dump <file>                 fields, then one line per record
//
// A dump line is the deletion byte, then every field separated by '|':
// a character field as stored, a numeric field read back and printed %.17g.
// Exit status: 0 done, 1 usage, 2 the table could not be opened or written.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/field_codec.h"
#include "platform/table_file.h"

namespace {

using platform::FieldSpec;
using platform::Status;
using platform::TableFile;

class PrintErrors : public platform::ErrorHandler {
 public:
  void handle(const platform::ErrorReport& report) override {
    std::fprintf(stderr, "error %d: %s\n", report.code,
                 report.description.c_str());
    failed = true;
  }
  bool failed = false;
};

std::unique_ptr<TableFile> open_or_report(const std::string& path) {
  std::unique_ptr<TableFile> table;
  Status s = TableFile::open(path, &table);
  if (!s.ok()) std::fprintf(stderr, "%s\n", s.message().c_str());
  return table;
}

int create(const std::string& path, int argc, char** argv) {
  std::vector<FieldSpec> fields;
  for (int i = 0; i < argc; ++i) {
    FieldSpec f;
    char name[64] = {};
    char type = 0;
    if (std::sscanf(argv[i], "%63[^:]:%c:%d:%d", name, &type, &f.width,
                    &f.decimals) != 4)
      return 1;
    f.name = name;
    f.type = type;
    fields.push_back(f);
  }
  std::unique_ptr<TableFile> table;
  Status s = TableFile::create(path, fields, &table);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 2;
  }
  table->close();
  return 0;
}

int append(const std::string& path, int argc, char** argv) {
  std::unique_ptr<TableFile> table = open_or_report(path);
  if (!table) return 2;
  if (argc != static_cast<int>(table->fields().size())) return 1;
  if (!table->append_blank()) return 2;
  char* record = table->record_for_update(table->record_count());
  for (int i = 0; i < argc; ++i) {
    const FieldSpec& f = table->fields()[i];
    std::string text;
    bool fits = f.type == 'N'
                    ? platform::format_numeric(std::strtod(argv[i], nullptr),
                                               f.width, f.decimals, &text)
                    : platform::format_character(argv[i], f.width, &text);
    if (!fits) std::fprintf(stderr, "field %s overflows\n", f.name.c_str());
    text.copy(record + table->field_offset(i), text.size());
  }
  table->count_record_write();
  table->close();
  return 0;
}

int dump(const std::string& path) {
  std::unique_ptr<TableFile> table = open_or_report(path);
  if (!table) return 2;
  for (const FieldSpec& f : table->fields()) {
    std::printf("%s %c %d %d\n", f.name.c_str(), f.type, f.width, f.decimals);
  }
  std::printf("records %u\n", table->record_count());
  for (uint32_t k = 1; k <= table->record_count(); ++k) {
    std::string line(1, table->record(k)[0]);
    for (size_t i = 0; i < table->fields().size(); ++i) {
      std::string_view text = table->field_text(k, static_cast<int>(i));
      line += '|';
      if (table->fields()[i].type == 'N') {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g",
                      platform::read_numeric(text));
        line += number;
      } else {
        line += text;
      }
    }
    std::printf("%s\n", line.c_str());
  }
  table->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  PrintErrors errors;
  platform::set_error_handler(&errors);
  const std::string command = argv[1];
  const std::string path = argv[2];
  int status = 1;
  if (command == "create") {
    status = create(path, argc - 3, argv + 3);
  } else if (command == "append") {
    status = append(path, argc - 3, argv + 3);
  } else if (command == "mark" && argc == 4) {
    std::unique_ptr<TableFile> table = open_or_report(path);
    if (!table) return 2;
    table->set_deletion(
        static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), '*');
    table->close();
    status = 0;
  } else if (command == "pack") {
    std::unique_ptr<TableFile> table = open_or_report(path);
    if (!table) return 2;
    status = table->pack().ok() ? 0 : 2;
    table->close();
  } else if (command == "dump") {
    status = dump(path);
  }
  platform::set_error_handler(nullptr);
  return errors.failed && status == 0 ? 2 : status;
}
