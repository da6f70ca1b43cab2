#pragma once
// STAND-IN, to be deleted at the merge with the mail side: the declaration of
// the operation that finishes a creation job whose PDF was made. The mail
// side owns the real one; this header and CreationResultStandIn.cpp go once
// it is merged, and CreationThreadProc.cpp includes the real header instead.

#include "server/core/jobs/JobRecord.h"

// Finishes a creation job whose PDF was made; does not free the record.
void SendCreationResult(const _JOB_RECORD& job);
