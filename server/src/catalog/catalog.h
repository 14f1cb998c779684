#pragma once
#include "api/rest.h"
#include "api/rpc.h"
#include "api/storage.h"

namespace tendalia::catalog {

inline constexpr const char* kImagesBucket = "product-images";

// Products, categories and the product pictures bucket.
void Register(rpc::Registry& procedures, rest::Registry& tables, storage::Registry& buckets);

}  // namespace tendalia::catalog
