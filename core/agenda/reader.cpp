#include "core/agenda/reader.h"

#include <cmath>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/json_document.h"

namespace tallowby::agenda {

using document::JsonDocument;
using document::read_json_document;
namespace {

using json = nlohmann::json;
using Pointer = json::json_pointer;

// The first fault found while reading; once set, reading stops.
struct Fault {
  std::optional<std::string> description;
  explicit operator bool() const { return description.has_value(); }
};

// Reads the named fields of one JSON object. `where` names the object in fault descriptions.
class ObjectReader {
 public:
  ObjectReader(const JsonDocument& document, const json& object, Pointer path, std::string where, Fault& fault)
      : document_(document), object_(object), path_(std::move(path)), where_(std::move(where)), fault_(fault) {}

  std::string required_string(const char* key) {
    const json* value = member(key, true);
    if (!value) return {};
    if (!value->is_string()) return wrong_type(key, *value, "a string"), std::string{};
    return value->get<std::string>();
  }

  std::optional<std::string> optional_string(const char* key) {
    const json* value = member(key, false);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) return wrong_type(key, *value, "a string or null"), std::nullopt;
    return value->get<std::string>();
  }

  // A length of time in seconds that a real recording can have: finite, and no more than a year
  // either way (a number as large as 1e400 reads as infinity).
  std::optional<double> optional_seconds(const char* key) {
    const json* value = member(key, false);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number()) return wrong_type(key, *value, "a number or null"), std::nullopt;
    const double seconds = value->get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > max_seconds) {
      fail("invalid value of field `" + std::string(key) + "` " + in_where() +
           ": expected a number of seconds of at most a year");
      return std::nullopt;
    }
    return seconds;
  }
  static constexpr double max_seconds = 366.0 * 24 * 3600;

  Instant required_instant(const char* key) {
    const json* value = member(key, true);
    if (!value) return {};
    if (!value->is_string()) return wrong_type(key, *value, "a string"), Instant{};
    const auto instant = parse_rfc3339(value->get_ref<const std::string&>());
    if (!instant) {
      fail("invalid date-time in field `" + std::string(key) + "` " + in_where() +
           ": expected RFC 3339 with an offset or Z, in the years " + std::to_string(first_readable_year) + " to " +
           std::to_string(last_readable_year));
      return {};
    }
    return *instant;
  }

  // The array member `key`.
  const json* required_array(const char* key) {
    const json* value = member(key, true);
    if (!value) return nullptr;
    if (!value->is_array()) return wrong_type(key, *value, "an array"), nullptr;
    return value;
  }

  const Pointer& path() const { return path_; }

 private:
  const json* member(const char* key, bool required) {
    if (fault_) return nullptr;
    const auto found = object_.find(key);
    if (found == object_.end()) {
      if (required) fail("missing field `" + std::string(key) + "` " + in_where());
      return nullptr;
    }
    if (document_.is_duplicate(path_, key)) {
      fail("duplicate field `" + std::string(key) + "` " + in_where());
      return nullptr;
    }
    return &*found;
  }

  void wrong_type(const char* key, const json& value, const char* expected) {
    fail("invalid type of field `" + std::string(key) + "` " + in_where() + ": expected " + expected + ", found " +
         document::type_phrase(value));
  }

  std::string in_where() const { return "in " + where_; }

  void fail(std::string description) {
    if (!fault_) fault_.description = std::move(description);
  }

  const JsonDocument& document_;
  const json& object_;
  Pointer path_;
  std::string where_;
  Fault& fault_;
};

AgendaArtist read_artist(ObjectReader& in) {
  AgendaArtist artist;
  artist.id = in.required_string("id");
  artist.name = in.required_string("name");
  return artist;
}

AgendaLiveSession read_live_session(ObjectReader& in) {
  AgendaLiveSession session;
  session.artistName = in.required_string("artistName");
  session.eventId = in.required_string("eventId");
  session.eventName = in.required_string("eventName");
  session.adminUrl = in.required_string("adminUrl");
  return session;
}

AgendaEvent read_event(ObjectReader& in) {
  AgendaEvent event;
  event.artistId = in.required_string("artistId");
  event.artistName = in.required_string("artistName");
  event.eventId = in.required_string("eventId");
  event.title = in.required_string("title");
  event.startsAt = in.required_instant("startsAt");
  event.endsAt = in.required_instant("endsAt");
  event.adminUrl = in.required_string("adminUrl");
  event.joinUrl = in.optional_string("joinUrl");
  return event;
}

AgendaReplay read_replay(ObjectReader& in) {
  AgendaReplay replay;
  replay.artistName = in.required_string("artistName");
  replay.title = in.required_string("title");
  replay.status = in.required_string("status");
  replay.durationSeconds = in.optional_seconds("durationSeconds");
  replay.watchUrl = in.optional_string("watchUrl");
  replay.settingsUrl = in.optional_string("settingsUrl");
  return replay;
}

template <class Record, class ReadOne>
std::vector<Record> read_list(const JsonDocument& document, ObjectReader& agenda, const char* key, Fault& fault,
                              ReadOne read_one) {
  std::vector<Record> records;
  const json* list = agenda.required_array(key);
  if (!list) return records;
  records.reserve(list->size());
  for (std::size_t i = 0; i < list->size() && !fault; ++i) {
    const json& element = (*list)[i];
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (!element.is_object()) {
      fault.description =
          "invalid type of " + where + ": expected an object, found " + document::type_phrase(element);
      break;
    }
    ObjectReader in(document, element, agenda.path() / key / i, where, fault);
    records.push_back(read_one(in));
  }
  return records;
}

Error record_fault(const std::string& description) { return Error{std::string(record_error_prefix) + description}; }

// A member of an object on the way to the agenda. Nothing when missing; a fault when repeated.
const json* envelope_member(const JsonDocument& document, const json& object, const Pointer& path,
                            const std::string& key, const char* where, Fault& fault) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  if (document.is_duplicate(path, key)) {
    fault.description = "duplicate field `" + key + "` in " + where;
    return nullptr;
  }
  return &*found;
}

}  // namespace

Result<DesktopAgenda> parse_agenda_response(std::string_view body) {
  auto read = read_json_document(body);
  if (!read) return Error{std::string(not_json_error_prefix) + read.error()};
  const JsonDocument& document = read.value();

  Fault fault;
  Pointer path;
  const json* result = envelope_member(document, document.value, path, "result", "the response", fault);
  if (fault) return record_fault(*fault.description);
  if (!result) return Error{std::string(shape_error)};
  path /= "result";
  const json* data = envelope_member(document, *result, path, "data", "result", fault);
  if (fault) return record_fault(*fault.description);
  if (!data) return Error{std::string(shape_error)};
  path /= "data";

  const json* agenda = data;
  if (const json* wrapped = envelope_member(document, *data, path, "json", "result.data", fault)) {
    agenda = wrapped;
    path /= "json";
  }
  if (fault) return record_fault(*fault.description);

  const json* upcoming = envelope_member(document, *agenda, path, "upcoming", "the agenda", fault);
  if (fault) return record_fault(*fault.description);
  if (!upcoming || !upcoming->is_array()) return Error{std::string(shape_error)};

  ObjectReader in(document, *agenda, path, "the agenda", fault);
  DesktopAgenda out;
  out.artists = read_list<AgendaArtist>(document, in, "artists", fault, read_artist);
  out.liveNow = read_list<AgendaLiveSession>(document, in, "liveNow", fault, read_live_session);
  out.upcoming = read_list<AgendaEvent>(document, in, "upcoming", fault, read_event);
  out.todaysReplays = read_list<AgendaReplay>(document, in, "todaysReplays", fault, read_replay);
  if (fault) return record_fault(*fault.description);
  return out;
}

}  // namespace tallowby::agenda
