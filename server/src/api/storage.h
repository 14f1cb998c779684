#pragma once
// Buckets under /storage/v1: upload without overwriting, removal by path list, public read. Each
// bucket declares its content types, its size limit and who may write which paths.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "files/object_store.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace tendalia::storage {

struct Bucket {
  std::string name;
  std::vector<std::string> content_types;
  size_t max_bytes = 0;
  // Throws unless the caller may write the object at these path segments. The first segment is
  // the business, the second the record (owner) the object belongs to.
  std::function<void(Context&, store::Tx&, const std::vector<std::string>& segments)> authorize;
};

class Registry {
 public:
  void Add(Bucket bucket) {
    const auto name = bucket.name;
    if (!buckets_.emplace(name, std::move(bucket)).second) throw std::logic_error("bucket registered twice: " + name);
  }
  const Bucket* Find(const std::string& name) const {
    const auto it = buckets_.find(name);
    return it == buckets_.end() ? nullptr : &it->second;
  }
  // Where the objects' bytes live (files::OpenObjectStore), set once before the first request.
  void SetObjectStore(std::unique_ptr<files::ObjectStore> objects) { objects_ = std::move(objects); }
  files::ObjectStore& objects() const {
    if (!objects_) throw std::logic_error("no object store for the buckets");
    return *objects_;
  }

 private:
  std::map<std::string, Bucket> buckets_;
  std::unique_ptr<files::ObjectStore> objects_;
};

// The segments of an object path, or nothing for a path that is empty, too long, or holds empty
// or dot segments, backslashes or control characters.
std::optional<std::vector<std::string>> SplitObjectPath(std::string_view path);

// Whether the bucket holds an object at `path` recorded for this business and owner (a product
// picture names its product as owner), inside the caller's transaction.
bool ObjectStored(store::Tx& tx, const std::string& bucket, const std::string& path, const std::string& business_id,
                  const std::string& owner_id);

// Stores an object on behalf of the context's caller, with the bucket's rights (the demo data
// uses it for its pictures).
void PutObject(Context& ctx, const Registry& registry, const std::string& bucket, const std::string& path,
               const std::string& content_type, const std::string& bytes);

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry);

}  // namespace tendalia::storage
