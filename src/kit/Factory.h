#pragma once
// The factory of one kind of per-window kit object (web views, windows): the
// one installed last (the GTK backend's at start-up, a test's own), else one
// that makes the headless kind.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace kit {

template <class Interface, class HeadlessDefault>
class FactorySlot {
public:
    using Factory = std::function<std::shared_ptr<Interface>()>;

    static std::shared_ptr<Interface> make() {
        Factory factory;
        {
            std::lock_guard<std::mutex> lock(mutex());
            factory = slot();
        }
        return factory ? factory() : std::make_shared<HeadlessDefault>();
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
