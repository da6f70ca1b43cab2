/*
 * Holds a job's paths to the 259 limit, either as a value is stored or across a record already
 * filled, and renders a record as one line of text for strings and streams alike.
 */
#include "server/core/jobs/JobRecord.h"

#include <sstream>

bool SetJobPath(std::string& field, std::string_view value) {
  // The size counts bytes, so a path with multi-byte characters reaches the limit with fewer than
  // 259 characters.
  if (value.size() > kJobPathMax) return false;
  field.assign(value);
  return true;
}

const char* FindOverlongJobPath(const _JOB_RECORD& job) {
  const std::pair<const char*, const std::string*> fields[] = {
      {"file_path", &job.file_path}, {"source_folder", &job.source_folder},
      {"out_name", &job.out_name},   {"out_path", &job.out_path},
      {"email", &job.email},         {"jtfile", &job.jtfile},
      {"lmtfile", &job.lmtfile},     {"ticket_copy", &job.ticket_copy},
  };
  // Goes in table order: when out_path and ticket_copy are both too long, the caller hears only of
  // out_path.
  for (const auto& [name, value] : fields) {
    if (value->size() > kJobPathMax) return name;
  }
  return nullptr;
}

std::string DescribeJob(const _JOB_RECORD& job) {
  std::ostringstream os;
  os << "{type=" << job.type << " priority=" << job.priority << " size=" << job.file_size << " file=\"" << job.file_path
     << "\" source=\"" << job.source_folder << "\" name=\"" << job.out_name << "\" out=\"" << job.out_path
     << "\" email=\"" << job.email << "\" jt=\"" << job.jtfile << "\" lmt=\"" << job.lmtfile << "\" copy=\""
     << job.ticket_copy << "\"}";
  return os.str();
}

std::ostream& operator<<(std::ostream& os, const _JOB_RECORD& job) { return os << DescribeJob(job); }
