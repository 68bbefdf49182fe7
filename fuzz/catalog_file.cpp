// The catalog file ("My Categories") over hostile text: parsing never nests deeper than
// its bound, and the writer's round trip holds: read(write(tree)) == tree.
#include "frame/catalog.h"
#include "fuzzer.h"

namespace {
int depth(const QList<vlt::admin::CatalogEntry>& entries) {
  int d = 0;
  for (const auto& e : entries) d = std::max(d, 1 + depth(e.children));
  return d;
}

// Element by element: QList's operator== cannot be instantiated for a recursive entry.
bool sameTree(const QList<vlt::admin::CatalogEntry>& a, const QList<vlt::admin::CatalogEntry>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].text != b[i].text || !sameTree(a[i].children, b[i].children))
      return false;
  }
  return true;
}
}  // namespace

VLT_FUZZ_TARGET(catalog_file) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QList<vlt::admin::CatalogEntry> tree = vlt::admin::parseCatalog(text);
  VLT_FUZZ_CHECK(depth(tree) <= vlt::admin::kMaxCatalogDepth + 1);
  const QString written = vlt::admin::formatCatalog(tree);
  VLT_FUZZ_CHECK(sameTree(vlt::admin::parseCatalog(written), tree));
  VLT_FUZZ_CHECK(vlt::admin::formatCatalog(vlt::admin::parseCatalog(written)) == written);
  return 0;
}
