#include "tax/xmldsig.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "core/error.h"

namespace tendalia::tax::detail {
namespace {

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct KeyFree {
  void operator()(xmlSecKeyPtr key) const { xmlSecKeyDestroy(key); }
};
using Key = std::unique_ptr<xmlSecKey, KeyFree>;
struct ContextFree {
  void operator()(xmlSecDSigCtxPtr context) const { xmlSecDSigCtxDestroy(context); }
};

const xmlChar* Chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Reading the key and its certificate costs more than a signature: each thread keeps the keys of
// the certificates it has signed with (a shop has one, a server a handful).
xmlSecKeyPtr CachedKey(const Certificate& certificate) {
  thread_local std::unordered_map<std::string, Key> keys;
  std::string id = certificate.certificate_pem + certificate.private_key_pem;
  if (auto found = keys.find(id); found != keys.end()) return found->second.get();
  const auto& pem = certificate.private_key_pem;
  Key key(xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(pem.data()),
                                       static_cast<xmlSecSize>(pem.size()), xmlSecKeyDataFormatPem, nullptr, nullptr,
                                       nullptr));
  const auto& cert = certificate.certificate_pem;
  if (!key || xmlSecCryptoAppKeyCertLoadMemory(key.get(), reinterpret_cast<const xmlSecByte*>(cert.data()),
                                               static_cast<xmlSecSize>(cert.size()), xmlSecKeyDataFormatPem) < 0) {
    throw Refusal("INVALID_CERTIFICATE", "el certificado o su clave no se pueden usar para firmar");
  }
  if (keys.size() >= 16) keys.clear();
  return keys.emplace(std::move(id), std::move(key)).first->second.get();
}

}  // namespace

void InitXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
      throw std::runtime_error("xmlsec could not be initialised");
    }
    // Failures reach the caller as errors; xmlsec's own report on stderr would only be noise.
    xmlSecErrorsDefaultCallbackEnableOutput(0);
  });
}

std::string SignatureOf(std::string_view xml_utf8, std::string_view id, const Certificate& certificate) {
  InitXml();
  xmlSecKeyPtr key = CachedKey(certificate);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml_utf8.data(), static_cast<int>(xml_utf8.size()), "document.xml",
                                                     "UTF-8",
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr) throw std::runtime_error("tax: the document to sign is not well-formed XML");
  const std::string id_text(id);
  // No ID: the whole document is signed (as a request for a token is).
  bool found = id_text.empty();
  for (xmlNodePtr child = root->children; child != nullptr && !found; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    xmlAttrPtr attribute = xmlHasProp(child, Chars("ID"));
    if (attribute == nullptr) continue;
    std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlNodeGetContent(attribute->children), xmlFree);
    if (value && id_text == reinterpret_cast<const char*>(value.get())) {
      xmlAddID(nullptr, doc.get(), value.get(), attribute);
      found = true;
    }
  }
  if (!found) throw std::runtime_error("tax: no element with ID " + id_text + " to sign");

  xmlNodePtr signature =
      xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
  xmlAddChild(root, signature);
  const std::string uri = id_text.empty() ? "" : "#" + id_text;
  xmlNodePtr reference =
      xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha1Id, nullptr, Chars(uri.c_str()), nullptr);
  // Signing the whole document takes the signature itself out of what is digested.
  if (reference != nullptr && id_text.empty() &&
      xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId) == nullptr) {
    throw std::runtime_error("tax: the signature template could not be built");
  }
  xmlNodePtr key_info = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
  xmlNodePtr x509 =
      key_info && xmlSecTmplKeyInfoAddKeyValue(key_info) ? xmlSecTmplKeyInfoAddX509Data(key_info) : nullptr;
  if (reference == nullptr || x509 == nullptr || xmlSecTmplX509DataAddCertificate(x509) == nullptr) {
    throw std::runtime_error("tax: the signature template could not be built");
  }

  std::unique_ptr<xmlSecDSigCtx, ContextFree> context(xmlSecDSigCtxCreate(nullptr));
  if (!context) throw std::runtime_error("tax: no signature context");
  context->signKey = xmlSecKeyDuplicate(key);
  if (context->signKey == nullptr || xmlSecDSigCtxSign(context.get(), signature) < 0) {
    throw std::runtime_error("tax: the document could not be signed");
  }

  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  if (xmlNodeDump(buffer.get(), doc.get(), signature, 0, 0) < 0) throw std::runtime_error("tax: signature not written");
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
}

}  // namespace tendalia::tax::detail
