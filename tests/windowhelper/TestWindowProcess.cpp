// A second process with one window for the window tests: opens a window
// titled by its first argument, sized by the next two, prints the window id
// on standard output and keeps the window until it is ended.
#include "TestWindow.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kel-test-window TITLE WIDTH HEIGHT\n");
        return 2;
    }
    kel::test::TestWindow::Options options;
    options.title = argv[1];
    options.width = std::atoi(argv[2]);
    options.height = std::atoi(argv[3]);
    options.rgb = 0x2060d0;
    kel::test::TestWindow window(options);
    std::printf("%lld\n", static_cast<long long>(window.id()));
    std::fflush(stdout);
    for (;;)
        pause();
}
