#include "kit/SharedService.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string>

#include "kit/Log.h"

namespace kit {

void NoBackendInstalled(const std::type_info& interface) {
    int status = 0;
    char* readable = abi::__cxa_demangle(interface.name(), nullptr, nullptr, &status);
    Log(std::string("kit: no backend installed for ") + (status == 0 && readable ? readable : interface.name()));
    std::free(readable);
    std::abort();
}

}  // namespace kit
