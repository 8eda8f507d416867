#pragma once

// The timing curves of the panel's animations, as functions of progress or time, so a frame
// can be drawn for any instant.
namespace Motion {

// Cubic Bézier ease-in-out (0.42, 0, 0.58, 1) and ease-out (0, 0, 0.58, 1), progress 0..1.
double easeInOut(double progress);
double easeOut(double progress);
// A spring settling from 0 to 1: `response` the period of its undamped swing in seconds,
// `damping` the fraction of critical damping.
double spring(double seconds, double response, double damping);
// 0..1..0..1 as `seconds` runs through half-cycles of `half` seconds, eased in and out.
double backAndForth(double seconds, double half);

}  // namespace Motion
