#pragma once
// What the customer is given: the receipt's files, the message that carries them and the page its
// address shows.

#include <optional>
#include <string>

#include "receipts/paper.h"
#include "store/database.h"

namespace tendalia::receipts {

struct Files {
  Paper paper;
  std::optional<std::string> document_xml;  // the signed document (UTF-8 text), once signed
};
Files FilesOf(store::Tx& tx, const std::string& business_id, const std::string& sale_id);

std::string MailSubject(const Paper& paper);
std::string MailText(const Paper& paper, const std::string& url);

// The receipt's page, or (no files) "Este comprobante no está disponible.". `nonce` admits the
// page's own style block and nothing else: the page runs no script.
std::string ReceiptPage(const Files* files, const std::string& nonce);
std::string PagePolicy(const std::string& nonce);

}  // namespace tendalia::receipts
