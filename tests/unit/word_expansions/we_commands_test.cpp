// The package names we_import accepts: only names that stay a file below the server's base URL.
#include <gtest/gtest.h>

#include "word_expansions/we_commands.h"

namespace Word_expansions {

namespace {

TEST(PackageName, OnlyPlainSegmentsAreAccepted) {
  const std::u16string_view accepted[] = {
      u"german", u"de/office", u"a-b_c.d~e", u"v1.2/Package_9", u"x", u"...", u".hidden", u"a..b",
  };
  const std::u16string_view rejected[] = {
      u"", u"/", u"a/", u"/a", u"a//b", u".", u"..", u"../etc", u"a/../b", u"a/./b", u"a?x=1", u"a#frag",
      u"user@host", u"a%2e%2e", u"a\\b", u"a b", u"a:b", u"\u00e4", u"a\u2215b", u"a+b", u"a;b", u"a\"b",
  };
  for (auto name : accepted) EXPECT_TRUE(is_safe_package_name(name)) << std::string(name.begin(), name.end());
  for (auto name : rejected) EXPECT_FALSE(is_safe_package_name(name)) << name.size();
}

}  // namespace

}  // namespace Word_expansions
