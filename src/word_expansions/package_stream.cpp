// The element-by-element package reader (see package_stream.h).
#include "word_expansions/package_stream.h"

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "trace/trace.h"

namespace Word_expansions {

namespace {

using nlohmann::json;

// A SAX handler that builds one element at a time. `open_` holds the containers of the element
// being built, innermost last; `member_` is where the next value of an object goes.
class Element_builder {
 public:
  explicit Element_builder(const std::function<void(json&&)>& on_element) : on_element_(on_element) {}

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(json::number_integer_t v) { return value(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
  bool string(json::string_t& v) { return value(std::move(v)); }
  bool binary(json::binary_t& v) { return value(std::move(v)); }

  bool start_object(std::size_t) {
    open_.push_back(place(json::object()));
    return true;
  }
  bool key(json::string_t& name) {
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }

  bool start_array(std::size_t) {
    if (at_top_level()) {
      top_array_ = true;  // its elements are the package's elements
      return true;
    }
    open_.push_back(place(json::array()));
    return true;
  }
  bool end_array() {
    if (open_.empty()) return true;  // the end of the top-level array
    return close();
  }

  // Every error of the parser is a body that is not JSON this program can read, a number beyond the
  // range of a double (the library's out_of_range) included.
  template <typename Error>
  bool parse_error(std::size_t position, const std::string&, const Error& error) {
    if constexpr (std::is_same_v<Error, json::parse_error>) throw error;
    throw json::parse_error::create(101, position, error.what(), nullptr);
  }

  bool empty() const { return !any_; }

 private:
  bool at_top_level() const { return open_.empty() && !top_array_ && !top_value_; }

  // Puts a new value where the builder stands: a new element, an array's next item or an
  // object's member. Returns where it now lives.
  json* place(json&& v) {
    if (open_.empty()) {
      top_value_ = !top_array_;
      element_ = std::move(v);
      return &element_;
    }
    json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    *member_ = std::move(v);
    return member_;
  }

  template <typename Value>
  bool value(Value&& v) {
    place(json(std::forward<Value>(v)));
    if (open_.empty()) hand_over();
    return true;
  }

  bool close() {
    open_.pop_back();
    if (open_.empty()) hand_over();
    return true;
  }

  // A finished element; a top-level null or empty object is the empty document.
  void hand_over() {
    if (!top_array_ && (element_.is_null() || (element_.is_object() && element_.empty()))) return;
    any_ = true;
    on_element_(std::move(element_));
    element_ = nullptr;
  }

  const std::function<void(json&&)>& on_element_;
  std::vector<json*> open_;
  json* member_ = nullptr;
  json element_;
  bool top_array_ = false;
  bool top_value_ = false;
  bool any_ = false;
};

// A SAX handler that only counts the elements of a top-level array, so that the entries' vector
// can be sized once instead of growing (a growing vector holds its old and new storage at once).
class Element_counter {
 public:
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(false); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  template <typename Error>
  bool parse_error(std::size_t, const std::string&, const Error&) {
    return false;
  }
  std::size_t count() const { return count_; }

 private:
  bool value() {
    count_ += depth_ == 1 && top_array_;
    return true;
  }
  bool open(bool array) {
    if (depth_ == 0) top_array_ = array;
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  std::size_t count_ = 0;
  bool top_array_ = false;
};

}  // namespace

bool for_each_package_element(const Util::Byte_vector& body, const std::function<void(json&&)>& on_element) {
  Element_builder builder(on_element);
  json::sax_parse(body.begin(), body.end(), &builder, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  return !builder.empty();
}

bool read_package_entries(const Util::Byte_vector& body, std::vector<Package_entry_t>& entries) {
  Element_counter counter;
  json::sax_parse(body.begin(), body.end(), &counter, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  entries.reserve(entries.size() + counter.count());
  return for_each_package_element(body, [&](json&& element) {
    try {
      entries.push_back(read_package_entry(element));
    } catch (const std::exception& error) {
      // One malformed entry refuses the whole package: nothing of it is written.
      Trace::error("read_package_entries", "entry ", entries.size() + 1,
                   " of the package is malformed, nothing written: ", error.what());
      throw Malformed_entry(entries.size() + 1, error.what());
    }
  });
}

}  // namespace Word_expansions
