/*
 * Checks which command lines ask for information and what the version line looks like. Each case
 * is turned into a main-style argument array and passed to information_request, which must answer
 * none unless the sole argument matches exactly.
 */
#include "common/host/information_options.h"

#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

InformationRequest request_for(std::vector<const char*> arguments) {
  std::vector<const char*> argv = {"talvenor"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  // The count leaves out the closing null, as main's argc does: for --help the array holds three
  // entries and the count is 2.
  return information_request(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(InformationOptions, OnlyTheExactSoleArgumentCounts) {
  using R = InformationRequest;
  struct Case {
    std::vector<const char*> arguments;
    InformationRequest request;
  };
  const Case cases[] = {
      {{}, R::none},
      {{"--help"}, R::help},
      {{"--version"}, R::version},
      // Everything else is ignored, as the programs have always ignored their arguments.
      {{"--help", "--version"}, R::none},
      {{"--version", "x"}, R::none},
      {{"x", "--help"}, R::none},
      {{"-h"}, R::none},
      {{"-V"}, R::none},
      {{"--HELP"}, R::none},
      {{"--help="}, R::none},
      {{"--versions"}, R::none},
      {{"--"}, R::none},
      {{""}, R::none},
      {{"/?"}, R::none},
  };
  for (const Case& c : cases) {
    // The brackets make an empty argument visible as [], distinct from no argument at all.
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "]";
    EXPECT_EQ(request_for(c.arguments), c.request) << shown;
  }
}

TEST(InformationOptions, VersionLineNamesProgramPackageAndRelease) {
  // regex_match must cover the whole line, so the final newline is required too.
  EXPECT_TRUE(std::regex_match(version_line("ELVOR038"),
                               std::regex(R"(ELVOR038 \(workshop-cut-order\) [0-9]+\.[0-9]+\.[0-9]+\n)")))
      << version_line("ELVOR038");
}

}  // namespace
