/*
 * Decodes one control line into a Request by reading known keys from a loosely parsed JSON object.
 * Absent strings become empty and absent slots become 0, while id stays optional so that its
 * absence can be told apart from any number. LooseObject collects type mismatches during the
 * reads, and ok() is checked once at the end, so a half-decoded request is not returned.
 */
#include "ext/plugins/computer/desktoprtc/server/request.h"

#include "ext/plugins/computer/desktoprtc/server/loose_object.h"

namespace peerwire {
namespace {

std::optional<ICEServer> decodeIceServer(const LooseValue& v) {
  ICEServer s;
  // A null list entry is accepted as a server with no urls and empty credentials.
  if (v.is_null()) return s;
  LooseObject o(v);
  if (auto urls = o.array("urls")) {
    for (const auto* u : *urls) {
      if (u->is_null()) {
        // A null url keeps its place as an empty string; a number, object or the like rejects the
        // whole request.
        s.urls.emplace_back();
      } else if (u->is_string()) {
        s.urls.push_back(u->get<std::string>());
      } else {
        return std::nullopt;
      }
    }
  }
  s.username = o.string("username").value_or("");
  s.credential = o.string("credential").value_or("");
  if (!o.ok()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<Request> decodeRequest(std::string_view line) {
  const auto v = parseLooseObject(line);
  if (!v) return std::nullopt;
  LooseObject o(*v);
  Request r;
  r.id = o.integer("id");
  r.op = o.string("op").value_or("");
  r.sessionId = o.string("session_id").value_or("");
  r.profile = o.string("profile").value_or("");
  r.offerSdp = o.string("offer_sdp").value_or("");
  r.sdp = o.string("sdp").value_or("");
  r.data = o.string("data").value_or("");
  r.slots = o.integer("slots").value_or(0);
  if (auto servers = o.array("ice_servers")) {
    for (const auto* s : *servers) {
      auto server = decodeIceServer(*s);
      if (!server) return std::nullopt;
      r.iceServers.push_back(std::move(*server));
    }
  }
  if (!o.ok()) return std::nullopt;
  return r;
}

}  // namespace peerwire
