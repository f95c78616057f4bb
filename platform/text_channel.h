// The text-output channel: line output that begins every line with a line
// feed (never CR LF), sent to the screen while the console switch is on and
// to the alternate file while the alternate switch is on and a file is open.
// The file is flushed after every write.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Screen;

class TextChannel {
 public:
  explicit TextChannel(Screen* screen);  // screen may be nullptr
  ~TextChannel();                        // closes the alternate file
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  void set_console(bool on);
  bool console() const { return console_; }
  // Closes the open alternate file, then creates `name` (".txt" added to a
  // bare name) anew, replacing what stood there. The alternate switch keeps
  // its value. An empty name only closes (and switches the alternate output
  // off). A file that cannot be created raises I/O error 101 "file '<name>'"
  // and leaves none open.
  void set_alternate_file(std::string_view name);
  // No effect while no file is open; switching off flushes the file.
  void set_alternate(bool on);
  bool alternate() const { return alternate_; }

  // A line feed, then the text.
  void line(std::string_view text);
  // A line feed alone.
  void empty_line() { line(""); }

 private:
  Screen* screen_;
  bool console_ = true;
  bool alternate_ = false;
  int fd_ = -1;
};

}  // namespace platform
