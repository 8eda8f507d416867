#pragma once
#include "kit/redact/Redactor.hpp"

#include "FakeDefaults.hpp"
#include "FakeLog.hpp"

#include <string>

// A redactor over `home` with no full name and no excluded applications, for the tests of
// components that take one; what it logs is not read.
inline Redactor testRedactor(std::string home) {
    static FakeDefaults defaults;
    static FakeLog log;
    return Redactor(std::move(home), "", defaults, log);
}
