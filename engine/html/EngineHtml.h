#pragma once

// The HTML writer's entry in the engine's writer table.

#include "engine/settings/EngineParts.h"

// Fills the HTML writer into parts.
void AddHtmlParts(S_PDF_EngineParts& parts);
