// Everything the desktop layer calls for the menu-bar agenda.
#pragma once

#include "core/agenda/answer.h"
#include "core/agenda/dump.h"
#include "core/agenda/events.h"
#include "core/agenda/instant.h"
#include "core/agenda/local_time.h"
#include "core/agenda/menu_rows.h"
#include "core/agenda/query.h"
#include "core/agenda/reader.h"
#include "core/agenda/records.h"
#include "core/agenda/reminders.h"
#include "core/result.h"
#include "core/agenda/texts.h"
#include "core/agenda/tray_texts.h"
#include "core/agenda/writer.h"
