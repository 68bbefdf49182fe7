// TKestrixDriver: the driver object a library entry function hands to the framework.
// It stores four options and makes connections of its variant. One thread at a time.
#pragma once

#include <cstdint>

#include "sqlintf.h"
#include "uBackend.h"
#include "uBase.h"

namespace kestrix {

class TKestrixDriver final : public TInterfaced<dbx::ISQLDriver, dbx::InterfaceId::Driver> {
 public:
  explicit TKestrixDriver(TVariant variant) : variant_(variant) {}

  // A new TKestrixConnection of this driver's variant; 256 and nullptr when it fails.
  dbx::SQLResult getSQLConnection(dbx::ISQLConnection** connection) noexcept override;
  // eDrvBlobSize, eDrvCallBack, eDrvCallBackInfo, eDrvRestrict are stored; else 5.
  dbx::SQLResult SetOption(dbx::TSQLDriverOption option, intptr_t value) noexcept override;
  // The same four as int32_t; else 5.
  dbx::SQLResult GetOption(dbx::TSQLDriverOption option, void* value, int16_t maxLength,
                           int16_t* length) noexcept override;

  TVariant variant() const { return variant_; }

 private:
  int32_t restrict_ = 0;
  int32_t blobSize_ = 0;
  int32_t callBack_ = 0;
  int32_t callBackInfo_ = 0;
  TVariant variant_;
};

}  // namespace kestrix

// The library's exports (C linkage): a fresh driver of variant 0, 1 or 2 in *driver with
// one reference; 0, or 256 when it cannot be made. UnloadMysqlLibrary: -1 when the
// embedded server library is not loaded (any more), 0 while embedded sessions keep it.
extern "C" {
__attribute__((visibility("default"))) dbx::SQLResult getSQLDriverKestrix(
    const char* vendorLib, const char* resourceFile, dbx::ISQLDriver** driver) noexcept;
__attribute__((visibility("default"))) dbx::SQLResult getSQLDriverKestrixE(
    const char* vendorLib, const char* resourceFile, dbx::ISQLDriver** driver) noexcept;
__attribute__((visibility("default"))) dbx::SQLResult getSQLDriverKestrixL(
    const char* vendorLib, const char* resourceFile, dbx::ISQLDriver** driver) noexcept;
__attribute__((visibility("default"))) int16_t UnloadMysqlLibrary() noexcept;
}
