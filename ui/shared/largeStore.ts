// The interface's store for values too large for the local store (a branch's whole catalogue runs to
// tens of megabytes, where the local store holds about five): one IndexedDB object store of JSON
// values by key. Like the local store, every failure (no IndexedDB, quota, a blocked or broken
// database) comes back as a value, never as a thrown error, and a screen goes on without the copy.

const databaseName = "tendalia";
const storeName = "values";
const version = 1;

let opened: Promise<IDBDatabase | null> | null = null;

function openDatabase(): Promise<IDBDatabase | null> {
  opened ??= new Promise<IDBDatabase | null>((resolve) => {
    let request: IDBOpenDBRequest;
    try {
      if (typeof indexedDB === "undefined") {
        resolve(null);
        return;
      }
      request = indexedDB.open(databaseName, version);
    } catch {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(storeName)) {
        request.result.createObjectStore(storeName);
      }
    };
    request.onsuccess = () => {
      const database = request.result;
      // Another tab of a newer version wants the database: let it, and open again next time.
      database.onversionchange = () => {
        database.close();
        opened = null;
      };
      database.onclose = () => {
        opened = null;
      };
      resolve(database);
    };
    request.onerror = () => resolve(null);
    // Held open by an older tab: go on without it rather than wait.
    request.onblocked = () => resolve(null);
  }).then((database) => {
    if (database === null) opened = null;
    return database;
  });
  return opened;
}

/** One request in its own transaction; the answer once the transaction is done, null on failure. */
async function run<R>(
  mode: IDBTransactionMode,
  start: (store: IDBObjectStore) => IDBRequest<R>,
): Promise<{ result: R } | null> {
  const database = await openDatabase();
  if (database === null) return null;
  return new Promise((resolve) => {
    try {
      const transaction = database.transaction(storeName, mode);
      const request = start(transaction.objectStore(storeName));
      transaction.oncomplete = () => resolve({ result: request.result });
      transaction.onerror = () => resolve(null);
      transaction.onabort = () => resolve(null);
    } catch {
      // A closing database, a value that cannot be cloned.
      resolve(null);
    }
  });
}

/** The value kept under `key`, or null when there is none or the store cannot be read. */
export async function readLarge(key: string): Promise<unknown> {
  const answer = await run("readonly", (store) => store.get(key) as IDBRequest<unknown>);
  return answer?.result ?? null;
}

/** Answers false when the store refused the value (full, unavailable, not a JSON value). */
export async function writeLarge(key: string, value: unknown): Promise<boolean> {
  return (await run("readwrite", (store) => store.put(value, key))) !== null;
}
