// What an action throws: the ErrorInfo of the varnoq::Error it raises (a
// number 0 and an empty description when it raises none), or the number.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/common/error.h"

namespace varnoq::test_support {

template <typename Action>
ErrorInfo ErrorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const Error& e) {
    return e.Info();
  }
  return {};
}

template <typename Action>
int32_t ErrorNumberOf(Action&& action) {
  return ErrorOf(std::forward<Action>(action)).number;
}

}  // namespace varnoq::test_support
