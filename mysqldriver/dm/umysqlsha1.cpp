#include "umysqlsha1.h"

#include <openssl/evp.h>

#include <memory>

namespace kestrix::dm {

TSha1Digest sha1(std::string_view a, std::string_view b) {
  TSha1Digest out{};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned int len = 0;
  // A failing digest engine leaves the all-zero digest; authentication then fails
  // at the server instead of here, which is the only place that could notice.
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) == 1 &&
      EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
      EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1) {
    EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  }
  return out;
}

}  // namespace kestrix::dm
