#pragma once
// Where the creation jobs end that give no PDF: the document goes to the
// failed-files folder, the job's settings files and limitation marker are
// deleted, and the user learns why (log lines, an error note in the result
// folder, a mail to the sender of a mailed job). Without a failed folder of
// the configuration the document goes to the installation's
// (InstallationFailedFolder); one that cannot go there waits in its folder
// among the unarchived sources, never taken again, and is moved later.
//
// A move is a rename or a verified copy followed by the delete; a failed copy
// keeps the source. A name already taken in the failed folder gets the next
// free "_copyN" name. A ticket shared by a folder or mailbox is never moved,
// and a dropped ticket that still makes other queued jobs is copied, not moved.

#include <string>

#include "server/core/jobs/JobRecord.h"

// A job whose creation failed or never answered. `message` is the reason
// ("The original file is empty", the time-out text, ...) or empty for a
// failure the creator reported. Logs "Error: Filename=... for Creation...",
// moves the document and the job's own ticket files to the failed folder and
// writes the error note and mail through WriteErrorReport.
void FailCreationJob(const _JOB_RECORD& job, const std::string& message);
// The same for a failure the printer chain or the creator reported, with
// what it said went wrong: told in the note and the mail too, so the user
// learns why without the log. An empty reason is FailCreationJob's.
void FailReportedCreationJob(const _JOB_RECORD& job, const std::string& reason);

// A document whose kind the creator cannot take. A watch-folder job gets an
// error note saying so; a mailed job's sender gets the "Failed Inform" mail.
void FailUnsupportedDocument(const _JOB_RECORD& job);

// An Office document while Office creation is off: both logs say so and the
// document goes to the dated watch-folder failures folder under
// "<output name>.<ext>"; the job's own ticket copy is deleted.
void FailOfficeDocument(const _JOB_RECORD& job, const std::string& lowerExt);
