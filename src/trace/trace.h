// The program's leveled log: one process-wide stream that every subsystem writes its lines into.
// It is a null stream that discards everything unless a switch file turns it into a file stream
// next to the executable. Lines are written one statement at a time under the log lock:
//
//   Trace::log() << u"ERR\t[" << "Some_class::operation" << "]  " << message << u"\n";
//   Trace::flush_log();
//
// The helpers Trace::error / warning / info / debug write exactly that frame for the usual cases.
// The file is Latin-1 with CR LF line ends: characters above U+00FF become spaces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Trace {

struct Hex_value {
  std::uint64_t value;
  int byte_width;
};

struct Padded_text {
  std::u16string_view text;
  int width;
};

// Milliseconds since 1970-01-01 00:00 UTC.
std::uint64_t now_ms();

class Trace_stream {
 public:
  virtual Trace_stream& operator<<(const void* pointer) = 0;
  virtual Trace_stream& operator<<(Hex_value value) = 0;
  virtual Trace_stream& operator<<(unsigned long long value) = 0;
  virtual Trace_stream& operator<<(unsigned int value) = 0;
  virtual Trace_stream& operator<<(int value) = 0;
  virtual Trace_stream& operator<<(unsigned long value) = 0;
  virtual Trace_stream& operator<<(long long value) = 0;
  virtual Trace_stream& operator<<(long value) = 0;
  virtual Trace_stream& operator<<(Padded_text text) = 0;
  virtual Trace_stream& operator<<(std::u16string_view text) = 0;
  virtual Trace_stream& operator<<(std::string_view text) = 0;
  virtual Trace_stream& operator<<(const char16_t* text) = 0;
  virtual Trace_stream& operator<<(const char* text) = 0;
  virtual void begin_line() = 0;
  virtual bool accepts(int level) const = 0;
  virtual void set_level(int level) = 0;
  virtual int level() const = 0;
  virtual void flush() = 0;
  virtual ~Trace_stream() = default;

  Trace_stream& operator<<(const std::u16string& text) { return *this << std::u16string_view(text); }
  Trace_stream& operator<<(const std::string& text) { return *this << std::string_view(text); }
};

// Level 0: discards everything.
class Null_stream final : public Trace_stream {
 public:
  Trace_stream& operator<<(const void*) override { return *this; }
  Trace_stream& operator<<(Hex_value) override { return *this; }
  Trace_stream& operator<<(unsigned long long) override { return *this; }
  Trace_stream& operator<<(unsigned int) override { return *this; }
  Trace_stream& operator<<(int) override { return *this; }
  Trace_stream& operator<<(unsigned long) override { return *this; }
  Trace_stream& operator<<(long long) override { return *this; }
  Trace_stream& operator<<(long) override { return *this; }
  Trace_stream& operator<<(Padded_text) override { return *this; }
  Trace_stream& operator<<(std::u16string_view) override { return *this; }
  Trace_stream& operator<<(std::string_view) override { return *this; }
  Trace_stream& operator<<(const char16_t*) override { return *this; }
  Trace_stream& operator<<(const char*) override { return *this; }
  void begin_line() override {}
  bool accepts(int) const override { return false; }
  void set_level(int) override {}
  int level() const override { return 0; }
  void flush() override {}
};

// Writes into a file, truncated at creation, shared with other processes. When it is destroyed it
// writes the performance dump into the active stream, then closes its file.
class Trace_stream_impl final : public Trace_stream {
 public:
  explicit Trace_stream_impl(std::u16string path);
  Trace_stream_impl(const Trace_stream_impl&) = delete;
  Trace_stream_impl& operator=(const Trace_stream_impl&) = delete;
  ~Trace_stream_impl() override;

  Trace_stream& operator<<(const void* pointer) override;
  Trace_stream& operator<<(Hex_value value) override;
  Trace_stream& operator<<(unsigned long long value) override;
  Trace_stream& operator<<(unsigned int value) override;
  Trace_stream& operator<<(int value) override;
  Trace_stream& operator<<(unsigned long value) override;
  Trace_stream& operator<<(long long value) override;
  Trace_stream& operator<<(long value) override;
  Trace_stream& operator<<(Padded_text text) override;
  Trace_stream& operator<<(std::u16string_view text) override;
  Trace_stream& operator<<(std::string_view text) override;
  Trace_stream& operator<<(const char16_t* text) override;
  Trace_stream& operator<<(const char* text) override;
  void begin_line() override;
  bool accepts(int level) const override;
  void set_level(int level) override;
  int level() const override;
  void flush() override;

 private:
  struct File_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  bool good() const;
  void put(char16_t unit);
  void put_ascii(std::string_view text);

  int level_ = 4;
  std::u16string path_;
  std::unique_ptr<std::FILE, File_closer> file_;
};

// The active stream with the log lock held: one statement, one line.
class Locked_stream {
 public:
  Locked_stream(Trace_stream& stream, std::unique_lock<std::mutex> lock)
      : stream_(stream), lock_(std::move(lock)) {}
  template <typename T>
  Locked_stream& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }
  template <size_t N>
  Locked_stream& operator<<(const char16_t (&text)[N]) {
    stream_ << static_cast<const char16_t*>(text);
    return *this;
  }
  template <size_t N>
  Locked_stream& operator<<(const char (&text)[N]) {
    stream_ << static_cast<const char*>(text);
    return *this;
  }

 private:
  Trace_stream& stream_;
  std::unique_lock<std::mutex> lock_;
};

Locked_stream log();
int log_level();
void flush_log();
void enable_log();
std::u16string log_file_path();

// Line helpers with the fixed frames. ERR lines are always written and flushed; the others only
// when the level allows, so their pieces are not even formatted otherwise.
template <typename... Pieces>
void error(const char* function, const Pieces&... message) {
  {
    auto line = log();
    line << u"ERR\t[" << function << "]  ";
    (line << ... << message);
    line << u"\n";
  }
  flush_log();
}

template <typename... Pieces>
void warning(const char* function, const Pieces&... message) {
  if (log_level() < 2) return;
  auto line = log();
  line << u"WRN\t[" << function << "]  ";
  (line << ... << message);
  line << u"\n";
}

template <typename... Pieces>
void info(const char* function, const Pieces&... message) {
  if (log_level() < 3) return;
  auto line = log();
  line << u"INF\t[" << function << "]  ";
  (line << ... << message);
  line << u"\n";
}

// "DBG\t[function] name = value"
template <typename Value>
void debug(const char* function, const char* name, const Value& value) {
  if (log_level() < 4) return;
  log() << u"DBG\t[" << function << "] " << name << " = " << value << u"\n";
}

// "DBG\t[function]" with no message.
inline void debug(const char* function) {
  if (log_level() < 4) return;
  log() << u"DBG\t[" << function << "]" << u"\n";
}

}  // namespace Trace
