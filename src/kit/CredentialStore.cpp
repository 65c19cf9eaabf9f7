/*
 * Hands shared() and install() to SharedService<CredentialStore>, so that callers reach the
 * installed store without naming its backend.
 */
#include "kit/CredentialStore.h"

#include "kit/SharedService.h"

namespace kit {

using SharedCredentialStore = SharedService<CredentialStore>;

std::shared_ptr<CredentialStore> CredentialStore::shared() { return SharedCredentialStore::get(); }

std::shared_ptr<CredentialStore> CredentialStore::install(std::shared_ptr<CredentialStore> store) {
    return SharedCredentialStore::install(std::move(store));
}

}  // namespace kit
