// The link maker: builds "wrenquill://" links from files and arguments and checks each payload with
// the readers the handler itself uses, so that a link it makes is one the handler accepts, and a
// link the handler would refuse is refused here for the same reason. It writes nothing and asks
// nothing; it only tells what the link carries.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "url_handler/commands.h"
#include "util/payload_refusal.h"

namespace Link_maker {

struct Made_link {
  std::string link;                   // "wrenquill://…", ASCII; empty when refused
  std::vector<std::string> notes;     // what the link carries and what it does
  std::vector<std::string> warnings;  // what it may not do as its writer expects
  std::string refusal;                // the reason the handler would give instead of applying it
  std::string detail;                 // where in the input the refusal comes from, when known
  bool refused() const { return !refusal.empty(); }
};

// Input the maker cannot turn into a link at all: unknown words, missing arguments, a file that
// cannot be read, text a link cannot carry unchanged.
class Cannot_make : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole file; throws Cannot_make naming the file when it cannot.
using File_reader = std::function<std::string(const std::u16string& path)>;
std::string read_whole_file(const std::u16string& path);

// The link of a command and its arguments, for example {"we", "team.csv"} or
// {"debug", "trace", "activate"}. Throws Cannot_make.
Made_link make_link(std::span<const std::u16string> words, const File_reader& read_file = read_whole_file);

// "wrenquill://", the row's command word and, when it has one, its sub-word, each followed by "/":
// what the row's links start with.
std::string link_prefix(const Url_handler::Link_command& row);

// The JSON package a file gives: a table (.csv, .tsv, .txt) turned into entries, or a JSON file
// (compacted when it parses, else as it is, so that the handler's reader names the fault). A table
// gives each entry's line in entry_lines; its warnings, and where a JSON file fails to parse, go
// into made. Throws Cannot_make for a file that cannot be read.
std::string package_document(const std::u16string& path, const File_reader& read_file,
                             std::vector<size_t>& entry_lines, Made_link& made);
// "entry N is line L of FILE" for a refusal that names an entry of a table; empty otherwise (also
// for no refusal).
std::string entry_source(const Util::Payload_refusal* refusal, const std::vector<size_t>& entry_lines,
                         const std::u16string& path);

// The links a browser or an older Windows component may cut (Internet Explorer's limit), and the
// most a link can have and still reach the program (Windows' command-line limit less room for the
// program's path).
inline constexpr size_t cut_by_some_components = 2083;
inline constexpr size_t beyond_the_command_line = 32000;

}  // namespace Link_maker
