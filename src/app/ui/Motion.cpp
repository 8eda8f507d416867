#include "app/ui/Motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Motion {

namespace {

// y of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2) at x.
double bezier(double x, double x1, double y1, double x2, double y2) {
    x = std::clamp(x, 0.0, 1.0);
    auto at = [](double t, double a, double b) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (at(t, x1, x2) < x) low = t;
        else high = t;
    }
    return at(t, y1, y2);
}

}  // namespace

double easeInOut(double progress) {
    return bezier(progress, 0.42, 0, 0.58, 1);
}

double easeOut(double progress) {
    return bezier(progress, 0, 0, 0.58, 1);
}

double spring(double seconds, double response, double damping) {
    if (seconds <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    if (damping >= 1) return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
    const double decay = damping * omega;
    const double swing = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * seconds) * (std::cos(swing * seconds) + decay / swing * std::sin(swing * seconds));
}

double backAndForth(double seconds, double half) {
    const double cycles = std::max(0.0, seconds) / half;
    const double whole = std::floor(cycles);
    double progress = cycles - whole;
    if (std::fmod(whole, 2.0) != 0.0) progress = 1 - progress;
    return easeInOut(progress);
}

}  // namespace Motion
