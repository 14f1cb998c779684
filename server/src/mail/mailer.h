#pragma once
// The transports that hand a message over: a folder of .eml files for development, or an SMTP
// server. Requests never call them; the outbox's sender does, outside any transaction.

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tendalia::mail {

// A file sent with a message. The name is ours (never a customer's text) and plain ASCII.
struct Attachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct Message {
  std::string to;
  std::string subject;
  std::string text;  // plain-text body, UTF-8
  std::vector<Attachment> attachments{};
};

// The message as it goes on the wire, from `from`: plain text alone, or multipart/mixed with the
// text first and each attachment in base64 after it.
std::string RenderMessage(const std::string& from, const Message& message);

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws when the message could not be handed over; gives up early once `stop` is requested.
  virtual void Send(const Message& message, std::stop_token stop) = 0;
};

// How long an SMTP server may keep a delivery waiting: one that accepts and never answers only
// delays mail, and holds the sender no longer than this.
struct SmtpLimits {
  std::chrono::seconds connect{10};
  std::chrono::seconds total{60};
  std::chrono::seconds stalled{20};  // no byte moved for this long
};

// Whether credentials may cross the network unencrypted. An `smtp://` connection is upgraded with
// STARTTLS; when the server does not offer it, the password is sent only to a server on this
// machine's loopback interface, or when `allow_plaintext` (--mail-allow-plaintext) says so.
struct SmtpSecurity {
  bool allow_plaintext = false;
  bool trust_loopback = true;  // tests turn it off to play a remote server on 127.0.0.1
};

// `outbox:DIR` writes one .eml file per message; `smtp://` or `smtps://host:port` sends with
// libcurl, the sender and credentials read from the file `credentials_file` (lines `from=`,
// `user=`, `password=`), so no secret sits on a command line.
std::unique_ptr<Mailer> OpenMailer(const std::string& address, const std::string& credentials_file,
                                   SmtpLimits limits = {}, SmtpSecurity security = {});

}  // namespace tendalia::mail
