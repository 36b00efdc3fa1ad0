#pragma once

#include "engine.h"

namespace corvane {

// Channel "corvane/secure_storage", one secret text per target name:
// "read" {"target"} answers the text or null; "write" {"target", "secret"}
// and "delete" {"target"} answer null. A refused write answers the error
// "write_failed" with the platform's error code as its details.
void registerSecureStoragePlugin(PluginRegistrar &registrar);

} // namespace corvane
