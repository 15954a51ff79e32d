// What a capture task hands the op that waits for it, through a shared OneShot (so a
// completion that arrives after the op gave up, or never arrives, touches nothing that
// is gone): its value, a refusal passed on unchanged, or a platform error's description
// ("" when the platform gave none).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/dispatch/one_shot.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

template <typename T>
using CaptureResult = std::variant<T, HelperError, std::string>;

template <typename T>
using CaptureHandover = orv::dispatch::OneShot<CaptureResult<T>>;

/// The value a capture task handed over. Throws its refusal as it is, a platform error
/// as `failedPrefix` followed by the description, and `noValue` when it gave neither.
template <typename T>
T capturedValue(CaptureResult<T> result, std::string_view failedPrefix, std::string_view noValue) {
  if (auto* value = std::get_if<T>(&result)) return std::move(*value);
  if (auto* refused = std::get_if<HelperError>(&result)) throw std::move(*refused);
  const std::string& error = std::get<std::string>(result);
  if (!error.empty()) throw HelperError::failed(std::string(failedPrefix) + error);
  throw HelperError::failed(std::string(noValue));
}

}  // namespace pilotd
