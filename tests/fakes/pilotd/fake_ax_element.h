// Test-only Accessibility element with an identity and nothing else: every call
// answers that the element is gone. Enough for code that only stores and compares
// handles.
#pragma once

#include "platform/desktop/ax_element.h"

namespace pilotd::test {

using orv::desktop::AXElementRef;
using orv::desktop::ProcessInstance;

/// An element of `process` named by `id`.
class FakeElement : public orv::desktop::AXElement {
 public:
  // Nothing checks that the id is unique: two objects built with the same process and id count as
  // the same element in `equals`.
  FakeElement(ProcessInstance process, int id) : process_(process), id_(id) {}
  int id() const { return id_; }

  ProcessInstance process() const override { return process_; }
  orv::desktop::AXRead attribute(std::string_view) const override {
    return gone<orv::desktop::AXValue>();
  }
  orv::desktop::AXResult<std::vector<orv::desktop::AXRead>> attributes(
      std::span<const std::string>) const override {
    return gone<std::vector<orv::desktop::AXRead>>();
  }
  orv::desktop::AXResult<std::vector<std::string>> attributeNames() const override {
    return gone<std::vector<std::string>>();
  }
  orv::desktop::AXResult<bool> isSettable(std::string_view) const override { return gone<bool>(); }
  orv::desktop::AXError setAttribute(std::string_view, const orv::desktop::AXValue&) override {
    return orv::desktop::kAXErrorInvalidUIElement;
  }
  orv::desktop::AXResult<std::vector<std::string>> actionNames() const override {
    return gone<std::vector<std::string>>();
  }
  orv::desktop::AXError performAction(std::string_view) override {
    return orv::desktop::kAXErrorInvalidUIElement;
  }
  orv::desktop::AXRead parameterizedAttribute(std::string_view,
                                              const orv::desktop::AXValue&) const override {
    return gone<orv::desktop::AXValue>();
  }
  orv::desktop::AXResult<AXElementRef> elementAtPosition(float, float) const override {
    return gone<AXElementRef>();
  }
  // Unlike the other calls on the element, this one reports success (0), so a caller that sets a
  // timeout first still goes on to the read or action that fails.
  orv::desktop::AXError setMessagingTimeout(float) override { return 0; }
  bool equals(const AXElement& other) const override {
    // The cast yields null for another kind of element, which then compares unequal. Id 3 in two
    // different processes is also unequal, since both fields must match.
    const auto* o = dynamic_cast<const FakeElement*>(&other);
    return o && o->process_ == process_ && o->id_ == id_;
  }
  // Leaves the process out, which keeps equal elements on equal hashes; the same id in two
  // processes collides and `equals` separates them.
  std::size_t hash() const override { return static_cast<std::size_t>(id_); }

 private:
  // Pairs the error with an empty T, such as an empty vector or false, so callers must look at the
  // error to tell this from a real empty answer.
  template <typename T>
  static orv::desktop::AXResult<T> gone() {
    return {orv::desktop::kAXErrorInvalidUIElement, T{}};
  }
  ProcessInstance process_;
  int id_;
};

/// The id of a FakeElement handle.
inline int idOf(const AXElementRef& el) {
  // The cast is unchecked: `el` must be non-null and hold a FakeElement, otherwise the behaviour
  // is undefined.
  return static_cast<const FakeElement&>(*el).id();
}

}  // namespace pilotd::test
