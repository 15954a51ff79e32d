// The page a browser window shows, read from its Accessibility tree: the address of its
// first web area, else the window's document, both read from the page itself, else the
// text of its address field, which only says what the user typed or the browser shows
// and so is not verified.
#pragma once

#include <optional>

#include "pilotd/capture/ax_find.h"
#include "pilotd/page_policy/page_policy.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// The window's page, or none when no address could be read (also when the first
/// address field holds no text, and once the deadline has passed). An address-field
/// text without "://" is read as https.
std::optional<PageURL> windowPage(const orv::desktop::AXElementRef& window,
                                  const ReadDeadline& deadline);

}  // namespace pilotd
