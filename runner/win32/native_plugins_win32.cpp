/*
 * Gives each entry of kNativePlugins its engine registrar, in table order; the engine must not be
 * null.
 */
#include "native_plugins_win32.h"

namespace corvane::win32 {

void RegisterNativePlugins(Engine *engine)
{
    for (const NativePlugin &plugin : kNativePlugins)
        plugin.registerWithRegistrar(engine->registrarForPlugin(plugin.registrarName));
}

} // namespace corvane::win32
