// The sandbox authority's checks of what it receives, done as the authority describes its own:
// schema first (a file that fails it is refused whole), then the envelope's signature, then each
// document's signature and stamp.

#include "tax/inspection.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlschemas.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <unistd.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tax/crypto.h"
#include "tax/xml_text.h"
#include "tax/xmldsig.h"

namespace tendalia::tax {
namespace {

using namespace detail;

constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

bool Named(xmlNodePtr node, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

xmlNodePtr Child(xmlNodePtr parent, const char* name) {
  for (xmlNodePtr child = parent ? parent->children : nullptr; child != nullptr; child = child->next) {
    if (Named(child, name)) return child;
  }
  return nullptr;
}

xmlNodePtr Path(xmlNodePtr node, std::initializer_list<const char*> names) {
  for (const char* name : names) node = Child(node, name);
  return node;
}

std::string Text(xmlNodePtr node) {
  if (node == nullptr) return {};
  std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
  return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
}

std::string Attribute(xmlNodePtr node, const char* name) {
  std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)), xmlFree);
  return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

int64_t Number(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The schemas, parsed once from the copies compiled in (their includes name each other by file,
// so they are read from a private folder that is removed again).
struct Schemas {
  xmlSchemaPtr boletas = nullptr, documents = nullptr;
};

const Schemas& LoadedSchemas() {
  static Schemas schemas;
  static std::once_flag once;
  std::call_once(once, [] {
    InitXml();
    const auto base = std::filesystem::temp_directory_path() / "tendalia-tax-schemas-XXXXXX";
    std::string folder = base.string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("tax: no folder for the authority's schemas");
    for (const auto& [name, bytes] : EmbeddedSchemas()) {
      std::ofstream(std::filesystem::path(folder) / name, std::ios::binary).write(bytes.data(), bytes.size());
    }
    const auto parse = [&](const char* file) {
      const auto path = (std::filesystem::path(folder) / file).string();
      std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
          xmlSchemaNewParserCtxt(path.c_str()), xmlSchemaFreeParserCtxt);
      xmlSchemaSetParserErrors(parser.get(), nullptr, nullptr, nullptr);
      return parser ? xmlSchemaParse(parser.get()) : nullptr;
    };
    schemas.boletas = parse("EnvioBOLETA_v11.xsd");
    schemas.documents = parse("EnvioDTE_v10.xsd");
    std::filesystem::remove_all(folder);
    if (schemas.boletas == nullptr || schemas.documents == nullptr) {
      throw std::runtime_error("tax: the authority's schemas could not be read");
    }
  });
  return schemas;
}

// The first complaint of the schema, in the parser's words.
std::string SchemaComplaint(xmlDocPtr doc, bool boletas) {
  const auto& schemas = LoadedSchemas();
  std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> validation(
      xmlSchemaNewValidCtxt(boletas ? schemas.boletas : schemas.documents), xmlSchemaFreeValidCtxt);
  std::string complaint;
  xmlSchemaSetValidStructuredErrors(
      validation.get(),
      +[](void* user, xmlErrorPtr error) {
        auto& out = *static_cast<std::string*>(user);
        if (!out.empty() || error == nullptr || error->message == nullptr) return;
        out = error->message;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        if (error->line > 0) out = "línea " + std::to_string(error->line) + ": " + out;
      },
      &complaint);
  const int result = xmlSchemaValidateDoc(validation.get(), doc);
  if (result == 0) return {};
  return complaint.empty() ? "no cumple el esquema" : complaint;
}

// Makes every ID attribute known to the parser, so that signatures can name their element.
// Answers false when two elements share an ID: a signature could then vouch for the wrong one.
bool RegisterIds(xmlDocPtr doc, xmlNodePtr node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlAttrPtr id = xmlHasProp(node, reinterpret_cast<const xmlChar*>("ID")); id != nullptr) {
      std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlNodeGetContent(id->children), xmlFree);
      if (!value) return false;
      // The schema's check may have registered it already (the authority types some IDs as xs:ID).
      const xmlAttrPtr known = xmlGetID(doc, value.get());
      if (known == nullptr) {
        xmlAddID(nullptr, doc, value.get(), id);
      } else if (known != id) {
        return false;
      }
    }
    if (!RegisterIds(doc, node->children)) return false;
  }
  return true;
}

// Verifies `signature` (a ds:Signature) with the certificate in its KeyInfo, and that it signs
// the element `uri` names ("#ID", or "" for the whole document). Answers why not, or nothing.
std::string SignatureProblem(xmlNodePtr signature, const std::string& uri) {
  if (signature == nullptr) return "no está firmado";
  xmlNodePtr reference = Path(signature, {"SignedInfo", "Reference"});
  if (reference == nullptr || Attribute(reference, "URI") != uri) return "la firma no cubre lo que debe";
  const auto der = FromBase64(Text(Path(signature, {"KeyInfo", "X509Data", "X509Certificate"})));
  if (!der || der->empty()) return "la firma no trae su certificado";
  const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
  X509Ptr certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der->size())));
  if (!certificate) return "el certificado de la firma no se puede leer";
  const std::string pem = PublicKeyPem(X509_get0_pubkey(certificate.get()));
  xmlSecKeyPtr key =
      xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(pem.data()), static_cast<xmlSecSize>(pem.size()),
                                   xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
  if (key == nullptr) return "la clave del certificado no se puede usar";
  std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)> context(xmlSecDSigCtxCreate(nullptr),
                                                                          xmlSecDSigCtxDestroy);
  if (!context) {
    xmlSecKeyDestroy(key);
    throw std::runtime_error("tax: no signature context");
  }
  context->signKey = key;
  // Only what is inside the file may be signed: nothing is fetched.
  context->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
  if (xmlSecDSigCtxVerify(context.get(), signature) < 0 || context->status != xmlSecDSigStatusSucceeded) {
    return "la firma no corresponde al contenido o a su certificado";
  }
  return {};
}

xmlNodePtr SignatureIn(xmlNodePtr parent) {
  for (xmlNodePtr child = parent ? parent->children : nullptr; child != nullptr; child = child->next) {
    if (Named(child, "Signature") && child->ns != nullptr &&
        xmlStrEqual(child->ns->href, reinterpret_cast<const xmlChar*>(kDsig))) {
      return child;
    }
  }
  return nullptr;
}

Pkey RsaFrom(const std::string& modulus, const std::string& exponent) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus.data()), static_cast<int>(modulus.size()), nullptr),
      BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent.data()), static_cast<int>(exponent.size()), nullptr),
      BN_free);
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!n || !e || !build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  return Pkey(key);
}

// The one `<open…>…</close>` inside `text`, or nothing.
std::optional<std::string_view> OneSpan(std::string_view text, std::string_view open, std::string_view close) {
  const size_t start = text.find(open);
  const size_t end = text.find(close);
  if (start == std::string_view::npos || end == std::string_view::npos || end < start ||
      text.find(open, start + 1) != std::string_view::npos || text.find(close, end + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return text.substr(start, end + close.size() - start);
}

// The stamp of one document: its data as the document states it, the folio authorisation signed
// by the authority, the folio inside it, and the folio key's signature over the data.
std::string StampProblem(xmlNodePtr document, std::string_view dd_text, const InspectedDocument& d,
                         const AuthorityKeys& keys, std::string& caf_xml) {
  xmlNodePtr dd = Path(document, {"TED", "DD"});
  if (dd == nullptr) return "no trae su timbre (TED)";
  if (Text(Child(dd, "RE")) != d.emitter_rut || Number(Text(Child(dd, "TD"))) != d.document_type ||
      Number(Text(Child(dd, "F"))) != d.folio || Text(Child(dd, "FE")) != d.issued_on ||
      Number(Text(Child(dd, "MNT"))) != d.total) {
    return "los datos del timbre no coinciden con los del documento";
  }
  xmlNodePtr da = Path(dd, {"CAF", "DA"});
  if (Text(Child(da, "RE")) != d.emitter_rut || Number(Text(Child(da, "TD"))) != d.document_type) {
    return "el timbre trae una autorización de folios de otro emisor o tipo";
  }
  const int64_t first = Number(Text(Path(da, {"RNG", "D"}))), last = Number(Text(Path(da, {"RNG", "H"})));
  if (d.folio < first || d.folio > last) return "el folio está fuera del rango autorizado";
  const auto caf = OneSpan(dd_text, "<CAF", "</CAF>");
  const auto da_text = caf ? OneSpan(*caf, "<DA>", "</DA>") : std::nullopt;
  const auto frma = FromBase64(Text(Path(dd, {"CAF", "FRMA"})));
  bool authorized = false;
  if (da_text && frma) {
    for (const auto& pem : keys.public_keys_pem) {
      Pkey authority = PublicKeyFromPem(pem);
      if (authority && VerifySha1(authority.get(), Latin1(Flatten(*da_text)), *frma)) authorized = true;
    }
  }
  if (!authorized) return "la autorización de folios no está firmada por el SII";
  caf_xml = Flatten(*caf);
  const auto modulus = FromBase64(Text(Path(da, {"RSAPK", "M"})));
  const auto exponent = FromBase64(Text(Path(da, {"RSAPK", "E"})));
  const auto frmt = FromBase64(Text(Path(document, {"TED", "FRMT"})));
  Pkey folio_key = modulus && exponent ? RsaFrom(*modulus, *exponent) : nullptr;
  if (!folio_key || !frmt || !VerifySha1(folio_key.get(), Latin1(Flatten(dd_text)), *frmt)) {
    return "la firma del timbre no corresponde";
  }
  return {};
}

}  // namespace

InspectedEnvelope InspectEnvelope(std::string_view envelope, bool boletas, const AuthorityKeys& keys) {
  InitXml();
  InspectedEnvelope out;
  const std::string text = IsValidUtf8(envelope) ? std::string(envelope) : FromLatin1(envelope);
  const auto refuse = [&](const char* code, std::string why) {
    out.state_code = code;
    out.problem = std::move(why);
    return out;
  };
  // The stamps are checked over the text as sent, so nothing may hide markup from the parser.
  if (text.find("<!") != std::string::npos)
    return refuse("RCT", "el envío trae declaraciones o secciones que no lleva");
  Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "envio.xml", "UTF-8",
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (root == nullptr) return refuse("RSC", "el envío no es XML");
  if (!Named(root, boletas ? "EnvioBOLETA" : "EnvioDTE")) {
    return refuse("RSC", boletas ? "se esperaba un EnvioBOLETA" : "se esperaba un EnvioDTE");
  }
  if (auto complaint = SchemaComplaint(doc.get(), boletas); !complaint.empty()) {
    return refuse("RSC", "no cumple el esquema: " + complaint);
  }
  if (!RegisterIds(doc.get(), root)) return refuse("RCT", "dos elementos del envío llevan el mismo ID");
  xmlNodePtr set = Child(root, "SetDTE");
  out.emitter_rut = Text(Path(set, {"Caratula", "RutEmisor"}));
  out.sender_rut = Text(Path(set, {"Caratula", "RutEnvia"}));
  if (auto problem = SignatureProblem(SignatureIn(root), "#" + Attribute(set, "ID")); !problem.empty()) {
    return refuse("RFR", "firma del envío: " + problem);
  }

  // Each document's stamp data, in order, as the text carries it.
  std::vector<std::string_view> stamps;
  for (size_t at = text.find("<DD>"); at != std::string::npos; at = text.find("<DD>", at + 1)) {
    const size_t end = text.find("</DD>", at);
    if (end == std::string::npos) break;
    stamps.push_back(std::string_view(text).substr(at, end + 5 - at));
  }
  size_t position = 0;
  for (xmlNodePtr dte = set ? set->children : nullptr; dte != nullptr; dte = dte->next) {
    if (!Named(dte, "DTE")) continue;
    xmlNodePtr document = Child(dte, "Documento");
    xmlNodePtr header = Child(document, "Encabezado");
    InspectedDocument d;
    d.document_type = static_cast<int>(Number(Text(Path(header, {"IdDoc", "TipoDTE"}))));
    d.folio = Number(Text(Path(header, {"IdDoc", "Folio"})));
    d.issued_on = Text(Path(header, {"IdDoc", "FchEmis"}));
    d.emitter_rut = Text(Path(header, {"Emisor", "RUTEmisor"}));
    d.total = Number(Text(Path(header, {"Totales", "MntTotal"})));
    xmlNodePtr signature = SignatureIn(dte);
    d.digest = Text(Path(signature, {"SignedInfo", "Reference", "DigestValue"}));
    if (d.emitter_rut != out.emitter_rut) {
      d.problem = "el emisor del documento no es el del envío";
    } else if (boletas != (d.document_type == kBoleta)) {
      d.problem = boletas ? "un envío de boletas lleva solo boletas" : "las boletas van en su propio envío";
    } else if (auto problem = SignatureProblem(signature, "#" + Attribute(document, "ID")); !problem.empty()) {
      d.problem = "firma del documento: " + problem;
    } else if (position >= stamps.size()) {
      d.problem = "no trae su timbre (TED)";
    } else {
      d.problem = StampProblem(document, stamps[position], d, keys, d.caf_xml);
    }
    ++position;
    out.documents.push_back(std::move(d));
  }
  if (out.documents.empty()) return refuse("RCT", "el envío no trae documentos");
  return out;
}

std::optional<std::string> SignedSeedOf(std::string_view request) {
  InitXml();
  if (request.find("<!") != std::string_view::npos) return std::nullopt;
  Doc doc(xmlReadMemory(request.data(), static_cast<int>(request.size()), "token.xml", nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!Named(root, "getToken") || !SignatureProblem(SignatureIn(root), "").empty()) return std::nullopt;
  auto seed = Text(Path(root, {"item", "Semilla"}));
  if (seed.empty()) return std::nullopt;
  return seed;
}

}  // namespace tendalia::tax
