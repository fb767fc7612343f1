#include "core/updates/manifest.h"

#include <optional>

#include "core/document/json_document.h"

namespace tallowby::updates {
namespace {

using json = nlohmann::json;
using Pointer = json::json_pointer;

const std::string prefix = "Unexpected update feed: ";

// Reads named members of one object of the feed; `where` is the object's dotted name ("" for
// the top). The first fault is kept and every later read answers nothing.
class Fields {
 public:
  Fields(const document::JsonDocument& document, std::optional<std::string>& fault)
      : document_(document), fault_(fault) {}

  const json* member(const json& object, const Pointer& path, const std::string& where, const std::string& key,
                     bool required) {
    if (fault_) return nullptr;
    const std::string name = where.empty() ? key : where + "." + key;
    if (document_.is_duplicate(path, key)) return fail("field `" + name + "` occurs more than once");
    const auto found = object.find(key);
    if (found == object.end()) return required ? fail("field `" + name + "` is missing") : nullptr;
    return &*found;
  }

  const json* object(const json& parent, const Pointer& path, const std::string& where, const std::string& key,
                     const std::string& missing) {
    const json* value = member(parent, path, where, key, false);
    if (fault_) return nullptr;
    if (!value) return fail(missing);
    if (!value->is_object()) return wrong_type(where, key, *value, "an object");
    return value;
  }

  std::string string(const json& object, const Pointer& path, const std::string& where, const std::string& key,
                     bool required) {
    const json* value = member(object, path, where, key, required);
    if (!value || (!required && value->is_null())) return {};
    if (!value->is_string()) return wrong_type(where, key, *value, required ? "a string" : "a string or null"), "";
    auto text = value->get<std::string>();
    if (required && text.empty()) return fail("field `" + dotted(where, key) + "` is empty"), "";
    return text;
  }

  const json* fail(std::string description) {
    if (!fault_) fault_ = prefix + std::move(description);
    return nullptr;
  }

 private:
  static std::string dotted(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }
  const json* wrong_type(const std::string& where, const std::string& key, const json& value, const char* expected) {
    return fail("field `" + dotted(where, key) + "` is " + document::type_phrase(value) + ", expected " +
                expected);
  }

  const document::JsonDocument& document_;
  std::optional<std::string>& fault_;
};

}  // namespace

Result<Release> read_manifest(std::string_view body, std::string_view platform) {
  auto read = document::read_json_document(body);
  if (!read) return Error{prefix + "not JSON (" + read.error() + ")"};
  const auto& document = read.value();
  const json& top = document.value;
  if (!top.is_object()) {
    return Error{prefix + "the document is " + document::type_phrase(top) + ", expected an object"};
  }

  std::optional<std::string> fault;
  Fields fields(document, fault);
  const Pointer root;
  const std::string key(platform);
  Release release;
  release.version = fields.string(top, root, "", "version", true);
  release.notes = fields.string(top, root, "", "notes", false);
  release.pub_date = fields.string(top, root, "", "pub_date", false);
  const json* platforms = fields.object(top, root, "", "platforms", "field `platforms` is missing");
  const json* entry =
      platforms ? fields.object(*platforms, root / "platforms", "platforms", key, "no release for " + key) : nullptr;
  if (entry) {
    const Pointer path = root / "platforms" / key;
    const std::string where = "platforms." + key;
    release.url = fields.string(*entry, path, where, "url", true);
    release.signature = fields.string(*entry, path, where, "signature", true);
  }
  if (fault) return Error{*fault};
  if (auto version = parse_version(release.version); !version)
    return Error{prefix + "field `version`: " + version.error()};
  return release;
}

std::string platform_key(std::string_view machine) { return "linux-" + std::string(machine); }

}  // namespace tallowby::updates
