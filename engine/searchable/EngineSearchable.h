#pragma once

// The searchable PDF conversion's part of the engine.

#include "engine/settings/EngineParts.h"

// Fills the SearchablePDF writer into parts.
void AddSearchableParts(S_PDF_EngineParts& parts);
