// One window picture as capture takes it: the pixels of a 2560 x 1600 window through
// Composite on an Xvfb of the benchmark's own, resized to 2000 px wide and encoded as JPEG.
#include "platform/formats/Images.hpp"
#include "platform/x11/X11Screen.hpp"

#include "DesktopSession.hpp"
#include "TempDir.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>

// Xlib has a type named Screen of its own.
#define Screen XlibScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Screen
#include <sys/resource.h>
#include <unistd.h>

namespace {

void shot(benchmark::State& state) {
    DesktopSession desktop({"-screen", "0", "2600x1700x24"});
    if (desktop.missing()) return state.SkipWithError(("needs " + *desktop.missing()).c_str());
    TempDir home;
    Display* display = XOpenDisplay(desktop.display().c_str());
    ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 2560, 1600, 0, 0, 0x336699);
    long pid = ::getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(display, window);
    XSync(display, False);
    X11Screen screen(desktop.environment(home.path()));
    const auto windows = screen.windows(::getpid());
    if (windows.empty()) return state.SkipWithError("no window");
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto pixels = screen.pixels(windows[0]);
        // As capture sizes it: at most 2000 pixels wide.
        const double scale = std::min(1.0, 2000.0 / pixels->width);
        const int width = int(pixels->width * scale), height = int(pixels->height * scale);
        const auto scaled = Images::resized(std::move(*pixels), width, height);
        const auto jpeg = Images::jpeg(*scaled, 70);
        bytes = jpeg->size();
        benchmark::DoNotOptimize(bytes);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["jpeg_bytes"] = double(bytes);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    XCloseDisplay(display);
}

}  // namespace

BENCHMARK(shot)->Unit(benchmark::kMillisecond)->Iterations(20);
