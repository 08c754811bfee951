#include "upgrade/command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandPath, QuotesAPathThatHoldsABlankAndLeavesTheRestAsItStands) {
  struct Case {
    std::string path;
    std::string word;
  };
  const Case cases[] = {
      {"C:\\ROOT", "C:\\ROOT"},
      {"C:\\ROOT\\_tmp\\varn01.exe", "C:\\ROOT\\_tmp\\varn01.exe"},
      {"", ""},
      {"/srv/my suite", "\"/srv/my suite\""},
      {"/srv/my suite/_tmp\\vintor.exe", "\"/srv/my suite/_tmp\\vintor.exe\""},
      {"C:\\MY\tZIPS\\???.zip", "\"C:\\MY\tZIPS\\???.zip\""},
      // A blank at the end is part of the path: only quotes keep it.
      {"C:\\DOWN\\ ???.zip", "\"C:\\DOWN\\ ???.zip\""},
      // Blanks in front stay in front, where every interpreter passes over them.
      {" C:\\DOWN\\???.zip", " C:\\DOWN\\???.zip"},
      {"  C:\\MY ZIPS\\???.zip", "  \"C:\\MY ZIPS\\???.zip\""},
      {"   ", "   "},
  };
  for (const Case& c : cases) EXPECT_EQ(command_path(c.path), c.word) << c.path;
}

}  // namespace
