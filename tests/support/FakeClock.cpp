#include "FakeClock.hpp"
