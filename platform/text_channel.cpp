#include "platform/text_channel.h"

#include <string>

#include "platform/low_file.h"
#include "platform/screen.h"

namespace platform {
namespace {

constexpr char kLineBreak = '\n';

// The name with ".txt" added when its last component has no extension.
std::string with_text_extension(std::string_view name) {
  size_t slash = name.find_last_of('/');
  std::string_view base =
      slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string full(name);
  if (base.find('.') == std::string_view::npos) full += ".txt";
  return full;
}

}  // namespace

TextChannel::TextChannel(Screen* screen) : screen_(screen) {}

TextChannel::~TextChannel() { fclose(fd_); }

void TextChannel::set_console(bool on) { console_ = on; }

void TextChannel::set_alternate_file(std::string_view name) {
  fclose(fd_);
  fd_ = -1;
  name_.clear();
  if (name.empty()) {
    alternate_ = false;
    return;
  }
  std::string full = with_text_extension(name);
  // A file that cannot be created raises its error in the file layer.
  int fd = fcreate(full);
  if (fd < 0) return;
  fd_ = fd;
  name_ = std::move(full);
}

void TextChannel::set_alternate(bool on) {
  // Every line has reached the file when it was written, so switching off
  // has nothing left to flush.
  if (fd_ < 0) return;
  alternate_ = on;
}

void TextChannel::line(std::string_view text) {
  if (console_ && screen_ != nullptr) screen_->show_line(text);
  if (!alternate_ || fd_ < 0) return;
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.push_back(kLineBreak);
  bytes.append(text);
  fwrite(fd_, bytes, static_cast<long>(bytes.size()));
}

}  // namespace platform
