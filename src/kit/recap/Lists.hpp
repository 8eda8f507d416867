#pragma once
#include "kit/recap/Facts.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct SessionSummary;

// What the day facts' lists share: the verb of a command, ranked counts, text order, the even
// sample, and the guarded conversions of reals to whole numbers.
namespace Recap {

// The verb of a shell command line: "git commit", "npm run build", "ls"; empty when none.
std::string verb(std::string_view command);

// One row per distinct non-empty text (equal when their composed forms are equal; the first
// spelling names the row), by count descending, then by name in text order.
std::vector<Named> counted(const std::vector<std::string>& texts);

// Text order: code points of the composed form.
bool textLess(std::string_view a, std::string_view b);

// At most m elements at positions 0, k, 2k, ... where k = c / m when c >= m, else 1.
template <class T>
std::vector<T> evenSample(const std::vector<T>& items, std::size_t m) {
    const std::size_t step = items.size() >= m && m > 0 ? items.size() / m : 1;
    std::vector<T> sample;
    for (std::size_t i = 0; i < items.size() && sample.size() < m; i += step) sample.push_back(items[i]);
    return sample;
}

// The first n items (all of them when there are fewer).
template <class T>
std::vector<T> firstOf(std::vector<T> items, std::size_t n) {
    if (items.size() > n) items.resize(n);
    return items;
}

// The sum of a summary's counts.
std::int64_t activity(const SessionSummary& summary);

// The computer-use action kinds: "click", "type", "key", "scroll", "drag".
const std::set<std::string, std::less<>>& guiTypes();

// A real that is finite and within the 64-bit integer range once its fraction is dropped.
bool fitsInt64(double value);
// A real as a whole number, the fraction dropped; 0 when it does not fit 64 bits.
std::int64_t wholeNumber(double value);
// Rounded to the nearest whole number, halves away from zero; 0 likewise.
std::int64_t rounded(double value);
// a + b, held at the 64-bit limits instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
// Rounded to cents, halves away from zero.
double cents(double dollars);

}  // namespace Recap
