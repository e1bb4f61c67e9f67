#pragma once

// A dynamic library loaded at run time by its file name, unloaded when the
// handle goes.

#include <memory>
#include <string>

namespace kel::platform {

class SharedLibrary
{
public:
    // Loads by name through the system's standard search order; an empty
    // handle when that fails.
    static SharedLibrary open(const std::string& fileName);

    explicit operator bool() const { return handle != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;

private:
    struct Closer {
        void operator()(void* library) const noexcept;
    };
    std::unique_ptr<void, Closer> handle;
};

// The file name of the NDI runtime library on this platform.
std::string ndiRuntimeFileName();

} // namespace kel::platform
