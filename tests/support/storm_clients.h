// What the recording client wrote down during a storm, checked the same way
// on both systems: exactly the started clients ran, with their links'
// arguments, in the order of their starts, and never two at once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qav::test_support::storm {

// `records` are the client's records (its argv, its start and end, and whether it found another
// client running); `startedArgs` the arguments of each start the storm asked for, in order.
// The first client is the warm-up ("warm.up" 0), the last the link after the storm
// ("after.storm" 1).
inline void expectClientsRanInOrder(const std::vector<nlohmann::json>& records,
                                    const std::string& client,
                                    const std::vector<std::vector<std::string>>& startedArgs) {
  std::vector<nlohmann::json> byStart(records);
  std::sort(byStart.begin(), byStart.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return a["start"] < b["start"];
  });
  int overlaps = 0;
  for (std::size_t i = 0; i < byStart.size(); ++i) {
    const bool locked = byStart[i]["overlap"].get<bool>();
    const bool early =
        i > 0 && byStart[i]["start"].get<long long>() <= byStart[i - 1]["end"].get<long long>();
    overlaps += locked || early ? 1 : 0;
  }
  EXPECT_EQ(overlaps, 0) << "clients that started while another one ran";
  ASSERT_EQ(records.size(), startedArgs.size() + 2)
      << "clients that ran: the warm-up, the storm's starts and the one after";
  for (std::size_t i = 0; i < byStart.size(); ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    std::vector<std::string> expected = {client};
    if (i == 0) {
      expected.insert(expected.end(), {"-w", "warm.up", "-r", "0"});
    } else if (i == byStart.size() - 1) {
      expected.insert(expected.end(), {"-w", "after.storm", "-r", "1"});
    } else {
      expected.insert(expected.end(), startedArgs[i - 1].begin(), startedArgs[i - 1].end());
    }
    EXPECT_EQ(byStart[i]["argv"].get<std::vector<std::string>>(), expected);
  }
}

}  // namespace qav::test_support::storm
