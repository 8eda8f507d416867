#pragma once
#include "core/panel/PanelCore.hpp"

class LocalCalendar;
class Store;

// Today's distinct sessions (from local midnight to now + 60 s) and whether an agent wrote in
// [now - 90 s, now + 60 s); the lid session's "system" events count for neither. Two bound
// statements on the indexed time column, so a refresh never decodes the day's events.
PanelCore::Today todayCounts(Store& store, const LocalCalendar& calendar, Date now);
