// Translations of the user-visible texts. Callers pass the English text and get the translation
// from the language database next to the executable (its path with ".lng"), or the English text
// itself when there is none. The language is chosen once at start-up from the user's locale. The
// language file is only ever read: a missing or damaged one gives the English texts and stays as it
// is (nothing is created in its place).
#pragma once

#include <list>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/outcome.h"

namespace Text_provider {

class Textprovider {
 public:
  virtual ~Textprovider();
  virtual std::u16string get_language();
  virtual void set_language(Platform::Instance instance, std::u16string code);
  virtual void set_language(Platform::Instance instance, const char16_t* code, size_t length);
  virtual void get_language_list(std::list<std::u16string>& list);
  // A pointer into the translations (valid until the next set_language), or the text given.
  virtual const char16_t* get_string(const char16_t* text);
  virtual void get_language_name(const std::u16string& name, std::u16string& out);

  // set_language after the database path is known: loads the language that code resolves to.
  void load_language(std::u16string database_path, std::u16string code);

 private:
  std::u16string database_path_;
  std::u16string language_;
  std::map<std::u16string, std::u16string> translations_;
};

extern Textprovider text_provider;

// The translation of a user text (text provider), with its "{name}" placeholders filled in.
std::u16string translate(const Util::User_text& text);

}  // namespace Text_provider
