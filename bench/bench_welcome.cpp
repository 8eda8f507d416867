// One frame of the first-run welcome painted offscreen, at 1x and 2x: the blurs are made once,
// so a frame only composites them (the first frame, which makes them, is not measured).
#include "app/ui/WelcomeHero.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

void BM_WelcomeFrame(benchmark::State& state) {
    const qreal scale = qreal(state.range(0));
    WelcomeHero hero([] {});
    QImage frame(int(WelcomeHero::width * scale), int(WelcomeHero::height * scale), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(scale);
    {
        QPainter first(&frame);
        hero.paintAt(first, 0);
    }
    double at = 0;
    for (auto _ : state) {
        QPainter painter(&frame);
        hero.paintAt(painter, at += 1.0 / 60);
    }
}
BENCHMARK(BM_WelcomeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
