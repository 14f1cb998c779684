#include "api/storage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "http/protocol.h"
#include "http/static_files.h"

namespace tendalia::storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kMaxPathLength = 512;
constexpr size_t kMaxSegmentLength = 128;

constexpr const char* kInsertObject =
    "INSERT INTO storage_objects (bucket, path, business_id, owner_id, content_type, size_bytes, created_by, "
    "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
constexpr const char* kFindObject =
    "SELECT content_type, size_bytes FROM storage_objects WHERE bucket = $1 AND path = $2";
constexpr const char* kDeleteObject = "DELETE FROM storage_objects WHERE bucket = $1 AND path = $2";

Error Duplicate() { return Error(ErrorKind::kDuplicate, "Duplicate", "The resource already exists"); }
Error Invalid(const std::string& message) { return Error(ErrorKind::kBadRequest, "InvalidKey", message); }

const Bucket& Lookup(const Registry& registry, const std::string& name) {
  const Bucket* bucket = registry.Find(name);
  if (!bucket) throw NotFound("not_found", "Bucket not found");
  return *bucket;
}

fs::path ObjectFile(const Services& services, const std::string& bucket, const std::vector<std::string>& segments) {
  fs::path file = fs::path(services.config.data_dir) / "storage" / bucket;
  for (const auto& s : segments) file /= s;
  return file;
}

std::string Join(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// Streams the request body (raw, or the file part of a multipart form) into `temp`, counting bytes
// as they arrive: a body over the limit stops the read; nothing larger is ever held.
struct Received {
  std::string content_type;
  size_t bytes = 0;
  bool too_large = false;
  bool had_file = false;
};

Received Receive(const httplib::Request& req, const httplib::ContentReader& reader, const fs::path& temp,
                 size_t max_bytes) {
  Received received;
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write to the storage folder");
  const auto take = [&](const char* data, size_t length) {
    received.bytes += length;
    if (received.bytes > max_bytes) {
      received.too_large = true;
      return false;
    }
    out.write(data, static_cast<std::streamsize>(length));
    return static_cast<bool>(out);
  };
  if (req.is_multipart_form_data()) {
    bool in_file = false;
    reader(
        [&](const httplib::MultipartFormData& part) {
          // The browser client sends the file as the part with a file name (and an empty field name).
          in_file = !part.filename.empty() && !received.had_file;
          if (in_file) {
            received.had_file = true;
            received.content_type = part.content_type;
          }
          return true;
        },
        [&](const char* data, size_t length) { return in_file ? take(data, length) : true; });
  } else {
    received.had_file = true;
    received.content_type = req.get_header_value("Content-Type");
    reader([&](const char* data, size_t length) { return take(data, length); });
  }
  out.close();
  const auto semicolon = received.content_type.find(';');
  received.content_type = received.content_type.substr(0, semicolon);
  return received;
}

// Records the object and moves the received bytes into place, in one write transaction.
void Store(Context& ctx, const Bucket& bucket, const std::vector<std::string>& segments,
           const std::string& content_type, const fs::path& temp, size_t bytes) {
  const std::string path = Join(segments);
  const fs::path file = ObjectFile(ctx.services, bucket.name, segments);
  auto conn = ctx.services.db.acquire();
  store::Transaction tx(*conn, store::Transaction::Mode::kWrite);
  bucket.authorize(ctx, *conn, segments);  // again, inside the write: rights may have changed meanwhile
  try {
    conn->query(kInsertObject, {bucket.name, path, segments[0], segments[1], content_type, static_cast<int64_t>(bytes),
                                ctx.caller.account_id, NowIso()});
  } catch (const store::UniqueViolation&) {
    throw Duplicate();
  }
  fs::create_directories(file.parent_path());
  // link() never replaces an existing file: the bytes of a stored object cannot be overwritten.
  if (::link(temp.c_str(), file.c_str()) != 0) {
    if (errno == EEXIST) throw Duplicate();
    throw std::runtime_error("cannot store the object");
  }
  try {
    tx.commit();
  } catch (...) {
    fs::remove(file);
    throw;
  }
}

struct TempFile {
  fs::path path;
  explicit TempFile(const Services& services) {
    const fs::path dir = fs::path(services.config.data_dir) / "storage" / ".incoming";
    fs::create_directories(dir);
    path = dir / NewUuid();
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

void Upload(const Registry& registry, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader, Context& ctx) {
  const Bucket& bucket = Lookup(registry, req.matches[1]);
  const auto segments = SplitObjectPath(std::string(req.matches[2]));
  if (!segments) throw Invalid("Ruta de objeto no válida.");
  if (!ctx.caller.signed_in()) throw Forbidden("Se necesita una sesión iniciada.");
  {
    auto conn = ctx.services.db.acquire();
    bucket.authorize(ctx, *conn, *segments);
  }
  const TempFile temp_file(ctx.services);
  const fs::path& temp = temp_file.path;

  const Received received = Receive(req, reader, temp, bucket.max_bytes);
  if (received.too_large) {
    throw Error(ErrorKind::kTooLarge, "EntityTooLarge", "The object exceeded the maximum allowed size");
  }
  if (!received.had_file || received.bytes == 0) throw Invalid("No se recibió ningún archivo.");
  if (std::find(bucket.content_types.begin(), bucket.content_types.end(), received.content_type) ==
      bucket.content_types.end()) {
    throw Error(ErrorKind::kUnprocessable, "InvalidMimeType",
                "mime type " + received.content_type + " is not supported");
  }

  Store(ctx, bucket, *segments, received.content_type, temp, received.bytes);
  http::SendJson(res, 200, {{"Key", bucket.name + "/" + Join(*segments)}, {"Id", NewUuid()}});
}

void Remove(const Registry& registry, const httplib::Request& req, httplib::Response& res, Context& ctx) {
  const Bucket& bucket = Lookup(registry, req.matches[1]);
  if (!ctx.caller.signed_in()) throw Forbidden("Se necesita una sesión iniciada.");
  const json body = http::ParseJsonBody(req);
  if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array() ||
      body["prefixes"].size() > 1000) {
    throw Invalid("Se esperaba {\"prefixes\": [rutas]}.");
  }
  auto conn = ctx.services.db.acquire();
  store::Transaction tx(*conn, store::Transaction::Mode::kWrite);
  json removed = json::array();
  std::vector<fs::path> files;
  for (const auto& item : body["prefixes"]) {
    if (!item.is_string()) throw Invalid("Cada ruta debe ser un texto.");
    const auto segments = SplitObjectPath(item.get<std::string>());
    if (!segments) throw Invalid("Ruta de objeto no válida.");
    bucket.authorize(ctx, *conn, *segments);
    const std::string path = Join(*segments);
    const auto found = conn->query(kFindObject, {bucket.name, path});
    if (found.rows.empty()) continue;
    conn->query(kDeleteObject, {bucket.name, path});
    files.push_back(ObjectFile(ctx.services, bucket.name, *segments));
    removed.push_back({{"name", path},
                       {"bucket_id", bucket.name},
                       {"metadata", {{"mimetype", found.rows[0].text(0)}, {"size", found.rows[0].integer(1)}}}});
  }
  tx.commit();
  for (const auto& file : files) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  http::SendJson(res, 200, removed);
}

void PublicRead(const Registry& registry, const httplib::Request& req, httplib::Response& res, Context& ctx) {
  const Bucket& bucket = Lookup(registry, req.matches[1]);
  const auto segments = SplitObjectPath(std::string(req.matches[2]));
  if (!segments) throw NotFound("not_found", "Object not found");
  auto conn = ctx.services.db.acquire();
  const auto found = conn->query(kFindObject, {bucket.name, Join(*segments)});
  if (found.rows.empty()) throw NotFound("not_found", "Object not found");
  std::ifstream in(ObjectFile(ctx.services, bucket.name, *segments), std::ios::binary);
  if (!in) throw NotFound("not_found", "Object not found");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Every upload has a new random name, so an address always means the same bytes.
  res.set_header("Cache-Control", "public, max-age=31536000, immutable");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(bytes), found.rows[0].text(0));
}

}  // namespace

void PutObject(Context& ctx, const Registry& registry, const std::string& bucket_name, const std::string& path,
               const std::string& content_type, const std::string& bytes) {
  const Bucket& bucket = Lookup(registry, bucket_name);
  const auto segments = SplitObjectPath(path);
  if (!segments) throw Invalid("Ruta de objeto no válida.");
  const TempFile temp(ctx.services);
  {
    std::ofstream out(temp.path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write to the storage folder");
  }
  Store(ctx, bucket, *segments, content_type, temp.path, bytes.size());
}

std::optional<std::vector<std::string>> SplitObjectPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength) return std::nullopt;
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.size() > kMaxSegmentLength) return std::nullopt;
    for (char c : segment) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    }
    segments.emplace_back(segment);
    start = end + 1;
  }
  return segments;
}

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry) {
  using http::Protocol;
  server.Get(R"(/storage/v1/object/public/([A-Za-z0-9_-]+)/(.+))",
             http::Guard(services, Protocol::kStorage,
                         [&registry](const auto& req, auto& res, Context& ctx) { PublicRead(registry, req, res, ctx); },
                         {.needs_key = false, .authenticate = false}));
  const auto upload = [&services, &registry](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
    http::Handle(services, Protocol::kStorage, req, res, {},
                 [&](Context& ctx) { Upload(registry, req, res, reader, ctx); });
  };
  server.Post(R"(/storage/v1/object/([A-Za-z0-9_-]+)/(.+))", upload);
  server.Put(R"(/storage/v1/object/([A-Za-z0-9_-]+)/(.+))", upload);
  server.Delete(R"(/storage/v1/object/([A-Za-z0-9_-]+))",
                http::Guard(services, Protocol::kStorage, [&registry](const auto& req, auto& res, Context& ctx) {
                  Remove(registry, req, res, ctx);
                }));
}

}  // namespace tendalia::storage
