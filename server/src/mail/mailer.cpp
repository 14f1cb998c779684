#include "mail/mailer.h"

#include <curl/curl.h>
#include <chrono>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "core/base64url.h"
#include "core/clock.h"
#include "core/ids.h"
#include "mail/rules.h"

namespace tendalia::mail {
namespace {

constexpr const char* kDefaultSender = "Tendalia <no-responder@tendalia.local>";

// A UTF-8 header value as RFC 2047 encoded words, folded onto continuation lines: whatever
// the text holds (a business name with a line break, say) it stays inside this one header.
std::string EncodeHeader(const std::string& value) {
  // 39 bytes are 52 base64 characters, a 64-character encoded word: with "Subject: " in front the
  // first line still stays within the 78 characters a header line may take.
  constexpr size_t kChunk = 39;
  std::string out;
  for (size_t start = 0; start < value.size() || start == 0;) {
    size_t end = std::min(value.size(), start + kChunk);
    while (end < value.size() && end > start && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    std::string b64 = Base64UrlEncode(value.substr(start, end - start));
    for (auto& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b64.size() % 4) b64.push_back('=');
    out += (out.empty() ? "" : "\r\n ") + ("=?UTF-8?B?" + b64 + "?=");
    if (end == value.size()) break;
    start = end;
  }
  return out;
}

std::string CrlfText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\r\n";
    else
      out.push_back(c);
  }
  return out;
}

// Standard base64 in lines of 76 characters, as MIME wants a body part.
std::string Base64Lines(const std::string& bytes) {
  std::string b64 = Base64UrlEncode(bytes);
  for (auto& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (b64.size() % 4) b64.push_back('=');
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
  return out;
}

// Names and types are ours, but a quote or line break would still end the header they sit in.
void CheckAttachment(const Attachment& a) {
  for (const auto& value : {a.filename, a.content_type}) {
    if (value.empty() || value.find_first_of("\"\r\n\\;") != std::string::npos ||
        std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      throw std::runtime_error("attachment name or type unfit for a mail header");
    }
  }
}

}  // namespace

std::string RenderMessage(const std::string& from, const Message& m) {
  std::string out;
  out += "From: " + from + "\r\n";
  out += "To: " + m.to + "\r\n";
  out += "Subject: " + EncodeHeader(m.subject) + "\r\n";
  out += "Date: " + MailDate(Clock::now()) + "\r\n";
  out += "Message-ID: " + MessageId(NewUuid(), from) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  const std::string text_headers = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  if (m.attachments.empty()) return out + text_headers + CrlfText(m.text) + "\r\n";
  // A uuid cannot occur in base64 lines (no dashes there) and is not text anyone typed.
  const std::string boundary = "=_tendalia_" + NewUuid();
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\n" + text_headers + CrlfText(m.text) + "\r\n";
  for (const auto& a : m.attachments) {
    CheckAttachment(a);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + a.content_type + "; name=\"" + a.filename + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; filename=\"" + a.filename + "\"\r\n\r\n";
    out += Base64Lines(a.bytes);
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

namespace {

// The address goes into headers and the SMTP envelope as it is: a line break could add headers.
// (The subject is always encoded, so it needs no such check.)
void CheckHeaderSafe(const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos) throw std::runtime_error("line break in a mail header");
}

class OutboxMailer final : public Mailer {
 public:
  explicit OutboxMailer(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }
  void Send(const Message& m, std::stop_token) override {
    CheckHeaderSafe(m.to);
    // Named by when it was sent, to the microsecond and zero-padded, so that the names sort in the
    // order the messages went out (a resent invitation follows the first one within a second).
    const auto sent =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string stamp = std::to_string(sent);
    stamp.insert(0, stamp.size() < 20 ? 20 - stamp.size() : 0, '0');
    const auto name = stamp + "-" + NewUuid() + ".eml";
    const auto temp = dir_ / (name + ".tmp");
    {
      std::ofstream out(temp, std::ios::binary);
      out << RenderMessage(kDefaultSender, m);
      if (!out) throw std::runtime_error("cannot write to the mail outbox");
    }
    std::filesystem::rename(temp, dir_ / name);
  }

 private:
  std::filesystem::path dir_;
};

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(std::string url, std::map<std::string, std::string> settings, SmtpLimits limits, bool require_tls)
      : url_(std::move(url)), settings_(std::move(settings)), limits_(limits), require_tls_(require_tls) {}

  void Send(const Message& m, std::stop_token stop) override {
    CheckHeaderSafe(m.to);
    const std::string from = settings_.count("from") ? settings_.at("from") : kDefaultSender;
    struct Upload {
      std::string data;
      size_t offset = 0;
    } upload{RenderMessage(from, m)};
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("libcurl unavailable");
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + m.to + ">").c_str());
    const auto sender_address = from.find('<') != std::string::npos ? from.substr(from.find('<')) : "<" + from + ">";
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    if (settings_.count("user")) curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.at("user").c_str());
    if (settings_.count("password")) curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.at("password").c_str());
    // With credentials, a server that does not offer STARTTLS ends the conversation before AUTH:
    // anyone on the path would read the password otherwise. Without them, TLS is taken if offered.
    const bool sends_credentials = settings_.count("user") || settings_.count("password");
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(require_tls_ && sends_credentials ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender_address.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // A threaded program must not let libcurl time out name lookups with signals.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stalled.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION, +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
          return static_cast<std::stop_token*>(user)->stop_requested() ? 1 : 0;
        });
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t count, void* user) -> size_t {
          auto* u = static_cast<Upload*>(user);
          const size_t n = std::min(size * count, u->data.size() - u->offset);
          std::copy_n(u->data.data() + u->offset, n, buffer);
          u->offset += n;
          return n;
        });
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc == CURLE_USE_SSL_FAILED) {
      throw std::runtime_error(
          "mail delivery failed: the mail server offers no encryption (STARTTLS), so the password was not sent "
          "(--mail-allow-plaintext allows it)");
    }
    if (rc != CURLE_OK) throw std::runtime_error(std::string("mail delivery failed: ") + curl_easy_strerror(rc));
  }

 private:
  std::string url_;
  std::map<std::string, std::string> settings_;
  SmtpLimits limits_;
  bool require_tls_;
};

std::string HostOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) throw std::runtime_error("libcurl unavailable");
  char* host = nullptr;
  std::string out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    out = host;
  }
  curl_free(host);
  curl_url_cleanup(parsed);
  if (out.empty()) throw std::runtime_error("the mail setting " + url + " names no server");
  return out;
}

std::map<std::string, std::string> ReadSettings(const std::string& path) {
  std::map<std::string, std::string> out;
  if (path.empty()) return out;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read mail credentials file " + path);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.starts_with('#')) continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace

std::unique_ptr<Mailer> OpenMailer(const std::string& address, const std::string& credentials_file, SmtpLimits limits,
                                   SmtpSecurity security) {
  if (address.rfind("outbox:", 0) == 0) return std::make_unique<OutboxMailer>(address.substr(7));
  if (address.rfind("smtp://", 0) == 0 || address.rfind("smtps://", 0) == 0) {
    // libcurl's global start is not thread-safe: done once, before any sender thread runs.
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!curl_ready) throw std::runtime_error("libcurl could not start");
    const bool require_tls = !security.allow_plaintext && !(security.trust_loopback && IsLoopbackHost(HostOf(address)));
    return std::make_unique<SmtpMailer>(address, ReadSettings(credentials_file), limits, require_tls);
  }
  throw std::runtime_error("unknown mail setting (expected outbox:DIR, smtp://… or smtps://…)");
}

}  // namespace tendalia::mail
