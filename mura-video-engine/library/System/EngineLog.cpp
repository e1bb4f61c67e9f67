#include "System/EngineLog.h"

#include <streambuf>

namespace zolv::kel {

namespace {

// Accepts every character and keeps none.
class cNullBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

thread_local cNullBuffer nowhere;

} // namespace

std::ostream& engineLog()
{
    // One stream per thread: the pipeline threads log concurrently.
    thread_local std::ostream stream(&nowhere);
    return stream;
}

void setEngineLogDestination(std::streambuf* destination)
{
    engineLog().rdbuf(destination ? destination : &nowhere);
}

} // namespace zolv::kel
