#pragma once

// The searchable PDF conversion's part of the engine.

#include "engine/convert/EngineParts.h"

// Fills the SearchablePDF writer into parts.
void AddSearchableParts(S_PDF_EngineParts& parts);
