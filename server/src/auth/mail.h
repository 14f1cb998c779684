#pragma once
#include <memory>
#include <string>

namespace tendalia::auth {

struct MailMessage {
  std::string to;
  std::string subject;
  std::string text;  // plain-text body, UTF-8
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws when the message could not be handed over.
  virtual void Send(const MailMessage& message) = 0;
};

// `outbox:DIR` writes one .eml file per message; `smtp://` or `smtps://host:port` sends with
// libcurl, the sender and credentials read from the file `credentials_file` (lines `from=`,
// `user=`, `password=`), so no secret sits on a command line.
std::unique_ptr<Mailer> OpenMailer(const std::string& address, const std::string& credentials_file);

}  // namespace tendalia::auth
