#include "engine/convert/ConversionLog.h"

#include "platform/base/Clock.h"

CConversionLog::CConversionLog(const std::string& folder, int errorFlag, const std::string& fileName)
    : m_fileName(fileName), m_errorFlag(errorFlag)
{
    const platform::DailyLogKind kind = errorFlag != 0 ? platform::DailyLogKind::Error : platform::DailyLogKind::Log;
    // An empty log folder is no folder: the day's file must not land in the
    // file-system root.
    if (folder.empty()) {
        return;
    }
    m_path = platform::DailyLogFileName(folder, kind, platform::Clock().Local());
    if (m_file.Open(m_path)) {
        m_file.Close();
    }
}

void CConversionLog::Write(std::string_view text)
{
    if (!m_file.IsOpen()) {
        return;
    }
    try {
        const platform::LocalTime now = platform::Clock().Local();
        const std::string line = m_errorFlag != 0 ? platform::FormatFileErrorLine(now, text, m_fileName)
                                                  : platform::FormatLogLine(now, text);
        if (!m_file.Append(line)) {
            ++m_lineCount;
        }
    } catch (...) {
        // A log line is never worth failing the job for.
    }
}
