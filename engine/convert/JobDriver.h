#pragma once

#include "engine/settings/EngineParts.h"
#include "engine/convert/ResultDelivery.h"

#include <string>
#include <vector>

// The engine's exit codes: a delivered result, or any failure (which the
// engine has reported itself in its logs, the failed-files folders, the error
// note and the failure mail).
inline constexpr int kExitDelivered = 1;
inline constexpr int kExitFailed = 0;

// The parts this engine has: each subsystem fills its entry as it lands.
S_PDF_EngineParts BuiltEngineParts();

// Runs one conversion job from the engine's arguments (argv[1..]) and the
// SMTP password read from standard input, and returns the exit code.
// Fewer than 17 arguments show "Amount of parameters is less than 17 (%d)"
// through the message-box service (unattended: logged, answered OK) and fail.
// Every job first takes the support address that messages asking for a
// report end with from the installation's settings (empty when none is set).
int RunConversionJob(const std::vector<std::string>& args, const std::string& password, const S_PDF_EngineParts& parts,
                     const S_PDF_DeliveryTiming& timing = {});
