/*
 * Checks the Linux system queries in two ways: text parsers against tables of literal inputs, and
 * the adapter listing against a fake PCI tree on disk. The fixture builds that tree in a scratch
 * directory, so a test decides which devices, attribute files and id database the lister sees. The
 * last test asks the real machine instead and asserts only what holds on varied hardware.
 */
#include "kel/platform/SystemInfo.h"
#include "kel/platform/linux/SystemInfoLinux.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace kel::platform;
using namespace kel::platform::linux_detail;

namespace {

TEST(SystemInfoLinux, ArchitectureFromMachineName)
{
    // Near misses show that names are matched narrowly: i686 and i386 give X86 but i786 gives
    // Unknown, and an empty name is Unknown rather than a failure.
    const std::pair<const char*, ProcessorArchitecture> cases[] = {
        {"x86_64", ProcessorArchitecture::X64},   {"amd64", ProcessorArchitecture::X64},
        {"i686", ProcessorArchitecture::X86},     {"i386", ProcessorArchitecture::X86},
        {"aarch64", ProcessorArchitecture::Arm64}, {"arm64", ProcessorArchitecture::Arm64},
        {"armv7l", ProcessorArchitecture::Arm},   {"riscv64", ProcessorArchitecture::Unknown},
        {"i786", ProcessorArchitecture::Unknown}, {"", ProcessorArchitecture::Unknown},
    };
    for (const auto& [machine, expected] : cases)
        EXPECT_EQ(architectureFromMachine(machine), expected) << machine;
}

TEST(SystemInfoLinux, VersionFromKernelRelease)
{
    struct Case {
        const char* release;
        std::uint32_t major, minor, build;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
        {"4.19.128+", 4, 19, 128},
        {"6.8", 6, 8, 0},
        {"7", 7, 0, 0},
        {"not-a-version", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const OsVersion version = osVersionFromRelease(c.release);
        EXPECT_EQ(version.name, "Linux");
        EXPECT_EQ(version.major, c.major) << c.release;
        EXPECT_EQ(version.minor, c.minor) << c.release;
        EXPECT_EQ(version.build, c.build) << c.release;
    }
}

// A throw-away directory tree that looks like /sys/bus/pci/devices.
class FakePciBus : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root / "devices"); }

    // Values are written as text with a trailing newline, and callers pass the 0x prefix
    // themselves. Each stream is a temporary that closes at the end of its statement, so the files
    // are complete before the lister reads them.
    void addDevice(const std::string& address, const std::string& pciClass, const std::string& vendor,
                   const std::string& device)
    {
        const fs::path dir = root / "devices" / address;
        fs::create_directories(dir);
        std::ofstream(dir / "class") << pciClass << "\n";
        std::ofstream(dir / "vendor") << vendor << "\n";
        std::ofstream(dir / "device") << device << "\n";
    }
    fs::path writeIds(const std::string& text)
    {
        std::ofstream(root / "pci.ids") << text;
        return root / "pci.ids";
    }

    // Must stay declared before root, whose initialiser calls scratch.path(); members are built in
    // declaration order.
    kel::test::ScratchDir scratch;
    const fs::path root = scratch.path();
};

TEST_F(FakePciBus, ListsDisplayClassDevicesInBusOrderWithDatabaseNames)
{
    // The devices are added out of address order, so the expected list also proves the sorting.
    // Classes 0x030200 and 0x030000 share the base class 03; 0x040300 does not.
    addDevice("0000:01:00.0", "0x030200", "0x10de", "0x1eb8"); // 3D controller, unnamed
    addDevice("0000:00:1f.3", "0x040300", "0x8086", "0xa348"); // audio: not listed
    addDevice("0000:00:02.0", "0x030000", "0x8086", "0x3e92"); // VGA, named
    // Vendor 10de is in the database but device 1eb8 is not, and then the whole name falls back to
    // "10de:1eb8" instead of mixing a vendor name with an id. The two-tab subsystem line and the C
    // section must not be taken for devices or vendors.
    const fs::path ids = writeIds("# comment\n"
                                  "8086  Intel Corporation\n"
                                  "\t3e91  Other GPU\n"
                                  "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
                                  "\t\t1028 085a  Subsystem name\n"
                                  "10de  NVIDIA Corporation\n"
                                  "\t1eb9  Some other device\n"
                                  "C 03  Display controller\n"
                                  "\t00  VGA compatible controller\n");

    EXPECT_EQ(pciDisplayAdapterNames(root / "devices", ids),
              (std::vector<std::string>{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]", "10de:1eb8"}));
}

TEST_F(FakePciBus, WithoutDatabaseAdaptersAreNamedByIds)
{
    addDevice("0000:00:02.0", "0x030000", "0x1af4", "0x1050");
    EXPECT_EQ(pciDisplayAdapterNames(root / "devices", root / "missing.ids"),
              std::vector<std::string>{"1af4:1050"});
}

TEST_F(FakePciBus, InstalledDatabaseNamesAVirtioGpu)
{
    // The expected name is read from the host's own database, so without that file there is
    // nothing to compare.
    if (!fs::exists(pciIdsFile))
        GTEST_SKIP() << "no PCI id database installed";
    addDevice("0000:00:02.0", "0x030000", "0x1af4", "0x1050");
    EXPECT_EQ(pciDisplayAdapterNames(root / "devices", pciIdsFile),
              std::vector<std::string>{"Red Hat, Inc. Virtio 1.0 GPU"});
}

TEST_F(FakePciBus, UnreadableOrMissingEntriesAreSkipped)
{
    fs::create_directories(root / "devices" / "0000:00:03.0"); // no attribute files
    std::ofstream(root / "devices" / "0000:00:04.0"); // not even a directory
    // Vendor and device are valid here, so the unparsable class alone keeps the entry out.
    addDevice("0000:00:05.0", "garbage", "0x8086", "0x3e92");
    EXPECT_TRUE(pciDisplayAdapterNames(root / "devices", root / "missing.ids").empty());
    EXPECT_TRUE(pciDisplayAdapterNames(root / "no-such-dir", root / "missing.ids").empty());
}

TEST(SystemInfo, ThisMachineAnswersEveryQuery)
{
    EXPECT_GT(logicalProcessorCount(), 0u);
    EXPECT_EQ(osVersion().name, "Linux");
    // An empty list passes, as on a machine without a display adapter; only a blank name fails.
    for (const std::string& name : displayAdapterNames())
        EXPECT_FALSE(name.empty());
#if defined(__x86_64__)
    EXPECT_EQ(processorArchitecture(), ProcessorArchitecture::X64);
    // CPUID leaf 0 reports the highest basic leaf in EAX, which is element 0 of the result.
    auto vendor = cpuid(0);
    ASSERT_TRUE(vendor.has_value());
    EXPECT_GT((*vendor)[0], 0u) << "highest basic leaf";
#endif
}

} // namespace
