// The program: the desktop backend of the kit, the application delegate, and
// the application's run.
#include <memory>

#include "App/MacAppDelegate.h"
#include "App/MacAppServices.h"
#include "App/ProgramResources.h"
#include "Services/ProgramUpdates.h"
#include "kit/Application.h"
#include "kit/Log.h"
#include "kit/gtk/Backends.h"

namespace {

constexpr char kApplicationId[] = "com.tindlewick.OstrelSendral";

}  // namespace

int main(int argc, char** argv) {
    kit::gtk::PrepareLocale();
    kit::gtk::InstallBackends(kApplicationId);
    const std::string resources = FindResourcesFolder();
    if (resources.empty()) kit::Log("Ostrel Sendral: the program's resources were not found");
    auto delegate = std::make_shared<MacAppDelegate>(resources, MakeDefaultAppServices(resources));
    const std::shared_ptr<kit::Application> application = kit::Application::shared();
    application->setDelegate(delegate);
    const int status = application->run(argc, argv);
    // Windows and documents go while the toolkit is still there.
    application->setDelegate(nullptr);
    delegate.reset();
    // After a program update installed at once: the new program takes over.
    RelaunchProgramIfRequested(argv);
    return status;
}
