/*
 * Reads and writes two database tables: schedule_config, whose rows give a file a weekly or
 * one-off time slot, and schedule, whose rows name a file, a begin time and an output path. Each
 * function works on the CServerDatabase it is handed and keeps no state between calls. Values
 * reach the SQL as bound parameters, while reads go through a CServerRecordset into typed rows.
 * The date and overlap functions do no SQL and compare dates and times as text.
 */
#include "server/core/database/ScheduleTables.h"

#include <cstdlib>

#include "platform/base/Clock.h"

namespace {

// Text that does not start with a number, such as an empty field, gives 0.
std::int64_t ToNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The trailing space matters, because ReadScheduleConfigs appends its ORDER BY directly.
constexpr char kConfigColumns[] =
    "SELECT schedule_id, schedule_file, schedule_type, schedule_dateday, schedule_starttime, schedule_endtime "
    "FROM schedule_config ";

// Checks the shape only: "2024-13-45" passes.
bool IsDateText(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

}  // namespace

bool ReadScheduleConfigs(bool byName, std::vector<ScheduleConfigRow>& rows, CServerDatabase& database) {
  rows.clear();
  CServerRecordset query(database);
  // Ending on schedule_id keeps the order fixed when the other columns tie.
  const std::string order = byName ? "ORDER BY schedule_file, schedule_id"
                                   : "ORDER BY schedule_type, schedule_dateday, schedule_starttime, schedule_id";
  // Open also fails when the query ran but found no row; the recordset is then still open, and an
  // empty list counts as success.
  if (!query.Open(kConfigColumns + order)) return query.IsOpen();
  CollectScheduleConfigRows(query, rows);
  return true;
}

std::optional<std::int64_t> ReadLargestScheduleConfigId(CServerDatabase& database) {
  CServerRecordset query(database);
  // Descending order puts the largest id in the first row, so one read is enough. An empty table
  // and a failed query both give nullopt.
  if (!query.Open("SELECT schedule_id FROM schedule_config ORDER BY schedule_id DESC")) return std::nullopt;
  std::string id;
  if (!query.GetFieldString(0, id) || id.empty()) return std::nullopt;
  return ToNumber(id);
}

bool InsertScheduleConfig(const ScheduleConfigRow& row, CServerDatabase& database) {
  return database.ExecuteSQL(
      "INSERT INTO schedule_config (schedule_id, schedule_file, schedule_type, schedule_dateday, "
      "schedule_starttime, schedule_endtime) VALUES (?, ?, ?, ?, ?, ?)",
      {row.schedule_id, row.schedule_file, row.schedule_type, row.schedule_dateday, row.schedule_starttime,
       row.schedule_endtime});
}

bool DeleteScheduleConfig(std::int64_t id, CServerDatabase& database) {
  return database.ExecuteSQL("DELETE FROM schedule_config WHERE schedule_id = ?", {id});
}

bool DeleteScheduleConfigsOf(const std::string& name, CServerDatabase& database) {
  return database.ExecuteSQL("DELETE FROM schedule_config WHERE schedule_file = ?", {name});
}

bool RenameScheduleConfigs(const std::string& oldName, const std::string& newName, CServerDatabase& database) {
  return database.ExecuteSQL("UPDATE schedule_config SET schedule_file = ? WHERE schedule_file = ?",
                             {newName, oldName});
}

std::string WeekdayOfDateText(const std::string& dateText) {
  if (!IsDateText(dateText)) return {};
  platform::LocalTime noon;
  noon.year = std::atoi(dateText.substr(0, 4).c_str());
  noon.month = std::atoi(dateText.substr(5, 2).c_str());
  noon.day = std::atoi(dateText.substr(8, 2).c_str());
  // Midday keeps a one-hour clock change from moving the result to a neighbouring day.
  noon.hour = 12;
  return ScheduleWeekdayText(platform::ToLocalTime(platform::FromLocalTime(noon)));
}

// Slots that only touch do not overlap: 09:00:00-10:00:00 and 10:00:00-11:00:00 can share a day.
bool ScheduleConfigsOverlap(const ScheduleConfigRow& a, const ScheduleConfigRow& b, const std::string& today) {
  const bool aWeekly = a.schedule_type != kScheduleOneOff;
  const bool bWeekly = b.schedule_type != kScheduleOneOff;
  bool sameDay = false;
  if (aWeekly == bWeekly) {
    sameDay = a.schedule_dateday == b.schedule_dateday;
  } else {
    const ScheduleConfigRow& weekly = aWeekly ? a : b;
    const ScheduleConfigRow& once = aWeekly ? b : a;
    // A weekly row holds a weekday in schedule_dateday and a one-off row a date, so the date is
    // turned into its weekday first. One-offs before today cannot clash with a weekly slot.
    sameDay = once.schedule_dateday >= today && WeekdayOfDateText(once.schedule_dateday) == weekly.schedule_dateday;
  }
  // Fixed-width "HH:MM:SS" texts compare as the times they show.
  return sameDay && a.schedule_starttime < b.schedule_endtime && b.schedule_starttime < a.schedule_endtime;
}

bool ReadScheduleRows(std::vector<ScheduleRow>& rows, CServerDatabase& database) {
  rows.clear();
  CServerRecordset query(database);
  if (!query.Open("SELECT file_path, begin_time, out_path, type, email, jtfile, lmtfile FROM schedule"))
    return query.IsOpen();
  std::string v[7];
  // Open has already placed the recordset on the first row, so MoveNext comes last.
  do {
    for (int c = 0; c < 7; ++c) query.GetFieldString(c, v[c]);
    rows.push_back({v[0], v[1], v[2], ToNumber(v[3]), v[4], v[5], v[6]});
  } while (query.MoveNext());
  return true;
}

bool InsertScheduleRow(const ScheduleRow& row, CServerDatabase& database) {
  return database.ExecuteSQL(
      "INSERT INTO schedule (file_path, begin_time, out_path, type, email, jtfile, lmtfile) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {row.file_path, row.begin_time, row.out_path, row.type, row.email, row.jtfile, row.lmtfile});
}

bool DeleteScheduleRows(const std::string& filePath, const std::string& beginTime, const std::string& jtfile,
                        CServerDatabase& database) {
  // In SQL, NULL never equals a parameter; COALESCE lets an empty jtfile match rows where the
  // column is NULL.
  return database.ExecuteSQL(
      "DELETE FROM schedule WHERE file_path = ? AND begin_time = ? AND COALESCE(jtfile, '') = ?",
      {filePath, beginTime, jtfile});
}
