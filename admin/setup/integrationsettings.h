// The agent's settings (section INTEGRATIONS) as the integrations dialog edits them, and
// the test statement that proves the interface table before they are saved. Plain
// functions on the data module; GUI thread.
#pragma once

#include <string>

#include "data/admindm.h"
#include "vltstatus.h"

namespace vlt::admin {

struct IntegrationSettings {
  int pollMinutes = 1;                           // DBPOLEMINS, 1 to 999
  std::string table, process, instance, custom;  // INTERFACETABLE, PARMPROCESS, ...
  std::string popHost, popAccount, popPassword;  // POPPASSWORD plain; stored scrambled
  int maxEngines = 4;                            // MAXENGINES, 1 to 1000
  bool replySenderCheck = true;                  // REPLYSENDERCHECK "ON" / "OFF"
  std::string popTls = "OFF";                    // POPTLS "OFF", "TRY" or "ON"
  std::string popCaFile;                         // POPCAFILE
  bool operator==(const IntegrationSettings&) const = default;
};

// Reads the settings. Error with the conversion's message ("'x' is not a valid integer
// value") when DBPOLEMINS is not an integer; the dialog then does not open. An unset or
// unreadable MAXENGINES reads as the agent's default, 4.
Status readIntegrationSettings(TdmAdmin& dm, IntegrationSettings* out);

// "select " + process + "," + instance + "," + custom + " from " + table + " where 1=2".
std::string integrationTestStatement(const IntegrationSettings& s);

// Opens the test statement on the corporate connection, directly (not through the SQL
// runner, which would report and go on). Error with the driver's message.
Status testIntegrationTable(TdmAdmin& dm, const IntegrationSettings& s);

// Writes DBPOLEMINS, INTERFACETABLE, PARMPROCESS, PARMINSTANCE, PARMCUSTOM, POPHOSTNAME,
// POPACCOUNTNAME, POPPASSWORD (scrambled), then MAXENGINES, REPLYSENDERCHECK, POPTLS and
// POPCAFILE through the settings write (only existing rows change).
void writeIntegrationSettings(TdmAdmin& dm, const IntegrationSettings& s);

// "minute." for 1, "minutes." otherwise.
const char* minutesText(int minutes);

}  // namespace vlt::admin
