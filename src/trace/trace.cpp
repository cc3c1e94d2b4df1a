// The log's streams, the process-wide active stream with its lock, and the two switch files.
#include "trace/trace.h"

#include <filesystem>

#include "platform/platform.h"
#include "product/version.h"
#include "trace/log_file.h"
#include "trace/perf.h"
#include "util/app_files.h"

namespace Trace {

// Holds the process's one active log stream and formats what is written to it. The first call of
// state() picks that stream: a file if the switch file exists, else one that discards everything.
// log() takes the lock, stamps the line and returns a Locked_stream that keeps the lock until it
// is destroyed, and enable_log can later swap in a new file stream. In a file stream all output
// passes through put(), which settles line ends and characters outside Latin-1.
std::uint64_t now_ms() { return Platform::system_time_100ns() / 10000; }

namespace {

// The first line of every log file: which version and build of the program wrote it.
void write_version_line(Trace_stream& stream) {
  // Writes to the given stream directly: this also runs while Log_state is being constructed, when
  // log() would enter the unfinished initialisation of state() again.
  stream.begin_line();
  stream << "LOG\t" << WQ_PRODUCT_NAME " " WQ_PRODUCT_VERSION " (" WQ_BUILD_KIND ")" << u"\n";
}

struct Log_state {
  std::mutex lock;
  std::shared_ptr<Trace_stream> active;
  // Stays valid while the active stream is being destroyed at exit, so that a closing file
  // stream can write its performance dump into itself.
  Trace_stream* active_raw = nullptr;

  Log_state() {
    active = choose_default_stream();
    active_raw = active.get();
  }
  ~Log_state() {
    auto last = std::move(active);
    last.reset();
    active_raw = nullptr;
  }

  static std::shared_ptr<Trace_stream> choose_default_stream() {
    // Looked at only once, when the state is first used; a switch file created later changes
    // nothing in a running process.
    if (trace_switch_present()) {
      auto stream = std::make_shared<Trace_stream_impl>(log_file_path());
      stream->set_level(4);
      write_version_line(*stream);
      return stream;
    }
    return std::make_shared<Null_stream>();
  }

  // A failing existence test counts as absent: the log stays off rather than ending the program.
  static bool trace_switch_present() {
    // The error_code overload reports file system errors without throwing, but building the path
    // can still throw.
    try {
      std::error_code error;
      return std::filesystem::exists(std::filesystem::path(Util::application_file(Util::App_files::trace_token)),
                                     error);
    } catch (const std::exception&) {
      return false;
    }
  }
};

Log_state& state() {
  // Built on first use, so static constructors in other files can already log.
  static Log_state instance;
  return instance;
}

constexpr char hex_lower[] = "0123456789abcdef";
constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace

// The mutex is not recursive: a second log() or flush_log() on the same thread while a
// Locked_stream is alive would deadlock. That is why Trace::error closes its inner block before it
// flushes.
Locked_stream log() {
  auto& s = state();
  std::unique_lock<std::mutex> lock(s.lock);
  s.active_raw->begin_line();
  return Locked_stream(*s.active_raw, std::move(lock));
}

int log_level() { return state().active_raw->level(); }

void flush_log() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.lock);
  s.active_raw->flush();
}

std::u16string log_file_path() {
  std::u16string module = Platform::code_module_file_name();
  // A bare relative name, so the log then lands in the current directory.
  if (module.empty()) return u"wq_trace.log";
  return Util::replace_extension(module, u".log");
}

void enable_log() {
  auto& s = state();
  // On a file stream this also flushes, so its buffered lines go out before the new stream
  // truncates the file at the same path.
  s.active_raw->set_level(4);
  std::shared_ptr<Trace_stream> next = std::make_shared<Trace_stream_impl>(log_file_path());
  write_version_line(*next);
  std::shared_ptr<Trace_stream> previous = std::move(s.active);
  s.active = std::move(next);
  s.active_raw = s.active.get();
  previous.reset();  // a replaced file stream writes its performance dump into the new one
  log() << "LOG\t"
        << "set log level to " << 4 << u"\n";
}

// ---------------------------------------------------------------------------------------------

Trace_stream_impl::Trace_stream_impl(std::u16string path) : path_(std::move(path)) {
  file_.reset(open_shared_for_writing(path_));
}

Trace_stream_impl::~Trace_stream_impl() {
  Trace_stream* target = state().active_raw;
  // The members are destroyed after this body, so the file is still open when the stream dumps
  // into itself.
  dump_perf_log(target ? *target : *this);
}

// False when the file could not be opened, and from the first write error on, since ferror stays
// set. put() and put_ascii() do not test this themselves, so their callers must do so first.
bool Trace_stream_impl::good() const { return file_ && !std::ferror(file_.get()); }

void Trace_stream_impl::put(char16_t unit) {
  if (unit == u'\n') {
    std::fputs("\r\n", file_.get());
  } else {
    std::fputc(unit <= 0xFF ? static_cast<int>(unit) : ' ', file_.get());
  }
}

void Trace_stream_impl::put_ascii(std::string_view text) {
  for (char c : text) put(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

Trace_stream& Trace_stream_impl::operator<<(const void* pointer) {
  if (!good()) return *this;
  auto value = reinterpret_cast<std::uintptr_t>(pointer);
  std::string text = "0x";
  // Starts at the highest hex digit and keeps leading zeros: a 64-bit 0x1A2B is written as
  // 0x0000000000001A2B.
  for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4) {
    text.push_back(hex_upper[(value >> shift) & 0xF]);
  }
  put_ascii(text);
  return *this;
}

Trace_stream& Trace_stream_impl::operator<<(Hex_value value) {
  if (!good()) return *this;
  std::string digits;
  std::uint64_t rest = value.value;
  // Runs at least once, so zero still gives one digit.
  do {
    digits.insert(digits.begin(), hex_lower[rest & 0xF]);
    rest >>= 4;
  } while (rest != 0);
  int width = value.byte_width * 2;
  // Pads to two digits per byte and never cuts: 0x1f with a byte width of 4 becomes 0x0000001f,
  // while a larger value keeps all its digits.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  put_ascii("0x");
  put_ascii(digits);
  return *this;
}

Trace_stream& Trace_stream_impl::operator<<(unsigned long long value) {
  if (good()) put_ascii(std::to_string(value));
  return *this;
}
Trace_stream& Trace_stream_impl::operator<<(unsigned int value) {
  if (good()) put_ascii(std::to_string(value));
  return *this;
}
Trace_stream& Trace_stream_impl::operator<<(int value) {
  if (good()) put_ascii(std::to_string(value));
  return *this;
}
Trace_stream& Trace_stream_impl::operator<<(unsigned long value) {
  if (good()) put_ascii(std::to_string(value));
  return *this;
}
Trace_stream& Trace_stream_impl::operator<<(long long value) {
  if (good()) put_ascii(std::to_string(value));
  return *this;
}
Trace_stream& Trace_stream_impl::operator<<(long value) {
  if (good()) put_ascii(std::to_string(value));
  return *this;
}

Trace_stream& Trace_stream_impl::operator<<(Padded_text text) {
  if (!good()) return *this;
  for (char16_t unit : text.text) put(unit);
  // Text longer than the width is written whole, without padding.
  for (int i = static_cast<int>(text.text.size()); i < text.width; ++i) put(u' ');
  return *this;
}

Trace_stream& Trace_stream_impl::operator<<(std::u16string_view text) {
  if (good()) {
    for (char16_t unit : text) put(unit);
  }
  return *this;
}

// Narrow text is widened byte by byte as signed values: bytes above 0x7F land above U+00FF.
Trace_stream& Trace_stream_impl::operator<<(std::string_view text) {
  if (good()) {
    // Byte 0xE9, for example, is -23 as a signed value and widens to 0xFFE9, which put() writes as
    // a space. put_ascii() would keep it as 0xE9.
    for (char c : text) put(static_cast<char16_t>(static_cast<signed char>(c)));
  }
  return *this;
}

Trace_stream& Trace_stream_impl::operator<<(const char16_t* text) {
  if (text) *this << std::u16string_view(text);
  return *this;
}

Trace_stream& Trace_stream_impl::operator<<(const char* text) {
  if (text) *this << std::string_view(text);
  return *this;
}

void Trace_stream_impl::begin_line() {
  if (!good()) return;
  std::string stamp = std::to_string(now_ms());
  // Only a clock value below eight digits is padded: 1234 becomes 00001234.
  if (stamp.size() < 8) stamp.insert(0, 8 - stamp.size(), '0');
  put_ascii(stamp);
  put(u'\t');
}

bool Trace_stream_impl::accepts(int level) const { return level != 0 && level >= level_; }

void Trace_stream_impl::set_level(int level) {
  flush();
  level_ = level;
}

int Trace_stream_impl::level() const { return level_; }

void Trace_stream_impl::flush() {
  if (file_) std::fflush(file_.get());
}

}  // namespace Trace
