#pragma once
#include <string>
#include <vector>

// How many windows of `size` ("360x660") are mapped and viewable on the X display `display`,
// as xwininfo sees them.
int mappedWindows(const std::string& display, const std::string& size);
// Where each of them sits, as "+x+y".
std::vector<std::string> mappedPlaces(const std::string& display, const std::string& size);
// Their window ids, as "0x..." (as xwininfo and xprop write them).
std::vector<std::string> mappedIds(const std::string& display, const std::string& size);
