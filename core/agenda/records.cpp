#include "core/agenda/records.h"

namespace tallowby::agenda {

std::string_view status_text(AgendaStatus status) {
  switch (status) {
    case AgendaStatus::Loading:
      return "Loading";
    case AgendaStatus::Ok:
      return "Ok";
    case AgendaStatus::SignedOut:
      return "SignedOut";
    case AgendaStatus::Error:
      return "Error";
  }
  return "Error";
}

}  // namespace tallowby::agenda
