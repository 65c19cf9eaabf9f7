#pragma once
// One process-wide instance of a kit interface: the one installed last. The
// program installs the GTK backend at start-up (kit::gtk::InstallBackends),
// tests the headless one (kit::headless::InstallBackends) and then their own
// fakes. Asking before anything was installed is a programming error: it is
// logged with the interface's name and the process aborts, rather than
// running on a fake nobody chose. Every kit service reaches its instance
// through this, so each answers shared() and install() the same way.
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace kit {

// Logs "kit: no backend installed for <interface>" and aborts.
[[noreturn]] void NoBackendInstalled(const std::type_info& interface);

template <class Interface>
class SharedService {
public:
    static std::shared_ptr<Interface> get() {
        std::shared_ptr<Interface> service;
        {
            std::lock_guard<std::mutex> lock(mutex());
            service = slot();
        }
        if (!service) NoBackendInstalled(typeid(Interface));
        return service;
    }

    // Makes service the process's instance and answers the one it replaces.
    static std::shared_ptr<Interface> install(std::shared_ptr<Interface> service) {
        std::lock_guard<std::mutex> lock(mutex());
        std::swap(slot(), service);
        return service;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::shared_ptr<Interface>& slot() {
        static std::shared_ptr<Interface> s;
        return s;
    }
};

}  // namespace kit
