// The arguments a later start hands to the running launcher and how the
// running one reads them back.
#include "common/hand_off.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qav {
namespace {

TEST(HandOff, ArgumentsGoBehindASeparatorAndOnlyOneIsALink) {
  const char* user[] = {"prog", "--gtk-module=x", "b"};
  EXPECT_EQ(handOffArguments(3, user),
            (std::vector<std::string>{"prog", "--", "--gtk-module=x", "b"}));
  EXPECT_EQ(handOffArguments(0, nullptr), (std::vector<std::string>{"qav-web-launcher", "--"}));

  using Args = std::vector<std::string>;
  struct Case {
    Args received;
    Args arguments;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"p"}, {}, std::nullopt},
      {{"p", "qav://a"}, {"qav://a"}, "qav://a"},  // GOption stripped the separator
      {{"p", "--", "-x"}, {"-x"}, "-x"},
      {{"p", "--", "--"}, {"--"}, "--"},
      {{"p", "--", "--", "x"}, {"--", "x"}, std::nullopt},
      {{"p", "a", "b"}, {"a", "b"}, std::nullopt},
      // The empty argument alone is no link, on a first start and a later one.
      {{"p", "--", ""}, {""}, std::nullopt},
      {{"p", ""}, {""}, std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.received));
    EXPECT_EQ(receivedArguments(c.received), c.arguments);
    EXPECT_EQ(linkOf(c.arguments), c.link);
  }
}

// Whatever a start is given comes back out of the running copy's reading
// exactly, whether or not GOption stripped the separator on the way.
TEST(HandOff, EveryArgumentListSurvivesTheRoundTrip) {
  using Args = std::vector<std::string>;
  const Args lists[] = {{}, {"qav://x"}, {"--"}, {"--", "--"}, {"-", ""}, {"a b", "\xff"}};
  for (const Args& list : lists) {
    SCOPED_TRACE(::testing::PrintToString(list));
    std::vector<const char*> argv{"prog"};
    for (const auto& argument : list) argv.push_back(argument.c_str());
    const Args handed = handOffArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(receivedArguments(handed), list);
    // GOption strips the separator when nothing after it looks like an option.
    const bool optionLike =
        std::any_of(list.begin(), list.end(), [](const auto& a) { return a.starts_with('-'); });
    if (!optionLike) {
      Args stripped = handed;
      stripped.erase(stripped.begin() + 1);
      EXPECT_EQ(receivedArguments(stripped), list);
    }
  }
}

}  // namespace
}  // namespace qav
