/*
 * Passes each template operation to the one TemplateManager made in the constructor. Platform text
 * becomes std::string on the way in, and text results become platform text again on the way out.
 * Success flags come back from the manager unchanged, so the caller has to look at them to learn
 * of a failure.
 */
#include "Bridges/TemplateManagerBridge.h"

#include "Templates/TemplateManager.h"

TemplateManagerBridge::TemplateManagerBridge(const PlatformString& templateDirectory)
    : wrappedManager_(std::make_unique<TemplateManager>(ToStdString(templateDirectory))) {}

// Defined here, where TemplateManager is a complete type: the header only forward-declares it, and
// std::unique_ptr needs the full type to delete it.
TemplateManagerBridge::~TemplateManagerBridge() = default;

PlatformString TemplateManagerBridge::templatesIndexJson() { return ToNSString(wrappedManager_->TemplatesIndexJson()); }

bool TemplateManagerBridge::templateWithNameExists(const PlatformString& name) {
    return wrappedManager_->TemplateWithNameExists(ToStdString(name));
}

PlatformString TemplateManagerBridge::templateForName(const PlatformString& name) {
    return ToNSString(wrappedManager_->TemplateForName(ToStdString(name)));
}

bool TemplateManagerBridge::saveTemplateForName(const PlatformString& name, const PlatformString& jsonData) {
    return wrappedManager_->SaveTemplateForName(ToStdString(name), ToStdString(jsonData));
}

bool TemplateManagerBridge::importTemplateFromPath(const PlatformString& path) {
    return wrappedManager_->ImportTemplateFromPath(ToStdString(path));
}

bool TemplateManagerBridge::deleteTemplateWithName(const PlatformString& name) {
    return wrappedManager_->DeleteTemplateWithName(ToStdString(name));
}

bool TemplateManagerBridge::exportTemplateWithName(const PlatformString& name, const PlatformString& toPath) {
    return wrappedManager_->ExportTemplateWithName(ToStdString(name), ToStdString(toPath));
}
