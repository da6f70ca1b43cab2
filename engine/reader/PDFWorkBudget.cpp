/*
 * Logs why a work budget ran out, then throws that reason.
 */
#include "engine/reader/PDFWorkBudget.h"

#include "engine/reader/EngineErrorLog.h"

void ThrowBudgetExceeded(std::string reason) {
  WriteEngineError(reason);
  throw C_PDF_BudgetExceeded(std::move(reason));
}
