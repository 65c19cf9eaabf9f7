#pragma once
// The factory of one kind of per-window kit object (web views, windows): the
// one installed last (the GTK backend's at start-up, the headless backend's
// or a test's own in tests). Making one before any factory was installed is
// a programming error, reported as SharedService reports a missing service.
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "kit/SharedService.h"

namespace kit {

template <class Interface>
class FactorySlot {
public:
    using Factory = std::function<std::shared_ptr<Interface>()>;

    static std::shared_ptr<Interface> make() {
        Factory factory;
        {
            std::lock_guard<std::mutex> lock(mutex());
            factory = slot();
        }
        if (!factory) NoBackendInstalled(typeid(Interface));
        return factory();
    }

    static Factory install(Factory factory) {
        std::lock_guard<std::mutex> lock(mutex());
        std::swap(slot(), factory);
        return factory;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static Factory& slot() {
        static Factory f;
        return f;
    }
};

}  // namespace kit
