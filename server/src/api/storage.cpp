#include "api/storage.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "http/protocol.h"
#include "http/static_files.h"

namespace tendalia::storage {
namespace {

using nlohmann::json;

constexpr size_t kMaxPathLength = 512;
constexpr size_t kMaxSegmentLength = 128;

constexpr const char* kInsertObject =
    "INSERT INTO storage_objects (bucket, path, business_id, owner_id, content_type, size_bytes, created_by, "
    "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
constexpr const char* kFindObject =
    "SELECT content_type, size_bytes FROM storage_objects WHERE bucket = $1 AND path = $2";
constexpr const char* kDeleteObject = "DELETE FROM storage_objects WHERE bucket = $1 AND path = $2";
constexpr const char* kObjectOfOwner =
    "SELECT 1 FROM storage_objects WHERE bucket = $1 AND path = $2 AND business_id = $3 AND owner_id = $4";

Error Duplicate() { return Error(ErrorKind::kDuplicate, "Duplicate", "The resource already exists"); }
Error Invalid(const std::string& message) { return Error(ErrorKind::kBadRequest, "InvalidKey", message); }

const Bucket& Lookup(const Registry& registry, const std::string& name) {
  const Bucket* bucket = registry.Find(name);
  if (!bucket) throw NotFound("not_found", "Bucket not found");
  return *bucket;
}

std::string Join(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// Reads the request body (raw, or the file part of a multipart form), counting bytes as they
// arrive: a body over the limit stops the read; nothing larger is ever held.
struct Received {
  std::string content_type;
  std::string bytes;
  bool too_large = false;
  bool had_file = false;
};

Received Receive(const httplib::Request& req, const httplib::ContentReader& reader, size_t max_bytes) {
  Received received;
  const auto take = [&](const char* data, size_t length) {
    if (received.bytes.size() + length > max_bytes) {
      received.too_large = true;
      return false;
    }
    received.bytes.append(data, length);
    return true;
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
  const auto semicolon = received.content_type.find(';');
  received.content_type = received.content_type.substr(0, semicolon);
  return received;
}

// Records the object and keeps its bytes, in one write transaction: with the pictures in the
// database both commit together; a file kept for an attempt that did not commit is discarded,
// before the store runs the work again after a conflict (or its own file would answer
// "duplicate") and when the write fails.
void Store(Context& ctx, const Registry& registry, const Bucket& bucket, const std::vector<std::string>& segments,
           const std::string& content_type, const std::string& bytes) {
  const std::string path = Join(segments);
  const std::string key = bucket.name + "/" + path;
  files::ObjectStore& objects = registry.objects();
  bool kept = false;
  try {
    ctx.services.db.Write([&](store::Tx& tx) {
      // Bytes kept by an attempt the store is running again belong to no record.
      if (kept) {
        objects.Discard(key);
        kept = false;
      }
      bucket.authorize(ctx, tx, segments);  // again, inside the write: rights may have changed meanwhile
      try {
        tx.query(kInsertObject, {bucket.name, path, segments[0], segments[1], content_type,
                                 static_cast<int64_t>(bytes.size()), ctx.caller.account_id, NowIso()});
      } catch (const store::UniqueViolation&) {
        throw Duplicate();
      }
      // Never replaces stored bytes, even those left by an object whose record is gone.
      if (!objects.Put(tx.connection(), key, bytes)) throw Duplicate();
      kept = true;
    });
  } catch (...) {
    if (kept) objects.Discard(key);
    throw;
  }
}

// `body_taken` tells the caller whether the whole request body was read off the connection.
void Upload(const Registry& registry, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& reader, Context& ctx, bool& body_taken) {
  const Bucket& bucket = Lookup(registry, req.matches[1]);
  const auto segments = SplitObjectPath(std::string(req.matches[2]));
  if (!segments) throw Invalid("Ruta de objeto no válida.");
  if (!ctx.caller.signed_in()) throw Forbidden("Se necesita una sesión iniciada.");
  // Asked before the body is read, so a stranger's upload is refused without taking it in.
  ctx.services.db.Read([&](store::Tx& tx) { bucket.authorize(ctx, tx, *segments); });
  const Received received = Receive(req, reader, bucket.max_bytes);
  body_taken = !received.too_large;
  if (received.too_large) {
    throw Error(ErrorKind::kTooLarge, "EntityTooLarge", "The object exceeded the maximum allowed size");
  }
  if (!received.had_file || received.bytes.empty()) throw Invalid("No se recibió ningún archivo.");
  if (std::find(bucket.content_types.begin(), bucket.content_types.end(), received.content_type) ==
      bucket.content_types.end()) {
    throw Error(ErrorKind::kUnprocessable, "InvalidMimeType",
                "mime type " + received.content_type + " is not supported");
  }

  Store(ctx, registry, bucket, *segments, received.content_type, received.bytes);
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
  json removed;
  std::vector<std::string> keys;
  ctx.services.db.Write([&](store::Tx& tx) {
    removed = json::array();
    keys.clear();
    for (const auto& item : body["prefixes"]) {
      if (!item.is_string()) throw Invalid("Cada ruta debe ser un texto.");
      const auto segments = SplitObjectPath(item.get<std::string>());
      if (!segments) throw Invalid("Ruta de objeto no válida.");
      bucket.authorize(ctx, tx, *segments);
      const std::string path = Join(*segments);
      const auto found = tx.query(kFindObject, {bucket.name, path});
      if (found.rows.empty()) continue;
      tx.query(kDeleteObject, {bucket.name, path});
      keys.push_back(bucket.name + "/" + path);
      removed.push_back(
          {{"name", path},
           {"bucket_id", bucket.name},
           {"metadata",
            {{"mimetype", found.rows[0].text("content_type")}, {"size", found.rows[0].integer("size_bytes")}}}});
    }
  });
  // The records are gone, so the objects are gone for everyone; bytes that could not be dropped
  // now only take space.
  for (const auto& key : keys) {
    try {
      registry.objects().Remove(key);
    } catch (const std::exception&) {
    }
  }
  http::SendJson(res, 200, removed);
}

void PublicRead(const Registry& registry, const httplib::Request& req, httplib::Response& res, Context& ctx) {
  const Bucket& bucket = Lookup(registry, req.matches[1]);
  const auto segments = SplitObjectPath(std::string(req.matches[2]));
  if (!segments) throw NotFound("not_found", "Object not found");
  const std::string path = Join(*segments);
  struct Found {
    std::string content_type;
    std::optional<std::string> bytes;
  };
  auto found = ctx.services.db.Read([&](store::Tx& tx) -> std::optional<Found> {
    const auto record = tx.query(kFindObject, {bucket.name, path});
    if (record.rows.empty()) return std::nullopt;
    return Found{record.rows[0].text("content_type"),
                 registry.objects().Get(tx.connection(), bucket.name + "/" + path)};
  });
  if (!found || !found->bytes) throw NotFound("not_found", "Object not found");
  // Every upload has a new random name, so an address always means the same bytes.
  res.set_header("Cache-Control", "public, max-age=31536000, immutable");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(*found->bytes), found->content_type);
}

}  // namespace

void PutObject(Context& ctx, const Registry& registry, const std::string& bucket_name, const std::string& path,
               const std::string& content_type, const std::string& bytes) {
  const Bucket& bucket = Lookup(registry, bucket_name);
  const auto segments = SplitObjectPath(path);
  if (!segments) throw Invalid("Ruta de objeto no válida.");
  Store(ctx, registry, bucket, *segments, content_type, bytes);
}

bool ObjectStored(store::Tx& tx, const std::string& bucket, const std::string& path, const std::string& business_id,
                  const std::string& owner_id) {
  return !tx.query(kObjectOfOwner, {bucket, path, business_id, owner_id}).rows.empty();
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
    bool body_taken = false;
    http::Handle(services, Protocol::kStorage, req, res, {},
                 [&](Context& ctx) { Upload(registry, req, res, reader, ctx, body_taken); });
    // A refusal given before the body was read leaves it on the connection, where the next request
    // would be parsed from the middle of a picture: the client must open a new connection.
    if (!body_taken) res.set_header("Connection", "close");
  };
  server.Post(R"(/storage/v1/object/([A-Za-z0-9_-]+)/(.+))", upload);
  server.Put(R"(/storage/v1/object/([A-Za-z0-9_-]+)/(.+))", upload);
  server.Delete(R"(/storage/v1/object/([A-Za-z0-9_-]+))",
                http::Guard(services, Protocol::kStorage, [&registry](const auto& req, auto& res, Context& ctx) {
                  Remove(registry, req, res, ctx);
                }));
}

}  // namespace tendalia::storage
