#pragma once
#include <string>

// Whether a D-Bus bus answers at all: it takes a connection, authenticates it and answers the
// Hello that makes it a bus's connection, within a bound. Asked before a library that connects
// without one (libdbus authenticates with no time limit) is let near a bus that may be hung:
// one that accepts and never answers holds such a library's thread for good. Blocks the caller
// up to the bound: ask it off any loop that serves.
namespace BusHello {

enum class Answer {
    answered,
    refused,  // no bus there, or it closed the connection: joining it fails at once, waits for nothing
    silent,   // it took the connection and did not answer in time
};

Answer ask(const std::string& address, int timeoutMs);

}  // namespace BusHello
