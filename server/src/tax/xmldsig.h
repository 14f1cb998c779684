#pragma once
// The enveloped XML signature the authority asks for: inclusive C14N, RSA-SHA1, a SHA1 digest of
// the element named by its ID, and a KeyInfo with the key's value and the certificate.

#include <string>
#include <string_view>

#include "tax/documents.h"

namespace tendalia::tax::detail {

// libxml2 and xmlsec set up once per process, whichever thread comes first.
void InitXml();

// Signs the root's child whose ID attribute is `id` in the whole document `xml_utf8` (UTF-8
// whatever its declaration says) and answers the <Signature> element's text, meant to become the
// root's last child; an empty `id` signs the whole document instead. The signed element's digest takes in the
// namespaces in scope from the root.
std::string SignatureOf(std::string_view xml_utf8, std::string_view id, const Certificate& certificate);

}  // namespace tendalia::tax::detail
