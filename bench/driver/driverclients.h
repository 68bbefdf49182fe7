// The Kestrix driver as the driver benchmark's clients, beside Connector/C: through the
// database-framework layer (dbx::Connection loading libkestrix.so, dbx::Query reading
// each value as text), and one layer down, the driver's back-end sessions (the results
// as the driver's cursors get them). Each in the direct and the client-library variant.
#pragma once

#include <memory>

#include "benchclient.h"

namespace vlt::bench {

enum class DriverVariant { Direct, ClientLibrary };

// Names in the report and for --client: "dbx direct", "dbx library".
std::unique_ptr<BenchClient> makeDbxClient(DriverVariant variant);
// Names: "backend direct", "backend library".
std::unique_ptr<BenchClient> makeBackendClient(DriverVariant variant);

}  // namespace vlt::bench
