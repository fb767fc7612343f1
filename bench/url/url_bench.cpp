// Parse time per URL: the WPT inputs that parse, and a list of typical service URLs.
// bench/run runs Node's URL on the same lists and prints the ratio.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/url/url.h"

namespace {

struct Case {
  std::string input;
  std::string base;  // empty: none
};

std::vector<Case> wpt_cases() {
  std::vector<Case> cases;
  std::ifstream file(TALLOWBY_SHARED_DIR "/wpt/urltestdata.json");
  if (!file) return cases;
  for (const auto& entry : nlohmann::json::parse(file)) {
    if (!entry.is_object() || entry.contains("failure")) continue;
    Case c{entry["input"].get<std::string>(), entry["base"].is_string() ? entry["base"].get<std::string>() : ""};
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> service_cases() {
  std::vector<Case> cases;
  std::ifstream file(TALLOWBY_BENCH_DIR "/service_urls.txt");
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) cases.push_back({line, ""});
  }
  return cases;
}

void parse_all(benchmark::State& state, const std::vector<Case>& cases) {
  if (cases.empty()) {
    state.SkipWithError("no input (is ../shared/wpt present?)");
    return;
  }
  // Like Node's `new URL(input, base)`, a base is given as text and parsed with each input.
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto url = c.base.empty() ? tallowby::url::parse(c.input) : tallowby::url::parse(c.input, c.base);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}

void BM_ParseWpt(benchmark::State& state) {
  static const auto cases = wpt_cases();
  parse_all(state, cases);
}
void BM_ParseServiceUrls(benchmark::State& state) {
  static const auto cases = service_cases();
  parse_all(state, cases);
}

BENCHMARK(BM_ParseWpt)->UseRealTime();
BENCHMARK(BM_ParseServiceUrls)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
