// The serialiser test helpers moved to support/archive_bytes.h; this name stays for the tests
// that still include it from here.
#pragma once

#include "support/archive_bytes.h"
