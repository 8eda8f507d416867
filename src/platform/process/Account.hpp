#pragma once
#include <string>
#include <string_view>

// The account the process runs as.
namespace Account {

// The full name the system records for this account (the redactor's name parts); empty when
// there is none.
std::string fullName();

// The full name in a passwd GECOS field: its first comma-separated part.
std::string fullNameFromGecos(std::string_view gecos);

}  // namespace Account
