// Printing, exports and the edit commands asked for by the page; not built
// yet, so these requests do nothing.
#include "App/MacDocument.h"

void MacDocument::webAppPrintPdfData(const std::optional<Bytes>&, const std::optional<Json::Value>&) {}
void MacDocument::webAppCut() {}
void MacDocument::webAppCopy() {}
void MacDocument::webAppPaste() {}
