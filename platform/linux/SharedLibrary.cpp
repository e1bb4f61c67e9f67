/*
 * Loads a shared library at run time and looks up its symbols; the handle's deleter unloads it, so
 * pointers obtained from symbol must not be used after the owning object is gone.
 */
#include "kel/platform/SharedLibrary.h"

#include <dlfcn.h>

namespace kel::platform {

SharedLibrary SharedLibrary::open(const std::string& fileName)
{
    SharedLibrary library;
    library.handle.reset(dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL));
    return library;
}

void* SharedLibrary::symbol(const char* name) const
{
    return handle ? dlsym(handle.get(), name) : nullptr;
}

void SharedLibrary::Closer::operator()(void* library) const noexcept
{
    dlclose(library);
}

std::string ndiRuntimeFileName()
{
    // The Linux runtime of NDI 6 installs under its soname.
    return "libndi.so.6";
}

} // namespace kel::platform
