#pragma once
// One process-wide instance of a kit interface: the one installed last (the
// GTK backend installs its own at start-up, a test its fakes), else a
// headless one made on first use. Every kit service reaches its instance
// through this, so each answers shared() and install() the same way.
#include <memory>
#include <mutex>
#include <utility>

namespace kit {

template <class Interface, class HeadlessDefault>
class SharedService {
public:
    static std::shared_ptr<Interface> get() {
        std::lock_guard<std::mutex> lock(mutex());
        if (!slot()) {
            slot() = std::make_shared<HeadlessDefault>();
        }
        return slot();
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
