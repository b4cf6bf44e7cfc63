#include "VantorelShared/platform/SessionBackend.h"

namespace vantorel {

const SessionBackend& sessionBackend() {
    const auto backends = builtInSessionBackends();
    for (const SessionBackend* backend : backends) {
        if (backend->servesThisSession())
            return *backend;
    }
    return *backends.back();
}

} // namespace vantorel
