// Host lists: a connection's host may name several servers, "a:3306,b:3306,c" (a
// server without a port takes the default), so that a session goes to the first that
// answers and, once lost outside a transaction, to the next. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::dm {

struct TMysqlHost {
  std::string host;
  uint32_t port = 0;
  bool operator==(const TMysqlHost&) const = default;
};

// The servers of `text` in order. A text without "," is one server named as it stands
// (its port is `defaultPort`; the caller has taken any ":port" off already). In a list,
// each item is "host" or "host:port" ("[v6-address]:port" for an IPv6 address);
// blanks around items are ignored. nullopt when an item is empty or its port is not a
// whole number from 1 to 65535.
std::optional<std::vector<TMysqlHost>> parseHostList(std::string_view text, uint32_t defaultPort);

}  // namespace kestrix::dm
