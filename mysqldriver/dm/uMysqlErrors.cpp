/*
 * Maps client error numbers to printf templates. Numbers 2000 to 2020 index the table by their
 * offset from 2000. The later client numbers and the borrowed server and file-layer numbers are
 * matched one by one in the switch. formatClientError fills the template returned here, so a
 * number without one formats to an empty text.
 */
#include "uMysqlErrors.h"

namespace kestrix::dm {
namespace {

// Indexed by number minus 2000.
const char* const kClientErrors[] = {
    "Unknown MySQL error",
    "Can't create UNIX socket (%d)",
    "Can't connect to local MySQL server through socket '%-.64s' (%d)",
    "Can't connect to MySQL server on '%-.64s' (%d)",
    "Can't create TCP/IP socket (%d)",
    "Unknown MySQL Server Host '%-.64s' (%d)",
    "MySQL server has gone away",
    "Protocol mismatch. Server Version = %d Client Version = %d",
    "MySQL client run out of memory",
    "Wrong host info",
    "Localhost via UNIX socket",
    "%-.64s via TCP/IP",
    "Error in server handshake",
    "Lost connection to MySQL server during query",
    "Commands out of sync;  You can't run this command now",
    "%-.64s via named pipe",
    "Can't wait for named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't open named pipe to host: %-.64s  pipe: %-.32s (%u)",
    "Can't set state of named pipe to host: %-.64s  pipe: %-.32s (%lu)",
    "Can't initialize character set %-.64s (path: %-.64s)",
    "Got packet bigger than 'max_allowed_packet'",
};

}  // namespace

const char* clientErrorTemplate(uint32_t code) {
  // The subtraction runs only after code >= 2000, so small codes never wrap to a huge index. The
  // table holds 21 entries, so 2020 maps to the last one and 2021 falls through to the switch.
  if (code >= 2000 && code - 2000 < sizeof kClientErrors / sizeof kClientErrors[0]) {
    return kClientErrors[code - 2000];
  }
  // The numbers below 2000 (1153, 29, 2 and 1) are matched only here. So is 2026, which lies past
  // the table.
  switch (code) {
    case CR_SSL_CONNECTION_ERROR:
      return "SSL connection error: %-.100s";
    case CR_MALFORMED_PACKET:
      return "Malformed packet";
    case CR_SECURE_AUTH:
      return "Connection using old (pre-4.1.1) authentication protocol refused (custom info "
             "AllowOldPasswords is off)";
    case CR_LOCAL_INFILE_REJECTED:
      return "LOAD DATA LOCAL INFILE request for '%-.64s' rejected: the statement does not "
             "name that file";
    case ER_NET_PACKET_TOO_LARGE:
      return "Got a packet bigger than 'max_allowed_packet' bytes";
    case EE_READ:
      return "Error reading file '%s' (Errcode: %d)";
    case EE_FILENOTFOUND:
      return "File '%s' not found (Errcode: %d)";
    case EE_CERT_LOAD:
      return "Failed to load the certificates (cert:\"%s\"; key:\"%s\"). Error: \"%s\".";
    default:
      return "";
  }
}

}  // namespace kestrix::dm
