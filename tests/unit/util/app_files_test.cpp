// Where Windows' file virtualisation puts a file: below VirtualStore in the user's local application
// data folder, with the path's drive left out.
#include "util/app_files.h"

#include <gtest/gtest.h>

namespace Util {

namespace {

TEST(VirtualStorePath, ThePathBelowVirtualStoreWithoutItsDrive) {
  const std::u16string local = u"C:\\Users\\Paweł\\AppData\\Local";
  const struct {
    std::u16string path;
    std::u16string local;
    std::optional<std::u16string> copy;
  } cases[] = {
      {u"C:\\Program Files (x86)\\Wrenquill\\plugins\\word_expansions.db", local,
       local + u"\\VirtualStore\\Program Files (x86)\\Wrenquill\\plugins\\word_expansions.db"},
      {u"d:\\Apps\\kv_store.db", local, local + u"\\VirtualStore\\Apps\\kv_store.db"},
      {u"\\\\server\\share\\kv_store.db", local, std::nullopt},  // not virtualised
      {u"/opt/wrenquill/kv_store.db", local, std::nullopt},      // the host
      {u"C:kv_store.db", local, std::nullopt},
      {u"C:\\Wrenquill\\kv_store.db", u"", std::nullopt},        // no local folder known
  };
  for (const auto& c : cases) {
    EXPECT_EQ(virtual_store_path(c.path, c.local), c.copy) << std::string(c.path.begin(), c.path.end());
  }
}

}  // namespace

}  // namespace Util
