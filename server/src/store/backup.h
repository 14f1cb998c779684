#pragma once
// A copy of the whole database taken while the server keeps running, for `tendalia-server backup`.

#include <string>

namespace tendalia::store {

// Copies the database at `db_url` (`sqlite:PATH`) to the file `destination` with SQLite's online
// backup: one consistent snapshot, taken inside a read transaction, so writers carry on meanwhile.
// The copy is checked (integrity_check), turned into a self-contained file (no -wal beside it),
// readable by its owner only, and appears under its name only once it is complete; an existing file
// of that name is replaced. A PostgreSQL address is refused: pg_dump is the tool there.
void Backup(const std::string& db_url, const std::string& destination);

}  // namespace tendalia::store
