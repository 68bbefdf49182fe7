// The client's own error numbers and their texts (printf templates), plus the
// numbers borrowed from the server and the file layer. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrix::dm {

enum TMysqlErrorCode : uint32_t {
  CR_UNKNOWN_ERROR = 2000,
  CR_SOCKET_CREATE_ERROR = 2001,
  CR_CONNECTION_ERROR = 2002,
  CR_CONN_HOST_ERROR = 2003,
  CR_IPSOCK_ERROR = 2004,
  CR_UNKNOWN_HOST = 2005,
  CR_SERVER_GONE_ERROR = 2006,
  CR_VERSION_ERROR = 2007,
  CR_OUT_OF_MEMORY = 2008,
  CR_WRONG_HOST_INFO = 2009,
  CR_LOCALHOST_CONNECTION = 2010,
  CR_TCP_CONNECTION = 2011,
  CR_SERVER_HANDSHAKE_ERR = 2012,
  CR_SERVER_LOST = 2013,
  CR_COMMANDS_OUT_OF_SYNC = 2014,
  CR_NAMEDPIPE_CONNECTION = 2015,
  CR_NAMEDPIPEWAIT_ERROR = 2016,
  CR_NAMEDPIPEOPEN_ERROR = 2017,
  CR_NAMEDPIPESETSTATE_ERROR = 2018,
  CR_CANT_READ_CHARSET = 2019,
  CR_NET_PACKET_TOO_LARGE = 2020,
  // Beyond the classic table: the safe forms need their own failures.
  CR_SSL_CONNECTION_ERROR = 2026,
  CR_MALFORMED_PACKET = 2027,
  CR_SECURE_AUTH = 2049,
  CR_LOCAL_INFILE_REJECTED = 2068,
  // Not client numbers: packet size limit, file layer, certificate loading.
  ER_NET_PACKET_TOO_LARGE = 1153,
  EE_READ = 2,
  EE_FILENOTFOUND = 29,
  EE_CERT_LOAD = 1,
};

// printf template of a client error number (2000..2020 and the extras above);
// "" for numbers without one.
const char* clientErrorTemplate(uint32_t code);

// Error texts are at most this many characters.
inline constexpr size_t kMaxErrorText = 200;

// Fills the template of `code` with `args` ("%-.64s" cuts strings to 64 characters);
// the result is cut to kMaxErrorText.
template <class... Args>
std::string formatClientError(uint32_t code, Args... args) {
  char buf[kMaxErrorText + 1];
  const char* tmpl = clientErrorTemplate(code);
  if constexpr (sizeof...(Args) == 0) {
    std::snprintf(buf, sizeof buf, "%s", tmpl);
  } else {
    std::snprintf(buf, sizeof buf, tmpl, args...);
  }
  return buf;
}

}  // namespace kestrix::dm
