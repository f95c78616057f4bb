/*
 * Name helpers that look only at the last '/'-separated component.
 */
#include "platform/file_names.h"

namespace platform {

bool has_extension(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  // The dot in "a.b/c" lies before the slash, so it does not count.
  return dot != std::string_view::npos &&
         (slash == std::string_view::npos || dot > slash);
}

std::string with_extension(std::string_view name, std::string_view extension) {
  std::string path(name);
  if (!has_extension(name)) path += extension;
  return path;
}

std::string base_name(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last dot is cut: "a.tar.gz" gives "a.tar", and "x." gives "x".
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace platform
