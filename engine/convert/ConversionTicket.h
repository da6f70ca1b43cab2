#pragma once

#include <string>

class C_PDF_Document;

// Reads one conversion ticket (a job ticket or a limitation ticket) into the
// process-wide conversion settings and the document's per-document fields;
// values of a later ticket override those of an earlier one. True when every
// parameter element was understood; false (with an error-log line) for a
// ticket without parameters or with an unknown element, whose later elements
// are then not read. A ticket that cannot be read or is not well-formed XML
// writes "Failed to load DOM for JT file" and throws C_PDF_Exception(-1).
// No DTD or external entity of the ticket is ever read.
bool ReadConversionTicket(const std::string& path, C_PDF_Document& document);
