// libvltmail.so: the mail layer's sending side (message building and SMTP) behind one
// C entry, so a program that rarely sends mail loads GMime, libcurl and OpenSSL only
// when it does. Texts are (data, size) pairs; nothing crosses the boundary as C++.
#pragma once
#include <stddef.h>

extern "C" {

struct VltMailText {
  const char* data;
  size_t size;
};

struct VltMailRequest {
  // The SMTP settings as stored: EMAILSERVER, EMAILPORT, EMAILUSERID, the plain
  // password, EMAILTLS (OFF, TRY or ON) and EMAILCAFILE.
  VltMailText host, port, user, password, tls, caFile;
  // The message: one sender mailbox, address lists, UTF-8 subject and body, the content
  // type ("text/html" gives HTML).
  VltMailText from, to, cc, subject, contentType, body;
  // The Message-ID to give the message, without angle brackets; empty: one is made.
  VltMailText messageId;
};

enum VltMailField {
  VLT_MAIL_FAILURE = 0,  // why nothing was sent; not given on success
  VLT_MAIL_TO_TEXT = 1,  // the To list as rendered; given only when the message was built
  VLT_MAIL_CC_TEXT = 2,  // the Cc list as rendered; likewise
};

// Receives one answer text; the text is valid only during the call.
typedef void (*VltMailPut)(void* context, int field, const char* data, size_t size);

// Builds the message and sends it. Answers 1 when the message was built (sent or not),
// else 0. Never throws.
typedef int (*VltMailSendFunc)(const struct VltMailRequest* request, VltMailPut put, void* context);

}  // extern "C"

// The module's file name and entry symbol.
#define VLT_MAIL_MODULE "libvltmail.so"
#define VLT_MAIL_ENTRY "vltMailSend"
