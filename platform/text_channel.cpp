#include "platform/text_channel.h"

#include <string>

#include "platform/file_names.h"
#include "platform/low_file.h"
#include "platform/screen.h"

namespace platform {
namespace {

constexpr char kLineBreak = '\n';

}  // namespace

TextChannel::TextChannel(Screen* screen) : screen_(screen) {}

TextChannel::~TextChannel() { fclose(fd_); }

void TextChannel::set_console(bool on) { console_ = on; }

void TextChannel::set_alternate_file(std::string_view name) {
  fclose(fd_);
  fd_ = -1;
  if (name.empty()) {
    alternate_ = false;
    return;
  }
  const std::string full = with_extension(name, kTextExtension);
  // A file that cannot be created raises its error in the file layer.
  int fd = fcreate(full);
  if (fd < 0) return;
  fd_ = fd;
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
