// How a mail connection uses TLS, as the settings EMAILTLS and POPTLS name it.
#pragma once
#include <optional>
#include <string_view>

namespace vlt::mail {

enum class TlsMode {
  Off,  // never
  Try,  // STARTTLS / STLS when the server offers it, else in the clear
  On,   // required: a server that does not offer it is an error
};

// "OFF", "TRY" or "ON" in any letter case, blanks around ignored; the empty text is
// Off. nullopt for anything else.
std::optional<TlsMode> parseTlsMode(std::string_view text);

}  // namespace vlt::mail
