/*
 * Serves the single own column of the objects cursor, OBJECT_NAME, from the first column of the
 * wrapped result whatever kind of object was listed; value, length and precision ignore their
 * column argument because column 4 is the only column beyond the shared three.
 */
#include "uObjects.h"

namespace kestrix {
namespace {

constexpr TMetaColumn kLayout[] = {{"RECNO", dbx::fldINT32},
                                   {"CATALOG_NAME", dbx::fldZSTRING},
                                   {"SCHEMA_NAME", dbx::fldZSTRING},
                                   {"OBJECT_NAME", dbx::fldZSTRING}};

}  // namespace

TKestrixObjects::TKestrixObjects(std::unique_ptr<TBackendResult> result, std::string catalog,
                                 TVariant variant, bool clientIs41)
    : TKestrixMetaCursor(std::move(result), std::move(catalog), kLayout, variant, clientIs41) {}

TKestrixMetaCursor::Value TKestrixObjects::value(uint16_t) { return text(0); }

uint32_t TKestrixObjects::length(uint16_t) { return resultSize(0); }

int16_t TKestrixObjects::precision(uint16_t) { return resultPrecision(0); }

}  // namespace kestrix
