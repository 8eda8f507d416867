#pragma once
#include <string_view>

class Redactor;

namespace Drift {

// Whether a key or record-kind name may be written out as it is (else it shows as "*"): at
// most 48 characters, nothing that looks like an identifier (a digit together with a "-", or
// with a "_"-separated piece of 6 or more characters), no "__", only letters, digits, "_" and
// "-" after a leading letter or "_", no run of 12 lower-case hex digits, and nothing the
// redactor would change.
bool plain(std::string_view text, const Redactor& redact);

}  // namespace Drift
