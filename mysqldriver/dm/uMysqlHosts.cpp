/*
 * Splits a comma-separated host list into host and port pairs. parseHostList walks the items,
 * itemOf trims each one and separates the bracketed IPv6 or single-colon "host:port" forms, and
 * portOf checks the digits. One bad item rejects the whole list.
 */
#include "uMysqlHosts.h"

namespace kestrix::dm {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<uint32_t> portOf(std::string_view text) {
  // More than five characters cannot be a port up to 65535, and the cap keeps the sum from
  // overflowing. For example, "00080" still gives 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

std::optional<TMysqlHost> itemOf(std::string_view item, uint32_t defaultPort) {
  item = trimmed(item);
  if (item.empty()) return std::nullopt;
  std::string_view host = item, port;
  if (item.front() == '[') {  // [v6]:port
    const size_t close = item.find(']');
    // A close at index 1 means "[]", an empty address.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = item.substr(1, close - 1);
    const std::string_view rest = item.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const size_t colon = item.rfind(':'); colon != std::string_view::npos) {
    // Two or more colons without brackets, as in "::1", are rejected rather than split at the last
    // colon.
    if (item.find(':') != colon) return std::nullopt;  // a bare v6 address needs brackets
    host = item.substr(0, colon);
    port = item.substr(colon + 1);
    if (host.empty() || port.empty()) return std::nullopt;
  }
  TMysqlHost out{std::string(host), defaultPort};
  if (!port.empty()) {
    const auto p = portOf(port);
    if (!p) return std::nullopt;
    out.port = *p;
  }
  return out;
}

}  // namespace

std::optional<std::vector<TMysqlHost>> parseHostList(std::string_view text, uint32_t defaultPort) {
  // Without a comma the text is kept whole, even when it is empty or holds a colon, and is never
  // rejected.
  if (text.find(',') == std::string_view::npos) {
    return std::vector<TMysqlHost>{{std::string(text), defaultPort}};
  }
  std::vector<TMysqlHost> hosts;
  while (true) {
    const size_t comma = text.find(',');
    const auto item = itemOf(text.substr(0, comma), defaultPort);
    if (!item) return std::nullopt;
    hosts.push_back(*item);
    // A trailing comma leaves an empty last item, which itemOf rejects, so "a,b," gives nullopt.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return hosts;
}

}  // namespace kestrix::dm
