// The error code a piece of test code ends with.
#pragma once

#include <functional>

#include "base/error.h"

// The code of the TError that fn throws; 0 when it throws none.
inline int ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const TError& e) {
    return e.GetCode();
  }
  return 0;
}
