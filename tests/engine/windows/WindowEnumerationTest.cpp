// Windows of this process and of a second one on the test's X server, read
// back through the engine's window enumeration.
#include "Capture/WindowEnumeration.h"

#include "ChildTest.h"
#include "WindowTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace zolv::kel;
using kel::test::OtherProcessWindow;
using kel::test::TestWindow;

namespace {

// Keeps the list's order, topmost window first, so that callers can compare stacking as well as
// membership.
std::vector<int64_t> idsOf(const cWindowList& list)
{
    std::vector<int64_t> ids;
    for (const auto& entry : list)
        ids.push_back(entry.first);
    return ids;
}

// The given windows in the order the list holds them; others are dropped.
std::vector<int64_t> orderAmong(const cWindowList& list, const std::vector<int64_t>& wanted)
{
    // Walking the list and not the wanted ids is what makes the result show stacking order. A
    // wanted window missing from the list makes the result shorter, so comparing against a full
    // vector also catches absences.
    std::vector<int64_t> order;
    for (int64_t id : idsOf(list))
        if (std::find(wanted.begin(), wanted.end(), id) != wanted.end())
            order.push_back(id);
    return order;
}

class WindowEnumeration : public kel::test::WindowTest {};

TEST_F(WindowEnumeration, ListsWindowsTopmostFirstWithTitlesSizesAndOwners)
{
    const auto bottom = openWindow("kel bottom", 320, 240);
    const auto middle = openWindow("kel middle \xF0\x9F\x8E\xAC clip", 400, 300); // U+1F3AC, outside the BMP
    const auto top = openWindow("kel top", 640, 360);
    const std::vector<int64_t> ours{bottom->id(), middle->id(), top->id()};

    // A new window starts on top of its siblings.
    const auto list = enumerateWindows(windowsOfThisProcess, "", true);
    EXPECT_EQ(orderAmong(list, ours), (std::vector<int64_t>{top->id(), middle->id(), bottom->id()}));
    // Raising the lowest window moves it to the front and leaves the other two in their relative
    // order: top, middle, bottom becomes bottom, top, middle. The earlier list is a snapshot and
    // is still used below for the titles it carries.
    bottom->raise();
    EXPECT_EQ(orderAmong(enumerateWindows(windowsOfThisProcess, "", false), ours),
        (std::vector<int64_t>{bottom->id(), top->id(), middle->id()}));

    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == middle->id(); });
    ASSERT_NE(entry, list.end());
    EXPECT_EQ(entry->second, "kel middle \xF0\x9F\x8E\xAC clip");
    EXPECT_EQ(getWindowTitle(middle->id()), "kel middle \xF0\x9F\x8E\xAC clip");
    EXPECT_EQ(getWindowSize(middle->id()), (cWindowSize{400, 300}));
    EXPECT_EQ(getWindowSize(top->id()), (cWindowSize{640, 360}));
    EXPECT_EQ(getWindowProcessName(top->id()), "engine_tests");
    EXPECT_TRUE(isCapturableWindow(top->id()));
}

TEST_F(WindowEnumeration, TitlesAreReadOnlyWhenAskedOrFiltered)
{
    const auto window = openWindow("kel untitled list");
    for (const auto& [id, title] : enumerateWindows(windowsOfThisProcess, "", false))
        EXPECT_EQ(title, "") << id;
    // The title flag is false here too, yet the entry carries its title, because filtering has to
    // read it.
    const auto filtered = enumerateWindows(windowsOfThisProcess, "untitled", false);
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered.front().second, "kel untitled list");
}

TEST_F(WindowEnumeration, SelectorZeroIsThisProcessAndOneIsEveryProcess)
{
    const auto ours = openWindow("kel ours");
    OtherProcessWindow theirs("kel theirs", 200, 100);
    // Zero means the second process has no window to report, and the comparisons below would then
    // be about no window at all.
    ASSERT_NE(theirs.id(), 0);

    const auto own = idsOf(enumerateWindows(windowsOfThisProcess, "", false));
    EXPECT_NE(std::find(own.begin(), own.end(), ours->id()), own.end());
    EXPECT_EQ(std::find(own.begin(), own.end(), theirs.id()), own.end());
    // Passing this process's real id must give the same windows in the same order as selector 0.
    EXPECT_EQ(idsOf(enumerateWindows(static_cast<uint32_t>(getpid()), "", false)), own);

    const auto all = enumerateWindows(windowsOfAllProcesses, "", false);
    // The second process's window was made last, so it is above ours.
    EXPECT_EQ(orderAmong(all, {ours->id(), theirs.id()}), (std::vector<int64_t>{theirs.id(), ours->id()}));
    const auto other = idsOf(enumerateWindows(static_cast<uint32_t>(theirs.pid()), "", false));
    // The whole list is compared, so a window of this process leaking into the other's selection
    // would fail as well.
    EXPECT_EQ(other, std::vector<int64_t>{theirs.id()});
    EXPECT_EQ(getWindowProcessName(theirs.id()), "kel-test-window");
    EXPECT_EQ(getWindowTitle(theirs.id()), "kel theirs");
    EXPECT_EQ(getWindowSize(theirs.id()), (cWindowSize{200, 100}));
}

TEST_F(WindowEnumeration, TheTitleFilterIsCaseSensitive)
{
    const auto window = openWindow("Kel Timeline Editor");
    struct Case {
        const char* filter;
        bool found;
    };
    // The filter matches any part of a title, so "eline Ed" succeeds from inside two words. A
    // filter longer than the title cannot match, even when it begins with the full title.
    const Case cases[] = {
        {"Kel Timeline", true}, {"kel Timeline", false}, {"Timeline Editor", true},
        {"Kel Timeline Editor and more", false}, {"eline Ed", true}, {"KEL", false},
    };
    for (const auto& c : cases) {
        const auto ids = idsOf(enumerateWindows(windowsOfThisProcess, c.filter, false));
        EXPECT_EQ(std::find(ids.begin(), ids.end(), window->id()) != ids.end(), c.found) << c.filter;
    }
    // Finding nothing is reported differently by each lookup: the single handle is -1, while
    // findWindow gives a result that tests false.
    EXPECT_EQ(findWindowHandle(windowsOfAllProcesses, "Kel Timeline"), window->id());
    EXPECT_EQ(findWindowHandle(windowsOfAllProcesses, "kel timeline editor"), -1);
    EXPECT_FALSE(findWindow(windowsOfAllProcesses, "no window has this title 8c1f"));
    EXPECT_EQ(findWindowHandles(windowsOfThisProcess, "Kel Timeline"), std::vector<int64_t>{window->id()});
}

TEST_F(WindowEnumeration, HiddenAndInputOnlyWindowsAreNotListedNorCapturable)
{
    const auto shown = openWindow("kel shown");
    const auto hidden = openWindow("kel hidden");
    // Unmapping leaves the window in existence with a valid id, so it must be left out for its
    // state and not because the id fails to resolve.
    hidden->unmap();
    // An input-only window receives events but has no pixels, so there is nothing to capture even
    // while it is mapped.
    TestWindow::Options inputOnly;
    inputOnly.title = "kel input only";
    inputOnly.inputOnly = true;
    const TestWindow inputWindow(inputOnly);

    const auto ids = idsOf(enumerateWindows(windowsOfAllProcesses, "", false));
    EXPECT_NE(std::find(ids.begin(), ids.end(), shown->id()), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), hidden->id()), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), inputWindow.id()), ids.end());
    EXPECT_FALSE(isCapturableWindow(hidden->id()));
    EXPECT_FALSE(isCapturableWindow(inputWindow.id()));

    // The same id becomes capturable once mapped again, so the answer has to follow the window's
    // current state.
    hidden->map();
    EXPECT_TRUE(isCapturableWindow(hidden->id()));
}

TEST_F(WindowEnumeration, AWindowWithoutOwnerBelongsToProcessZero)
{
    TestWindow::Options options;
    // Other test processes share the display: a title no other test uses.
    options.title = "kel ownerless listed";
    // Although this process makes the window, without a published process id it cannot be
    // attributed to it. It is therefore absent under selector 0, found only among all processes,
    // and its process name reads "unknown".
    options.withProcessId = false;
    const TestWindow window(options);
    const auto own = idsOf(enumerateWindows(windowsOfThisProcess, "", false));
    EXPECT_EQ(std::find(own.begin(), own.end(), window.id()), own.end());
    const auto all = idsOf(enumerateWindows(windowsOfAllProcesses, "kel ownerless listed", false));
    EXPECT_EQ(all, std::vector<int64_t>{window.id()});
    EXPECT_EQ(getWindowProcessName(window.id()), "unknown");
}

TEST_F(WindowEnumeration, ALatin1TitleComesBackAsUtf8AndAsItsOwnBytes)
{
    TestWindow::Options options;
    options.latin1Title = "Caf\xE9 cr\xE8me";
    const TestWindow window(options);
    // Each accented Latin-1 byte becomes two bytes in UTF-8: E9 turns into C3 A9 and E8 into C3
    // A8. The Ansi variant gives back the single bytes.
    EXPECT_EQ(getWindowTitle(window.id()), "Caf\xC3\xA9 cr\xC3\xA8me");
    EXPECT_EQ(getWindowTitleAnsi(window.id()), "Caf\xE9 cr\xE8me");
}

// Ids that are no window must be answered, never end the process: Xlib's
// default error handler would exit on the first BadWindow.
TEST_F(WindowEnumeration, IdsThatAreNoWindowAreSafe)
{
    auto closed = openWindow("kel closed");
    const int64_t closedId = closed->id();
    closed->destroy();
    // The closed id was valid a moment ago. X ids keep their top three bits clear, so 0x7ffffff0
    // cannot belong to a window. The last two do not fit in 32 bits, and cutting them down to that
    // width would turn both into 0.
    const int64_t bogus[] = {closedId, 0, -1, 1, 0x7ffffff0, int64_t{1} << 40, std::numeric_limits<int64_t>::min()};
    for (int64_t id : bogus) {
        EXPECT_FALSE(isCapturableWindow(id)) << id;
        EXPECT_EQ(getWindowTitle(id), "") << id;
        EXPECT_EQ(getWindowTitleAnsi(id), "") << id;
        EXPECT_EQ(getWindowSize(id), (cWindowSize{0, 0})) << id;
        EXPECT_EQ(getWindowProcessName(id), "unknown") << id;
    }
    EXPECT_FALSE(captureRawWindow());
}

TEST_F(WindowEnumeration, TheRootWindowIsNotCapturable)
{
    // Capturing the root would picture the whole desktop.
    const std::string tree = kel::test::runAndCapture({"xwininfo", "-root"});
    const auto at = tree.find("Window id: ");
    ASSERT_NE(at, std::string::npos);
    // The marker is 11 characters long, so the number starts right after it. Base 16 accepts the
    // 0x prefix, and parsing stops at the space that follows the id.
    const int64_t root = std::stoll(tree.substr(at + 11), nullptr, 16);
    EXPECT_FALSE(isCapturableWindow(root));
    EXPECT_EQ(getWindowSize(root), (cWindowSize{0, 0}));
}

TEST_F(WindowEnumeration, ConcurrentQueriesOfWindowsThatComeAndGo)
{
    const auto steady = openWindow("kel steady", 100, 50);
    std::atomic<bool> done{false};
    // Opens and closes up to 200 windows while the readers run, so ids in a list can go stale
    // before they are queried. The flag ends the loop early once the readers have finished.
    std::thread churn([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            auto brief = openWindow("kel brief");
            brief->destroy();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> wrongSizes{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                for (const auto& [id, title] : enumerateWindows(windowsOfAllProcesses, "", true)) {
                    // The window may have been destroyed since it was listed, so these results are
                    // ignored; the calls only have to return. Only the steady window has a known
                    // size to check.
                    getWindowSize(id);
                    getWindowProcessName(id);
                    if (id == steady->id() && getWindowSize(id) != cWindowSize{100, 50})
                        ++wrongSizes;
                }
        });
    // The threads use locals by reference, so all are joined before the counter is read and before
    // those locals go out of scope. Readers come first, to keep windows changing for as long as
    // they query.
    for (auto& reader : readers)
        reader.join();
    done = true;
    churn.join();
    EXPECT_EQ(wrongSizes, 0);
}

// The first process of a container is process 1, which as a selector
// reads "every process": selector 0 must still mean this process alone.
TEST_F(WindowEnumeration, AsProcessOneSelectorZeroIsStillThisProcessAlone)
{
    kel::test::ScratchDir dir;
    // Creates new user and process namespaces with the caller mapped to root. The fork makes the
    // command process 1 of the new namespace, and the fresh /proc mount matches that numbering.
    const std::vector<std::string> asProcessOne{"unshare", "-Urpf", "--mount-proc"};
    std::vector<std::string> probe = asProcessOne;
    probe.push_back("true");
    kel::test::ChildProcess unshare(probe, {}, dir.file("unshare.log"));
    // Running "true" first tells a host that forbids namespaces apart from a failing test: the
    // former skips with the logged reason.
    if (unshare.wait(std::chrono::seconds(20)) != 0) {
        std::ifstream log(dir.file("unshare.log"));
        std::string reason((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        GTEST_SKIP() << "no namespace of our own here: " << reason;
    }
    const OtherProcessWindow other("kel not process one", 160, 120);
    ASSERT_NE(other.id(), 0);
    // The prefix DISABLED_ keeps the second half out of ordinary runs, where it would not be
    // process 1. The other window lives outside the namespace but on the same display, and its id
    // travels in the environment.
    EXPECT_TRUE(kel::test::passesInChildProcess("WindowEnumeration.DISABLED_AsProcessOne",
        {"KEL_TEST_OTHER_WINDOW=" + std::to_string(other.id())}, asProcessOne));
}

TEST_F(WindowEnumeration, DISABLED_AsProcessOne)
{
    ASSERT_EQ(getpid(), 1);
    const char* other = std::getenv("KEL_TEST_OTHER_WINDOW");
    ASSERT_NE(other, nullptr);
    const auto own = openWindow("kel process one", 160, 120);
    // Here selector 0 resolves to process id 1, the same number as the selector for every process.
    // If the resolved id were read as a selector again, the other window would appear in this
    // list.
    EXPECT_EQ(idsOf(enumerateWindows(windowsOfThisProcess, "", false)), std::vector<int64_t>{own->id()});
    // Shows that the other window is still open and visible from here, so its absence above comes
    // from the selection.
    EXPECT_EQ(orderAmong(enumerateWindows(windowsOfAllProcesses, "", false), {own->id(), std::atoll(other)}).size(),
        2u);
}

} // namespace
