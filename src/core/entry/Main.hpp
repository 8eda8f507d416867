#pragma once
#include <string>
#include <vector>

struct EntryContext;

// The process entry: one executable is the command-line client (`pair`, `status`), the
// installer of the service and the terminal command (`setup`), or the application.
namespace Main {

// Dispatches on `arguments` (those after the program path) and returns the exit status.
int main(const std::vector<std::string>& arguments, const EntryContext& context);

}  // namespace Main

// After a successful `pair`: polls the resident copy until the phone has joined or 600 s have
// passed, and says what it waits for and how that ended.
void waitForPhone(const EntryContext& context);
