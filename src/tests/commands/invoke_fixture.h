#pragma once
// The built executable's `invoke` door on a fixture home: one process per call, as a terminal
// or a scheduled run would use it, with the Linux platform and the home's own Trash.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "util/process.h"

namespace brimlock::test {

class InvokeTest : public ::testing::Test {
 protected:
  TempDir home;
  std::string h = std::filesystem::canonical(home.path()).string();

  ProcessOutput run(std::vector<std::string> args) {
    std::vector<std::string> argv{BRIMLOCK_BIN, "invoke"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opts;
    opts.env = {{"HOME", h}, {"BRIMLOCK_PLATFORM", "linux"}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}};
    opts.timeout = std::chrono::seconds(60);
    auto r = run_process(argv, opts);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ProcessOutput{});
  }

  // The events `--events` wrote to standard error, one JSON object per line.
  static std::vector<nlohmann::ordered_json> events(const std::string& err) {
    std::vector<nlohmann::ordered_json> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
  }
};

}  // namespace brimlock::test
