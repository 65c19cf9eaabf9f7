// Attachments, links and custom templates asked for by the page; not built
// yet, so these requests do nothing.
#include "App/MacDocument.h"

void MacDocument::webAppSaveCustomTemplateData(const Text&, const Text&) {}
void MacDocument::webAppRequestCustomTemplateData(const Text&) {}
void MacDocument::webAppRequestCustomTemplateIndex() {}
void MacDocument::webAppImportCustomTemplate() {}
void MacDocument::webAppExportCustomTemplate(const Text&) {}
void MacDocument::webAppDeleteCustomTemplate(const Text&) {}
void MacDocument::webAppBrowseToAddImageWithAttachmentId(const Text&) {}
void MacDocument::webAppBrowseToAddAttachmentWithAttachmentId(const Text&) {}
void MacDocument::webAppBrowseToAddLink() {}
void MacDocument::webAppBrowseToAddImageLink() {}
void MacDocument::webAppOpenExternalLinkAtPath(const Text&) {}
void MacDocument::webAppOpenAttachmentWithId(const Text&) {}
void MacDocument::webAppConvertPathsToRelative(const Text&) {}
void MacDocument::webAppConvertPathsToAbsolute(const Text&) {}
