/*
 * Implements the driver object and the exported C entry points. Each entry function builds a
 * TKestrixDriver of one variant. The driver stores four int32 options and makes TKestrixConnection
 * objects bound to itself and to that variant.
 */
#include "uDriver.h"

#include <new>

#include "uConnection.h"

namespace kestrix {

// A null out-parameter gives DBXERR_INVALIDPARAM. Otherwise the pointer is cleared first, so a
// failed allocation leaves nullptr with DBXERR_DRIVERERROR. The connection receives this driver by
// reference.
dbx::SQLResult TKestrixDriver::getSQLConnection(dbx::ISQLConnection** connection) noexcept {
  if (!connection) return dbx::DBXERR_INVALIDPARAM;
  *connection = nullptr;
  try {
    *connection = new TKestrixConnection(*this, variant_);
    return dbx::DBXERR_NONE;
  } catch (...) {
    return dbx::DBXERR_DRIVERERROR;
  }
}

dbx::SQLResult TKestrixDriver::SetOption(dbx::TSQLDriverOption option, intptr_t value) noexcept {
  // The value is truncated to 32 bits before it is stored.
  auto v = static_cast<int32_t>(value);
  switch (option) {
    case dbx::eDrvBlobSize:
      blobSize_ = v;
      break;
    case dbx::eDrvCallBack:
      callBack_ = v;
      break;
    case dbx::eDrvCallBackInfo:
      callBackInfo_ = v;
      break;
    case dbx::eDrvRestrict:
      restrict_ = v;
      break;
    default:
      return dbx::DBXERR_NOTSUPPORTED;
  }
  return dbx::DBXERR_NONE;
}

dbx::SQLResult TKestrixDriver::GetOption(dbx::TSQLDriverOption option, void* value,
                                         int16_t /*maxLength*/, int16_t* length) noexcept {
  int32_t v = 0;
  switch (option) {
    case dbx::eDrvBlobSize:
      v = blobSize_;
      break;
    case dbx::eDrvCallBack:
      v = callBack_;
      break;
    case dbx::eDrvCallBackInfo:
      v = callBackInfo_;
      break;
    case dbx::eDrvRestrict:
      v = restrict_;
      break;
    default:
      return dbx::DBXERR_NOTSUPPORTED;
  }
  // The option is checked before value, so an unknown option returns DBXERR_NOTSUPPORTED even with
  // a null value, and maxLength is not consulted.
  if (!value) return dbx::DBXERR_INVALIDPARAM;
  putInt32(v, value, length);
  return dbx::DBXERR_NONE;
}

namespace {

// The allocator of this run time is always thread-safe, so the entry functions have no
// memory-manager mode to switch.
dbx::SQLResult makeDriver(TVariant variant, dbx::ISQLDriver** driver) noexcept {
  // Here a null out-parameter gives DBXERR_DRIVERERROR, not the DBXERR_INVALIDPARAM that
  // getSQLConnection returns.
  if (!driver) return dbx::DBXERR_DRIVERERROR;
  *driver = nullptr;
  try {
    *driver = new TKestrixDriver(variant);
    return dbx::DBXERR_NONE;
  } catch (...) {
    return dbx::DBXERR_DRIVERERROR;
  }
}

}  // namespace
}  // namespace kestrix

extern "C" {

// The vendor library and resource file arguments are ignored, and only the exported name selects
// the variant.
dbx::SQLResult getSQLDriverKestrix(const char*, const char*, dbx::ISQLDriver** driver) noexcept {
  return kestrix::makeDriver(kestrix::TVariant::Direct, driver);
}

dbx::SQLResult getSQLDriverKestrixE(const char*, const char*, dbx::ISQLDriver** driver) noexcept {
  return kestrix::makeDriver(kestrix::TVariant::Embedded, driver);
}

dbx::SQLResult getSQLDriverKestrixL(const char*, const char*, dbx::ISQLDriver** driver) noexcept {
  return kestrix::makeDriver(kestrix::TVariant::ClientLibrary, driver);
}

// A true result from unloadEmbeddedLibrary becomes -1, and a false one becomes 0.
int16_t UnloadMysqlLibrary() noexcept { return kestrix::unloadEmbeddedLibrary() ? -1 : 0; }
}
