// vltdemo_mail: the demo's stand-in for a person at a mail client, and for the
// administrator's password field.
//   vltdemo_mail scramble TEXT
//       prints TEXT scrambled as the settings store passwords
//   vltdemo_mail reply MESSAGE-FILE USER FIRST-LINE
//       answers the delivered message in MESSAGE-FILE as USER (one of the private
//       mailboxes): FIRST-LINE, then the message quoted, sent to its From address
//       through the submission port with STARTTLS and USER's log-in
// The mail servers come from VLT_SMTP_HOST, VLT_SUBMISSION_PORT, VLT_MAIL_CA,
// VLT_MAIL_DOMAIN and VLT_MAIL_PASSWORD_<USER> (build/servers/env.sh).
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "message.h"
#include "reader.h"
#include "smtp.h"
#include "uEncrypt.h"

namespace {

std::string env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

int fail(const std::string& text) {
  std::cerr << "vltdemo_mail: " << text << "\n";
  return 1;
}

std::string headerValue(const std::string& raw, const std::string& name) {
  std::istringstream in(raw);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      const size_t start = line.find_first_not_of(' ', name.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

int reply(const std::string& file, const std::string& user, const std::string& firstLine) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  const auto original = vlt::mail::readMessage(raw, &error);
  if (!original) return fail(file + " is no message: " + error);
  if (original->fromAddress.empty()) return fail(file + " has no sender to reply to");

  std::string quoted;
  std::istringstream body(original->bodyText);
  for (std::string line; std::getline(body, line);) quoted += "> " + line + "\n";
  const std::string me = user + "@" + env("VLT_MAIL_DOMAIN");
  vlt::mail::OutgoingMessage out;
  out.from = me;
  out.to = original->fromAddress;
  out.subject = "Re: " + headerValue(raw, "Subject");
  out.contentType = "text/plain";
  out.body = firstLine + "\n\n" + "On " + headerValue(raw, "Date") + ", " +
             headerValue(raw, "From") + " wrote:\n" + quoted;
  vlt::mail::BuiltMessage built;
  if (!vlt::mail::buildMessage(out, built, error)) return fail(error);

  std::string upper = user;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  vlt::mail::SmtpSettings smtp;
  smtp.host = env("VLT_SMTP_HOST");
  smtp.port = env("VLT_SUBMISSION_PORT");
  smtp.user = user;
  smtp.password = env("VLT_MAIL_PASSWORD_" + upper);
  smtp.tls = vlt::mail::TlsMode::On;
  smtp.caFile = env("VLT_MAIL_CA");
  error = vlt::mail::sendMessage(smtp, built.envelopeFrom, built.recipients, built.text);
  if (!error.empty()) return fail(error);
  std::cout << built.text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "scramble" && argc == 3) {
    std::cout << vlt::scramble(argv[2]) << "\n";
    return 0;
  }
  if (what == "reply" && argc == 5) return reply(argv[2], argv[3], argv[4]);
  std::cerr << "usage: vltdemo_mail scramble TEXT | reply MESSAGE-FILE USER FIRST-LINE\n";
  return 2;
}
