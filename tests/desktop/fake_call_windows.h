// Call windows that record what the logic asks of them; the test plays the browser by calling the
// shell's call-window events.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/call_windows.h"

namespace tallowby::desktop::testing {

class FakeCallWindows final : public platform::CallWindows {
 public:
  struct Evaluation {
    std::string label;
    std::string script;
    std::function<void(std::optional<std::string>)> done;
  };

  std::vector<platform::CallWindowSpec> opened;
  std::set<std::string> open_now;
  // What each window's main frame committed last, as the test reports it.
  std::map<std::string, std::string> committed;
  std::vector<Evaluation> evaluations;
  std::vector<std::pair<std::string, std::string>> navigations;
  std::vector<std::pair<std::string, platform::CallPage>> loads;
  std::vector<std::string> raised;
  std::vector<std::string> closed;
  // The next open fails with this text while set.
  std::optional<std::string> open_error;

  std::optional<std::string> open(const platform::CallWindowSpec& spec) override {
    if (open_error) return open_error;
    opened.push_back(spec);
    open_now.insert(spec.label);
    return std::nullopt;
  }
  bool is_open(const std::string& label) const override { return open_now.contains(label); }
  std::string committed_url(const std::string& label) const override {
    const auto found = committed.find(label);
    return found != committed.end() && open_now.contains(label) ? found->second : std::string();
  }
  bool evaluate(const std::string& label, const std::string& script,
                std::function<void(std::optional<std::string>)> done) override {
    if (!open_now.contains(label)) return false;
    evaluations.push_back({label, script, std::move(done)});
    return true;
  }
  void load(const std::string& label, const platform::CallPage& page) override { loads.emplace_back(label, page); }
  void navigate(const std::string& label, const std::string& url) override { navigations.emplace_back(label, url); }
  void raise(const std::string& label) override { raised.push_back(label); }
  // Only asked: the window stays open until the test reports it closed.
  void close(const std::string& label) override { closed.push_back(label); }

  std::vector<std::string> scripts_for(const std::string& label) const {
    std::vector<std::string> scripts;
    for (const auto& evaluation : evaluations) {
      if (evaluation.label == label) scripts.push_back(evaluation.script);
    }
    return scripts;
  }
};

}  // namespace tallowby::desktop::testing
