#include "FakeApplications.hpp"
