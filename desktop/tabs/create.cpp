#include "desktop/tabs/create.h"

#include <utility>
#include <vector>

#include "core/build_config.h"
#include "core/url/url.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/header.h"
#include "desktop/tabs/last_location.h"
#include "desktop/tabs/site.h"

namespace tallowby::desktop::tabs {

std::string header_page_url() {
  std::string url(build::shell_origin);
  url += "/header.html";
  return url;
}

Result<std::string> create_tab(Shell& shell, std::string_view location,
                               std::optional<platform::WindowFeatures> features) {
  const auto& config = shell.config();
  std::uint32_t n;
  {
    auto tabs = shell.tabs();
    n = tabs->next_serial();
  }

  platform::TabWindowSpec spec;
  spec.label = state::tab_label(n);
  spec.header_label = state::header_label(n);
  spec.title = std::string(build::product_name);
  if (!features) {
    const auto parsed = url::parse(location);
    spec.page_url = parsed ? parsed->href() : config.start_url.href();
  }
  spec.header_url = header_page_url();
  spec.site = site_spec(config);
  spec.features = std::move(features);

  {
    state::TabRecord record;
    record.label = spec.label;
    record.header_label = spec.header_label;
    record.url = state::is_web_location(location) ? std::string(location) : config.start_url.href();
    record.opened_with = std::string(location);
    record.created_at = shell.runtime().now();
    record.opened_by_page = spec.features.has_value();
    if (spec.features) record.opener_url = spec.features->opener_url;
    auto tabs = shell.tabs();
    tabs->records.push_back(std::move(record));
  }

  if (auto error = shell.platform().create_tab_window(spec)) {
    shell.tabs()->remove(spec.label);
    return Error{std::move(*error)};
  }

  shell.tabs()->active = spec.label;
  shell.platform().set_regular_application(true);
  // Shown after the current main-thread work returns: a window created for a page's request must
  // first be handed to the engine.
  shell.runtime().post_to_main([&shell, label = spec.label] {
    if (shell.platform().has_window(label)) shell.platform().present_window(label);
    if (shell.tabs()->header_refresher) refresh_headers(shell);
  });
  return spec.label;
}

void open_in_tab(Shell& shell, std::string_view location) {
  const auto& config = shell.config();
  const auto target = url::parse(location, &config.origin);
  if (!target) return;
  const std::string text = target->href();
  if (!config.policy.is_first_party(text)) return;

  std::vector<std::pair<std::string, std::string>> open;
  {
    auto tabs = shell.tabs();
    for (const auto& record : tabs->records) open.emplace_back(record.label, record.url);
  }
  for (const auto& [label, url] : open) {
    const auto parsed = url::parse(url);
    if (parsed && parsed->href() == text) {
      show_window(shell, label);
      return;
    }
  }
  auto created = create_tab(shell, text, std::nullopt);
  if (!created) shell.report("shell: could not open " + std::string(location) + ": " + created.error());
}

void show_window(Shell& shell, const std::optional<std::string>& label) {
  auto& platform = shell.platform();
  std::optional<std::string> target = label;
  if (!target) {
    auto tabs = shell.tabs();
    if (const auto* front = tabs->front()) target = front->label;
  }
  if (!target || !platform.has_window(*target)) {
    const auto& config = shell.config();
    const auto start = plan::restored_start_url(read_last_location(shell.data_dir()), config.start_url.href(),
                                                config.policy);
    auto created = create_tab(shell, start, std::nullopt);
    if (!created) shell.report("shell: could not open a tab: " + created.error());
    return;
  }
  platform.set_regular_application(true);
  platform.present_window(*target);
}

std::optional<plan::PageSnapshot> snapshot(Shell& shell, const std::string& view) {
  return shell.platform().page_snapshot(view);
}

}  // namespace tallowby::desktop::tabs
