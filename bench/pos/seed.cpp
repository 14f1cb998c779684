// Seeds a large catalogue into a business's branch for the point-of-sale browser bench
// (bench/pos/open.e2e.ts): `tendalia-bench-pos-seed <db-url> <business-id> <branch-id> <count>`.
// Runs beside the bench's server on the same SQLite file, through the server's own store (its
// collations build the name index), in one transaction: a product, its stock and the movement that
// put it there, as create_product would leave them, at about 50,000 products a second instead of
// one request each.

#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "app.h"
#include "core/clock.h"
#include "core/ids.h"

namespace {

constexpr const char* kProduct =
    "INSERT INTO products (id, business_id, internal_code, barcode, name, brand, description, unit_code, "
    "purchase_price_cents, sale_price_cents, minimum_stock_milli, is_active, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, '', '', 'unidad', $6, $7, 5000, TRUE, $8, $8)";
constexpr const char* kStock =
    "INSERT INTO inventory_stock (product_id, branch_id, business_id, quantity_milli, updated_at) "
    "VALUES ($1, $2, $3, $4, $5)";
constexpr const char* kMovement =
    "INSERT INTO inventory_movements (id, business_id, branch_id, product_id, movement_type, quantity_delta_milli, "
    "balance_after_milli, reason, unit_cost_cents, performed_by, occurred_at, seq) "
    "VALUES ($1, $2, $3, $4, 'manual_in', $5, $5, 'Stock inicial', $6, NULL, $7, $8)";

// Names like a grocery's shelf, so a search for a few letters matches many products, as in a shop.
constexpr const char* kWords[] = {"Arroz",  "Café",  "Té",   "Galletas", "Leche", "Queso",  "Pan",
                                  "Aceite", "Yerba", "Jugo", "Fideos",   "Atún",  "Harina", "Azúcar"};
constexpr const char* kKinds[] = {"grado 1", "integral", "light", "familiar", "sin lactosa", "orgánico", "clásico"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: tendalia-bench-pos-seed <db-url> <business-id> <branch-id> <count>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const std::string business = argv[2], branch = argv[3];
  const int count = std::stoi(argv[4]);
  const auto dir = std::filesystem::temp_directory_path() / ("tendalia-pos-seed-" + std::to_string(getpid()));
  tendalia::Config config;
  config.db_url = argv[1];
  config.data_dir = dir.string();
  config.mail = "outbox:" + (dir / "mail").string();
  config.publishable_key = "sb_publishable_bench";
  {
    tendalia::App app(config);
    app.db().Write([&](tendalia::store::Tx& tx) {
      const auto now = tendalia::NowIso();
      for (int i = 0; i < count; ++i) {
        const auto id = tendalia::NewUuid();
        const auto n = std::to_string(i);
        const std::string name =
            std::string(kWords[i % std::size(kWords)]) + " " + kKinds[(i / 14) % std::size(kKinds)] + " " + n;
        const int64_t cost = 50000 + (i % 500) * 100, price = 79000 + (i % 700) * 100;
        const int64_t stock = (1 + i % 40) * 1000;
        tx.query(kProduct, {id, business, "P-" + n, std::to_string(7800000000000LL + i), name, cost, price, now});
        tx.query(kStock, {id, branch, business, stock, now});
        tx.query(kMovement,
                 {tendalia::NewUuid(), business, branch, id, stock, cost, now, static_cast<int64_t>(1000000 + i)});
      }
    });
  }
  std::filesystem::remove_all(dir);
  std::cout << count << "\n";
  return 0;
}
