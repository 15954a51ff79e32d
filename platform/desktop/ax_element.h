// Accessibility elements of other apps, shaped like the macOS AXUIElement API.
//
// Every call answers with an AX error number, exactly as the system API does, so the
// programs map errors the way they would on the real desktop (-25202 means the element
// is gone, -25204 that the app did not answer in time). Attributes and actions are
// named by their AX names ("AXRole", "AXPress").
//
// An element is bound to one process instance, not to a bare pid: once that process
// has ended, every call on the element answers kAXErrorInvalidUIElement, even when a
// new process got the same pid. `ProcessInstance` carries the pid together with a
// launch serial that tells two processes with one pid apart.
//
// Elements are shared handles (`AXElementRef`); they may be used from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop/geometry.h"

namespace orv::desktop {

/// An AX error number; 0 is success, failures are negative.
using AXError = std::int32_t;

inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
/// The element no longer exists (its process ended or it left the tree).
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorInvalidUIElementObserver = -25203;
/// The app did not answer within the messaging time-out, or is busy.
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorNotificationUnsupported = -25207;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorNotificationAlreadyRegistered = -25209;
inline constexpr AXError kAXErrorNotificationNotRegistered = -25210;
/// The calling process lacks the Accessibility grant.
inline constexpr AXError kAXErrorAPIDisabled = -25211;
/// The attribute is supported but currently has no value.
inline constexpr AXError kAXErrorNoValue = -25212;
inline constexpr AXError kAXErrorParameterizedAttributeUnsupported = -25213;
inline constexpr AXError kAXErrorNotEnoughPrecision = -25214;

/// One launch of a process: the pid plus a serial that is unique per launch for the
/// lifetime of the desktop, so a reused pid never matches an older instance.
struct ProcessInstance {
  pid_t pid = 0;
  std::uint64_t serial = 0;
  friend bool operator==(const ProcessInstance&, const ProcessInstance&) = default;
};

/// A URL value (AXURL may be a URL or a plain string; the two stay distinct).
struct Url {
  std::string text;
  friend bool operator==(const Url&, const Url&) = default;
};

class AXElement;
using AXElementRef = std::shared_ptr<AXElement>;

/// An attribute value: absent, or one of the types the Accessibility API hands out.
/// Numbers keep whether they were integers (CFNumber of an integer type) or not.
struct AXValue {
  using Array = std::vector<AXValue>;
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Point, Size,
                               Rect, Range, AXElementRef, Array, Url>;
  Storage v;

  AXValue() = default;
  template <typename T>
  requires std::is_constructible_v<Storage, T&&> AXValue(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(v); }
  template <typename T>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<T>(v);
  }
  /// The value as T, or nullptr when it holds another type.
  template <typename T>
  [[nodiscard]] const T* get() const {
    return std::get_if<T>(&v);
  }
  /// True for an integer or a float.
  [[nodiscard]] bool isNumber() const { return is<std::int64_t>() || is<double>(); }
  /// An integer or a float as a double; 0 for anything else.
  [[nodiscard]] double number() const {
    if (const auto* i = get<std::int64_t>()) return static_cast<double>(*i);
    if (const auto* d = get<double>()) return *d;
    return 0;
  }

  /// Structural equality; elements compare with AXElement::equals.
  friend bool operator==(const AXValue& a, const AXValue& b);
};

/// The outcome of one Accessibility call: an error number and, on success, the value.
template <typename T>
struct AXResult {
  AXError error = kAXErrorSuccess;
  T value{};
  [[nodiscard]] bool ok() const { return error == kAXErrorSuccess; }
};

using AXRead = AXResult<AXValue>;

/// One Accessibility element of some process (or the system-wide element).
class AXElement {
 public:
  virtual ~AXElement() = default;

  /// The process instance the element belongs to; pid 0 for the system-wide element.
  [[nodiscard]] virtual ProcessInstance process() const = 0;
  [[nodiscard]] pid_t pid() const { return process().pid; }

  /// AXUIElementCopyAttributeValue.
  [[nodiscard]] virtual AXRead attribute(std::string_view name) const = 0;
  /// AXUIElementCopyMultipleAttributeValues without options: the call's own error, and
  /// on success one slot per name in order, each with its own error number.
  [[nodiscard]] virtual AXResult<std::vector<AXRead>> attributes(
      std::span<const std::string> names) const = 0;
  /// AXUIElementCopyAttributeNames.
  [[nodiscard]] virtual AXResult<std::vector<std::string>> attributeNames() const = 0;
  /// AXUIElementIsAttributeSettable.
  [[nodiscard]] virtual AXResult<bool> isSettable(std::string_view name) const = 0;
  /// AXUIElementSetAttributeValue.
  virtual AXError setAttribute(std::string_view name, const AXValue& value) = 0;

  /// AXUIElementCopyActionNames.
  [[nodiscard]] virtual AXResult<std::vector<std::string>> actionNames() const = 0;
  /// AXUIElementPerformAction.
  virtual AXError performAction(std::string_view action) = 0;

  /// AXUIElementCopyParameterizedAttributeValue (e.g. "AXBoundsForRange" with a Range).
  [[nodiscard]] virtual AXRead parameterizedAttribute(std::string_view name,
                                                      const AXValue& parameter) const = 0;

  /// AXUIElementCopyElementAtPosition: on an application element or the system-wide
  /// element, the deepest element under a point in global display points.
  [[nodiscard]] virtual AXResult<AXElementRef> elementAtPosition(float x, float y) const = 0;

  /// AXUIElementSetMessagingTimeout: how long later calls on this element wait for the
  /// app before answering kAXErrorCannotComplete; 0 restores the global default.
  virtual AXError setMessagingTimeout(float seconds) = 0;

  /// CFEqual: true when both handles name the same element of the same process instance.
  [[nodiscard]] virtual bool equals(const AXElement& other) const = 0;
  /// CFHash: equal elements hash equally.
  [[nodiscard]] virtual std::size_t hash() const = 0;
};

/// Equality and hashing of handles for unordered containers; null handles are equal
/// only to each other.
struct AXElementRefEqual {
  bool operator()(const AXElementRef& a, const AXElementRef& b) const {
    if (!a || !b) return !a && !b;
    return a->equals(*b);
  }
};
struct AXElementRefHash {
  std::size_t operator()(const AXElementRef& e) const { return e ? e->hash() : 0; }
};

/// Where elements come from: the application element of a pid and the system-wide
/// element (AXUIElementCreateApplication, AXUIElementCreateSystemWide).
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  /// The application element of the process that has this pid now; when no process has
  /// it, an element on which every call answers kAXErrorInvalidUIElement.
  [[nodiscard]] virtual AXElementRef applicationElement(pid_t pid) = 0;
  /// The system-wide element (focused application, hit testing across apps).
  [[nodiscard]] virtual AXElementRef systemWideElement() = 0;
};

inline bool operator==(const AXValue& a, const AXValue& b) {
  if (a.v.index() != b.v.index()) return false;
  if (const auto* e = a.get<AXElementRef>()) return AXElementRefEqual{}(*e, *b.get<AXElementRef>());
  return a.v == b.v;
}

}  // namespace orv::desktop
