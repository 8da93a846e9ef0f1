// The serializer lives in the base library so that every subsystem can save itself.
#pragma once
#include "base/archive.h"
