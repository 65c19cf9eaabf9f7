#pragma once
// The shell's one template manager, with platform text in and out. Made by
// the application delegate at start-up and used by every document window, on
// the main thread.
#include <memory>

#include "Foundation/PlatformText.h"

class TemplateManager;

class TemplateManagerBridge {
public:
    // initWithTemplateDirectory:
    explicit TemplateManagerBridge(const PlatformString& templateDirectory);
    ~TemplateManagerBridge();
    TemplateManagerBridge(const TemplateManagerBridge&) = delete;
    TemplateManagerBridge& operator=(const TemplateManagerBridge&) = delete;

    PlatformString templatesIndexJson();
    bool templateWithNameExists(const PlatformString& name);
    PlatformString templateForName(const PlatformString& name);
    bool saveTemplateForName(const PlatformString& name, const PlatformString& jsonData);
    bool importTemplateFromPath(const PlatformString& path);
    bool deleteTemplateWithName(const PlatformString& name);
    bool exportTemplateWithName(const PlatformString& name, const PlatformString& toPath);

private:
    std::unique_ptr<TemplateManager> wrappedManager_;
};
