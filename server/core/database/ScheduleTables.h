#pragma once
// The statements of the operator's schedule editors: the configuration list
// and the configuration scheduler keep schedule_config, the file scheduler
// keeps schedule. Values are bound parameters, as everywhere on the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/core/database/ServerDatabase.h"

// ---- schedule_config ---------------------------------------------------------------

// Every row, by date (type, day, start) or by configuration name. False when
// the query failed (rows then empty).
bool ReadScheduleConfigs(bool byName, std::vector<ScheduleConfigRow>& rows, CServerDatabase& database = g_database);
// The largest schedule_id of the table; nullopt when it is empty or the query failed.
std::optional<std::int64_t> ReadLargestScheduleConfigId(CServerDatabase& database = g_database);
bool InsertScheduleConfig(const ScheduleConfigRow& row, CServerDatabase& database = g_database);
bool DeleteScheduleConfig(std::int64_t id, CServerDatabase& database = g_database);
// Every row of configuration `name`.
bool DeleteScheduleConfigsOf(const std::string& name, CServerDatabase& database = g_database);
// Every row of configuration `oldName` names `newName` instead.
bool RenameScheduleConfigs(const std::string& oldName, const std::string& newName,
                           CServerDatabase& database = g_database);

// Two entries run at the same time somewhere: their days meet (the same
// weekday, the same date, or a date on the weekday of a weekly entry) and
// their half-open time spans [start, end) share a moment. One rule for every
// pair, so an entry lying around another one counts as well. `today`
// ("YYYY-MM-DD") keeps one-off entries of past days out of the comparison
// with a weekly entry.
bool ScheduleConfigsOverlap(const ScheduleConfigRow& a, const ScheduleConfigRow& b, const std::string& today);
// The weekday text ("1" Sunday .. "7" Saturday) of a date text, "" when it is no date.
std::string WeekdayOfDateText(const std::string& dateText);

// ---- schedule ----------------------------------------------------------------------

// Every row in the table's order. False when the query failed.
bool ReadScheduleRows(std::vector<ScheduleRow>& rows, CServerDatabase& database = g_database);
bool InsertScheduleRow(const ScheduleRow& row, CServerDatabase& database = g_database);
// The rows of file `filePath` due at `beginTime` whose ticket copy is `jtfile`.
bool DeleteScheduleRows(const std::string& filePath, const std::string& beginTime, const std::string& jtfile,
                        CServerDatabase& database = g_database);
