#pragma once
// Finishing a creation job whose PDF the creator reported as made: its
// settings files go, the source and the ticket copy are archived or deleted
// as the SourceFolder setting says, and a mailed job's PDF is mailed to its
// sender. A result mail that cannot go out never costs the PDF: it is moved
// to the sender's folder under "ResendEmail" in the failed folder and the
// sender gets a "Failed Inform" note. A document split by page is delivered
// as its page files ("<name>_page<n>.pdf"), all of them in one mail.

#include <chrono>
#include <functional>
#include <string>

#include "server/core/jobs/JobRecord.h"

void SendCreationResult(const _JOB_RECORD& job);

// How long SendCreationResult looks for the PDF: `tests` looks with `pause`
// after each one that failed (about a minute by default).
struct CreationResultWait {
  int tests = 301;
  std::chrono::milliseconds pause{200};
};
void SetCreationResultWait(const CreationResultWait& wait);

// A PDF that never appears fails the job instead of finishing it. The
// creation road installs its failure handling here (job, message); without
// one the job gets its error note and, when mailed, its error mail, and the
// source stays where it is.
using CreationFailureHandler = std::function<void(const _JOB_RECORD&, const std::string&)>;
void SetCreationFailureHandler(CreationFailureHandler handler);
