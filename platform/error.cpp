#include "platform/error.h"

#include <utility>

#include "platform/error_codes.h"

namespace platform {
namespace {

constexpr int kMaxNestedErrors = 5;

ErrorHandler* g_handler = nullptr;
ErrorReport g_last;
std::string g_procedure = "CARTAVEL";
std::string g_place;
int g_depth = 0;
IgnoredErrors g_ignored;

}  // namespace

void set_error_handler(ErrorHandler* handler) { g_handler = handler; }

ErrorHandler* current_error_handler() { return g_handler; }

const ErrorReport& last_error() { return g_last; }

void raise_error(ErrorKind kind, int code, std::string description) {
  ErrorReport report;
  report.kind = kind;
  report.code = code;
  report.description = std::move(description);
  report.procedure = g_procedure;
  report.place = g_place;
  g_last = report;
  if (g_depth >= kMaxNestedErrors) throw RunAborted{3};
  if (g_handler == nullptr) return;
  struct Depth {
    Depth() { ++g_depth; }
    ~Depth() { --g_depth; }
  } depth;
  g_handler->handle(report);
  if (g_ignored.count == 0) g_ignored.first = std::move(report);
  ++g_ignored.count;
}

IgnoredErrors take_ignored_errors() { return std::exchange(g_ignored, {}); }

ScopedPlace::ScopedPlace(std::string_view procedure, std::string_view place)
    : saved_procedure_(g_procedure), saved_place_(g_place) {
  g_procedure = procedure;
  g_place = place;
}

ScopedPlace::~ScopedPlace() {
  g_procedure = std::move(saved_procedure_);
  g_place = std::move(saved_place_);
}

ErrorLog::ErrorLog() : previous_(g_handler) { g_handler = this; }

ErrorLog::~ErrorLog() { g_handler = previous_; }

void raise_write_error(std::string_view file) {
  std::string description(kWriteErrorText);
  if (!file.empty()) description += ";file '" + std::string(file) + "'";
  raise_error(ErrorKind::kIO, kWriteErrorCode, std::move(description));
}

void raise_memory_error() {
  raise_error(ErrorKind::kRuntime, kMemoryErrorCode,
              std::string(kMemoryErrorText));
  // The run cannot go on without the memory: its end, whichever choice the
  // box was given. With no handler (the files closed after an abort, where
  // errors are passed over) the caller goes on with its fallback.
  if (g_handler != nullptr) throw RunAborted{2};
}

}  // namespace platform
