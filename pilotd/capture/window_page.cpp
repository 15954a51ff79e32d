// Reading a window's page: web area, document, address field, in that order.
#include "pilotd/capture/window_page.h"

#include <string>

#include "pilotd/core/ax_attr.h"

namespace pilotd {

namespace {

// The window's AXDocument as text: a URL value or a string.
std::optional<std::string> documentAddress(orv::desktop::AXElement& window,
                                           const ReadDeadline& deadline) {
  if (!deadline.arm(window)) return std::nullopt;
  const std::optional<orv::desktop::AXValue> document = axAttr(window, "AXDocument");
  if (!document) return std::nullopt;
  if (const auto* url = document->get<orv::desktop::Url>()) return url->text;
  if (const auto* text = document->get<std::string>()) return *text;
  return std::nullopt;
}

}  // namespace

std::optional<PageURL> windowPage(const orv::desktop::AXElementRef& window,
                                  const ReadDeadline& deadline) {
  if (!window) return std::nullopt;
  if (std::optional<std::string> url = axFind(window, kPageSearchLimit, webAreaURL, deadline);
      url && !url->empty())
    return parsePage(std::move(*url), /*verified=*/true);
  if (std::optional<std::string> document = documentAddress(*window, deadline);
      document && !document->empty())
    return parsePage(std::move(*document), /*verified=*/true);
  std::optional<std::string> typed = axFind(window, kPageSearchLimit, addressFieldText, deadline);
  if (!typed || typed->empty()) return std::nullopt;
  if (typed->find("://") == std::string::npos) typed->insert(0, "https://");
  return parsePage(std::move(*typed), /*verified=*/false);
}

}  // namespace pilotd
