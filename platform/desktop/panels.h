// Floating panels of the program's own, shaped like AppKit's NSPanel and the parts of
// NSApplication a panel needs: the window server shows them, hands them the events that
// land on them (NSWindow.sendEvent), tells them when they moved, and runs the drag
// sessions they start.
//
// Everything here belongs to the main thread: panels are made, changed and closed there,
// and every call into a PanelDelegate is made there (through the main loop).
//
// Rectangles and points are in AppKit screen coordinates (origin at the bottom left of
// the main screen, y growing upwards), like NSScreen's; a point inside a window is in
// window coordinates (origin at the window's bottom left).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/events.h"
#include "platform/desktop/geometry.h"
#include "platform/desktop/window_list.h"
#include "platform/desktop/workspace.h"

namespace orv::desktop {

/// An NSEvent as a window receives it. The mouse and key types have the CGEventType
/// numbers; `cgEvent` is the Core Graphics event behind it, none for an event the
/// program made in-process without one.
struct WindowEvent {
  EventType type = EventType::null;
  Point locationInWindow;
  std::optional<Event> cgEvent;
};

/// NSDragOperation bits.
enum DragOperation : std::uint64_t {
  kDragOperationNone = 0,
  kDragOperationCopy = 1,
  kDragOperationLink = 2,
  kDragOperationGeneric = 4,
  kDragOperationPrivate = 8,
  kDragOperationMove = 16,
  kDragOperationDelete = 32,
};

/// NSWindowSharingType.
enum class WindowSharing { none = 0, readOnly = 1 };

/// NSWindowStyleMask bits.
enum WindowStyleMask : std::uint64_t {
  kWindowStyleMaskNonactivatingPanel = 1 << 7,  ///< no title bar, close, resize or miniaturise
};

/// NSWindowLevel values.
enum WindowLevel : std::int64_t {
  kFloatingWindowLevel = 3,
};

/// NSWindowCollectionBehavior bits.
enum WindowCollectionBehavior : std::uint64_t {
  kCollectionBehaviorCanJoinAllSpaces = 1 << 0,
  kCollectionBehaviorStationary = 1 << 4,
  kCollectionBehaviorIgnoresCycle = 1 << 6,
  kCollectionBehaviorFullScreenAuxiliary = 1 << 8,
};

/// NSWindowAnimationBehavior values.
enum WindowAnimationBehavior : std::int64_t {
  kWindowAnimationBehaviorNone = 2,
};

/// How a panel is set up, with the NSWindow property each field stands for. The
/// simulated desktop acts on the level, the sharing type, the two "can become" answers
/// and being movable by its background; the rest are kept for a native window.
struct PanelSettings {
  std::string title;
  std::uint64_t styleMask = 0;           ///< NSWindowStyleMask raw value
  std::int64_t level = 0;                ///< NSWindowLevel
  std::uint64_t collectionBehavior = 0;  ///< NSWindowCollectionBehavior raw value
  WindowSharing sharing = WindowSharing::readOnly;
  bool opaque = true;
  bool hasShadow = true;
  bool hidesOnDeactivate = true;
  bool becomesKeyOnlyIfNeeded = false;
  bool releasedWhenClosed = true;
  std::int64_t animationBehavior = 0;  ///< NSWindowAnimationBehavior raw value
  bool excludedFromWindowsMenu = false;
  bool movableByWindowBackground = false;
  bool restorable = true;
  bool accessibilityElement = true;
  bool canBecomeKey = true;   ///< the panel's canBecomeKey override
  bool canBecomeMain = true;  ///< the panel's canBecomeMain override
};

/// What the window server calls on a panel's owner, always on the main thread.
class PanelDelegate {
 public:
  virtual ~PanelDelegate() = default;
  /// NSWindow.sendEvent: an event that landed on the panel or was posted to it.
  virtual void sendEvent(const WindowEvent& event) = 0;
  /// NSWindowDidMoveNotification: the frame's origin changed, by the program or the user.
  virtual void windowDidMove() = 0;
  /// NSDraggingSource's draggingSession(_:endedAt:operation:): a drag the panel began
  /// has ended at `screenPoint` with the operation the drop was accepted with (none
  /// when it was refused or cancelled).
  virtual void draggingSessionEnded(Point screenPoint, std::uint64_t operation) = 0;
};

/// One NSPanel.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  /// NSWindow.windowNumber; the window list names the panel by it.
  [[nodiscard]] virtual WindowId windowNumber() const = 0;
  [[nodiscard]] virtual Rect frame() const = 0;
  /// setFrame(_:display:); a change of origin raises windowDidMove before returning.
  virtual void setFrame(Rect frame, bool display) = 0;
  /// orderFrontRegardless: shows the panel in front even though the app is not active.
  virtual void orderFrontRegardless() = 0;
  virtual void orderOut() = 0;
  /// close: the panel leaves the screen for good; its delegate hears nothing more.
  virtual void close() = 0;
  [[nodiscard]] virtual bool isVisible() const = 0;
  [[nodiscard]] virtual bool isKeyWindow() const = 0;
  /// beginDraggingSession for one file URL (the path of `filePath`), offering
  /// `operationsOutside` to other apps and nothing inside this one, for the mouse-down
  /// that started it. The end arrives through the delegate.
  virtual void beginFileDrag(const std::string& filePath, std::uint64_t operationsOutside,
                             const WindowEvent& mouseDown) = 0;
};

/// The program's own application object and its panels.
class Panels {
 public:
  virtual ~Panels() = default;
  /// NSPanel(contentRect:styleMask:backing:defer:) with these settings, not yet shown.
  /// The delegate is held weakly: once it is gone the panel delivers nothing.
  [[nodiscard]] virtual std::unique_ptr<PanelWindow> makePanel(
      Rect contentRect, const PanelSettings& settings, std::weak_ptr<PanelDelegate> delegate) = 0;

  /// NSApplication.activationPolicy and setActivationPolicy.
  [[nodiscard]] virtual ActivationPolicy activationPolicy() const = 0;
  virtual void setActivationPolicy(ActivationPolicy policy) = 0;
  /// NSApplication.isActive.
  [[nodiscard]] virtual bool isActive() const = 0;
  /// NSApplication.postEvent(_:atStart: false) of an event for one of the program's own
  /// windows: it is delivered to that window's delegate from the main loop, after the
  /// events already queued. The event was made in-process, so it has no `cgEvent`
  /// unless the caller gave it one.
  virtual void postEvent(WindowId window, const WindowEvent& event) = 0;
  /// NSEvent.mouseLocation.
  [[nodiscard]] virtual Point mouseLocation() const = 0;
  /// NSWorkspace.activateFileViewerSelecting of one file URL.
  virtual void revealInFileViewer(const std::string& path) = 0;
};

}  // namespace orv::desktop
