#pragma once

// The editor's component framework as the plug-in sees it: identifiers,
// result codes, the basic unknown interface and a counted-reference holder.
// Everything the framework would supply is declared in this folder, so a port
// to the editor's real SDK replaces the folder and nothing else.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

// Framework texts are zero-terminated UTF-16.
using acfUniChar = char16_t;

// A 128-bit identifier of a class, an interface or an attribute.
struct acfUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const acfUID& a, const acfUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
using acfIID = acfUID;
using acfCLSID = acfUID;

namespace acf_detail {
constexpr uint32_t hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    throw "not a hexadecimal digit";
}
constexpr uint32_t hexField(const char* text, int begin, int digits)
{
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i)
        value = value << 4 | hexDigit(text[begin + i]);
    return value;
}
} // namespace acf_detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as an identifier, checked at compile time.
consteval acfUID acfUIDFromText(const char (&text)[39])
{
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
        text[24] != '-' || text[37] != '}')
        throw "identifier text is not {8-4-4-4-12}";
    acfUID uid{acf_detail::hexField(text, 1, 8), static_cast<uint16_t>(acf_detail::hexField(text, 10, 4)),
               static_cast<uint16_t>(acf_detail::hexField(text, 15, 4)), {}};
    uid.Data4[0] = static_cast<uint8_t>(acf_detail::hexField(text, 20, 2));
    uid.Data4[1] = static_cast<uint8_t>(acf_detail::hexField(text, 22, 2));
    for (int i = 0; i < 6; ++i)
        uid.Data4[2 + i] = static_cast<uint8_t>(acf_detail::hexField(text, 25 + 2 * i, 2));
    return uid;
}

// 32-bit results; negative means failure.
using ACFRESULT = int32_t;

constexpr ACFRESULT ACF_OK = 0;
constexpr ACFRESULT ACF_FALSE = 1;
constexpr ACFRESULT ACF_E_NOTIMPL = static_cast<ACFRESULT>(0x80000001u);
constexpr ACFRESULT ACF_E_OUTOFMEMORY = static_cast<ACFRESULT>(0x80000002u);
constexpr ACFRESULT ACF_E_INVALIDARG = static_cast<ACFRESULT>(0x80000003u);
constexpr ACFRESULT ACF_E_NOINTERFACE = static_cast<ACFRESULT>(0x80000004u);
constexpr ACFRESULT ACF_E_POINTER = static_cast<ACFRESULT>(0x80000005u);
constexpr ACFRESULT ACF_E_FAIL = static_cast<ACFRESULT>(0x80000008u);
constexpr ACFRESULT ACF_E_UNEXPECTED = static_cast<ACFRESULT>(0x8000FFFFu);
constexpr ACFRESULT ACF_CLASS_E_CLASSNOTAVAILABLE = static_cast<ACFRESULT>(0x80040111u);
// Hardware SDK results.
constexpr ACFRESULT HWSDK_E_VIDEO_RUNNING = static_cast<ACFRESULT>(0x80000009u);
constexpr ACFRESULT HWSDK_E_NO_HOST_LOG = static_cast<ACFRESULT>(0x8A030046u);
constexpr ACFRESULT HWSDK_E_NULL_ARGUMENT = static_cast<ACFRESULT>(0x8A030031u);

constexpr bool ACFSUCCEEDED(ACFRESULT result) { return result >= 0; }
constexpr bool ACFFAILED(ACFRESULT result) { return result < 0; }

// Slots 0 to 2 of every interface. Interfaces have no virtual destructor:
// objects go away through Release, never through delete on an interface.
class IACFUnknown
{
public:
    virtual ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IACFUnknown() = default;
};

constexpr acfIID IID_IACFUnknown = acfUIDFromText("{00000000-0000-0000-C000-000000000046}");

// The two helpers below are the plug-in's own, not the framework's: a port
// to the editor's SDK keeps them beside its headers.

// An object's atomic reference count; add() and drop() answer the new
// count, and the object destroys itself when drop() answers 0.
class ACFRefCount
{
public:
    explicit ACFRefCount(uint32_t initial) : count(initial) {}
    uint32_t add() { return count.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t drop() { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32_t value() const { return count.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> count;
};

// Holds one counted reference; adopt() takes over a reference the caller
// already owns (a creation or lookup result), copy() adds one.
template <class T>
class ACFPtr
{
public:
    ACFPtr() = default;
    ACFPtr(std::nullptr_t) {}
    ACFPtr(const ACFPtr& other) : p(other.p) { if (p) p->AddRef(); }
    ACFPtr(ACFPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~ACFPtr() { reset(); }
    ACFPtr& operator=(ACFPtr other) noexcept
    {
        std::swap(p, other.p);
        return *this;
    }

    static ACFPtr adopt(T* owned)
    {
        ACFPtr ptr;
        ptr.p = owned;
        return ptr;
    }
    static ACFPtr copy(T* borrowed)
    {
        if (borrowed)
            borrowed->AddRef();
        return adopt(borrowed);
    }

    void reset()
    {
        if (T* old = std::exchange(p, nullptr))
            old->Release();
    }
    // Gives the reference away.
    T* detach() { return std::exchange(p, nullptr); }

    T* get() const { return p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }

    // The out argument of a creation or lookup; the old reference goes first.
    T** put()
    {
        reset();
        return &p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

private:
    T* p = nullptr;
};
