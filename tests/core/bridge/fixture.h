// Reads a file of tests/data/bridge whole.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tallowby::bridge::testing {

inline std::string fixture(const std::string& name) {
  const std::string path = std::string(TALLOWBY_TEST_DATA_DIR) + "/bridge/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "missing fixture " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace tallowby::bridge::testing
