/*
 * Implements a Windows-style registry API (HKEY handles, RegOpenKeyEx, RegQueryValueEx and the
 * rest) on an SQLite database file. Keys are rows of `keys`, linked by parent id, and values are
 * rows of `vals`, keyed by key id and a case-folded name. Every operation goes through withKey,
 * which takes the Store's mutex, opens the database lazily, runs one transaction, checks that the
 * handle's key still exists and then runs the operation's lambda. SQLite and file-system failures
 * become ERROR_* codes, plus a per-thread text that registryFailure returns. A read of a file that
 * has not been made yet sees an empty in-memory registry; only a write creates the file.
 */
#include "platform/Registry.h"

#include "platform/CodePages.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <optional>

namespace vornik::platform {

// The object behind an HKEY. id is the key's row id in `keys`, and root marks the two static
// predefined keys, which RegCloseKey never deletes.
struct RegKey {
    std::int64_t id;
    bool root;
};

namespace {

// Ids 1 and 2 match the two rows kSchema inserts with parent 0, so the predefined handles exist in
// every store, the in-memory one included.
RegKey g_classesRoot{1, true};
RegKey g_localMachine{2, true};

// Limit per path component in UTF-16 code units, checked by splitPath before conversion to UTF-8.
constexpr std::size_t kMaxNameChars = 255;
// Busy timeouts, set on the connection for each call and quoted in the "locked" failure text.
constexpr int kReadWaitMs = 2000;
constexpr int kWriteWaitMs = 10000;
const char kDefaultPath[] = "/var/lib/vornik/registry.db";

// Idempotent: CREATE IF NOT EXISTS and INSERT OR IGNORE let withKey run it at the start of every
// write. UNIQUE(parent, fold) keeps sibling names unique apart from ASCII case, and the vals key
// (key, fold) does the same for value names.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
    " fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, nul INTEGER NOT NULL, PRIMARY KEY(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'), (2, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');";

// What is wrong with the store, for the calling thread's last call.
thread_local std::string t_failure;
// The first SQLite error a statement met during the current call (0: none).
thread_local int t_stepError = 0;

// Lowers ASCII A-Z only, so "Software" and "SOFTWARE" both give "software"; any other byte,
// including those of multi-byte UTF-8 characters, is compared as it is.
std::string fold(const std::string& utf8) {
    std::string f = utf8;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

// Keeps only the first error of the call, so a later failure caused by it cannot replace its code.
void noteStepError(int rc) {
    if (t_stepError == 0) t_stepError = rc;
}

// One prepared statement, reset and finalised with the scope. A failure to
// prepare or to step is noted for the call (t_stepError).
class Stmt {
public:
    // When prepare fails, m_stmt stays null; sqlite3_finalize on null does nothing, so the
    // destructor is the same either way. Callers test ok() before binding or stepping.
    Stmt(sqlite3* db, const char* sql) {
        const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        m_ok = rc == SQLITE_OK;
        if (!m_ok) noteStepError(rc);
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return m_ok; }
    Stmt& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, so temporaries such as fold(name)
    // may go away before step().
    Stmt& bind(int i, const std::string& s) {
        sqlite3_bind_text(m_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, const std::string& s) {
        sqlite3_bind_blob(m_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW and SQLITE_DONE are normal. Anything else is recorded, and withKey reports it as
    // a store failure even when the caller went on to return its own code.
    int step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) noteStepError(rc);
        return rc;
    }
    std::int64_t int64(int col) { return sqlite3_column_int64(m_stmt, col); }
    // Reads the column as a blob, so text and blob columns both come back byte for byte, embedded
    // NULs included; a NULL or zero-length column gives "".
    std::string text(int col) {
        const void* p = sqlite3_column_blob(m_stmt, col);
        int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};

// The one connection of the process, with its path and open state, shared by every call and
// guarded by lock. m_db is the file and m_empty the in-memory empty registry.
class Store {
public:
    std::mutex lock;

    ~Store() { close(); }

    // The open database for a read or a write, or null with the failure
    // recorded (fail()). Only a write creates the file and its folder. Call
    // under lock.
    sqlite3* db(bool write, LONG* failure) {
        // While the file is missing, m_db stays null and reads get m_empty, so each read tries
        // open() again and sees the file as soon as a write has made it.
        if (!m_db && !open(write, failure)) return m_missingFile ? emptyStore(failure) : nullptr;
        // A connection SQLite opened read-only stays open, so writes keep failing this way until
        // setPath or destruction closes it.
        if (write && m_readOnly) {
            *failure = fail(ERROR_ACCESS_DENIED, "no permission to write it (opened for reading only)");
            return nullptr;
        }
        // Set again on each call because one connection serves both reads and writes.
        sqlite3_busy_timeout(m_db, write ? kWriteWaitMs : kReadWaitMs);
        return m_db;
    }

    // Records what is wrong with the file for the calling thread; returns code.
    LONG fail(LONG code, const std::string& what) {
        // Returns code so callers can write both `*failure = fail(...)` and `return fail(...)`.
        t_failure = currentPath() + ": " + what;
        return code;
    }

    // The store code and text for an SQLite failure during a call.
    LONG failSqlite(int rc, bool write) {
        // Extended result codes are on (see open), so the low byte gives the primary code:
        // SQLITE_BUSY_SNAPSHOT, 517, & 0xFF is 5, SQLITE_BUSY.
        const int primary = rc & 0xFF;
        // The connection's own last message when one is open, else SQLite's generic text for rc.
        std::string detail = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        if (m_db && sqlite3_system_errno(m_db) != 0) detail += std::string(": ") + std::strerror(sqlite3_system_errno(m_db));
        switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // The busy timeout has already waited by this point, so the text quotes the same wait.
            return fail(write ? ERROR_CANTWRITE : ERROR_CANTREAD,
                        "locked by another process for longer than " +
                            std::to_string(write ? kWriteWaitMs : kReadWaitMs) + " ms");
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_SCHEMA:
            return fail(ERROR_BADDB, "not a registry file (" + detail + ")");
        case SQLITE_ERROR:  // a statement that cannot be prepared: tables missing or different
            return fail(ERROR_BADDB, "not a registry file (" + detail + ")");
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return fail(write ? ERROR_ACCESS_DENIED : ERROR_CANTREAD, "no permission (" + detail + ")");
        case SQLITE_CANTOPEN:
            return fail(write ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN, "cannot be opened (" + detail + ")");
        default:
            return fail(write ? ERROR_CANTWRITE : ERROR_CANTREAD, detail);
        }
    }

    // Runs sql; a busy or locked database is retried until waitMs have
    // passed. Returns the last SQLite result.
    int execWithRetry(const char* sql, int waitMs) {
        // The deadline is checked only after a failed attempt, so at least one attempt runs (with
        // waitMs 0 exactly one); between attempts it sleeps 5 ms, and any error other than busy or
        // locked returns at once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) return rc;
            if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return rc;
            if (std::chrono::steady_clock::now() >= end) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Closing both connections under the lock makes the next call open the new path; an empty path
    // falls back to the environment or the default.
    void setPath(const std::string& path) {
        std::lock_guard<std::mutex> g(lock);
        close();
        m_path = path;
    }

    // Checked in order: the set path, then a non-empty VORNIK_REGISTRY, then kDefaultPath. The
    // variable is read on every call, and open() and fail() both use the result.
    std::string currentPath() const {
        if (!m_path.empty()) return m_path;
        if (const char* env = std::getenv("VORNIK_REGISTRY"); env && *env) return env;
        return kDefaultPath;
    }

private:
    // A registry with nothing in it, in memory: what reads see while the file
    // has not been made yet. Nothing is written to disk for it.
    sqlite3* emptyStore(LONG* failure) {
        // Made once and kept until close(). The schema gives it the two root rows, so the root
        // handles pass withKey's probe while lookups below them find nothing.
        if (!m_empty) {
            if (sqlite3_open_v2(":memory:", &m_empty, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
                sqlite3_exec(m_empty, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close(m_empty);
                m_empty = nullptr;
                *failure = fail(ERROR_CANTREAD, "out of memory");
                return nullptr;
            }
        }
        return m_empty;
    }

    // True with m_db open. False with *failure set, except for a read of a missing file in an
    // existing folder, which sets m_missingFile instead.
    bool open(bool write, LONG* failure) {
        m_missingFile = false;
        const std::string path = currentPath();
        struct stat st {};
        // Any stat error other than ENOENT, such as EACCES on a folder along the path, is reported
        // at once.
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (!exists) {
            const int err = errno;
            if (err != ENOENT) {
                *failure = fail(write ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN, std::strerror(err));
                return false;
            }
            if (!write) {
                // In an existing folder, a file not made yet is an empty
                // registry; without the folder nothing has been set up.
                const auto slash = path.rfind('/');
                // Examples: "registry.db" gives ".", "/registry.db" gives "/",
                // "/var/lib/vornik/registry.db" gives "/var/lib/vornik".
                const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
                struct stat fst {};
                if (::stat(folder.c_str(), &fst) == 0 && S_ISDIR(fst.st_mode)) {
                    m_missingFile = true;
                } else {
                    *failure = fail(ERROR_CANTOPEN, "no such file or folder (nothing has been set up)");
                }
                return false;
            }
            // A write to a missing file makes the folders first; SQLITE_OPEN_CREATE below then
            // makes the file.
            if (std::string why; !makeParentDirectory(path, &why)) {
                *failure = fail(ERROR_CANTOPEN, why);
                return false;
            }
        } else if (!S_ISREG(st.st_mode)) {
            *failure = fail(ERROR_CANTOPEN, "not a regular file");
            return false;
        }
        // Read-write where the system allows it, else SQLite opens it for
        // reading only; a new file is made only here, for a write.
        const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_FULLMUTEX;
        // m_db can be set even when the open fails, so close() below releases it.
        const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // Only EACCES and EPERM count as denied; a write gets ERROR_ACCESS_DENIED for them,
            // and everything else is ERROR_CANTOPEN.
            const int sysErr = m_db ? sqlite3_system_errno(m_db) : 0;
            const bool denied = sysErr == EACCES || sysErr == EPERM;
            *failure = fail(denied ? (write ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN) : ERROR_CANTOPEN,
                            std::string("cannot be opened (") + (sysErr ? std::strerror(sysErr) : sqlite3_errstr(rc)) + ")");
            close();
            return false;
        }
        m_readOnly = sqlite3_db_readonly(m_db, "main") == 1;
        sqlite3_extended_result_codes(m_db, 1);
        if (!m_readOnly) {
            // A rollback journal: readers need no shared-memory file, and
            // nothing stays beside the registry between writes. A file made
            // with a write-ahead log is converted here.
            const int wait = write ? kWriteWaitMs : kReadWaitMs;
            sqlite3_busy_timeout(m_db, wait);
            // On failure the connection is closed, so the next call starts open() again.
            const int jrc = execWithRetry("PRAGMA journal_mode=DELETE", wait);
            if (jrc != SQLITE_OK) {
                *failure = failSqlite(jrc, write);
                close();
                return false;
            }
        }
        return true;
    }

    // Also clears the flags, so a reopen does not inherit m_readOnly or m_missingFile.
    void close() {
        if (m_db) sqlite3_close(m_db);
        if (m_empty) sqlite3_close(m_empty);
        m_db = m_empty = nullptr;
        m_readOnly = m_missingFile = false;
    }

    // Makes every prefix in turn: for "/var/lib/vornik/registry.db" it tries /var, /var/lib and
    // /var/lib/vornik, and EEXIST counts as success. i starts at 1, so the leading "/" alone is
    // never passed to mkdir.
    static bool makeParentDirectory(const std::string& path, std::string* why) {
        auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return true;
        std::string dir = path.substr(0, slash);
        for (std::size_t i = 1; i <= dir.size(); ++i)
            if (i == dir.size() || dir[i] == '/') {
                const std::string part = dir.substr(0, i);
                if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                    *why = "cannot make the folder " + part + " (" + std::strerror(errno) + ")";
                    return false;
                }
            }
        return true;
    }

    sqlite3* m_db = nullptr;
    sqlite3* m_empty = nullptr;
    bool m_readOnly = false;
    bool m_missingFile = false;
    std::string m_path;
};

// Built on first use; its destructor closes the connections at exit.
Store& store() {
    static Store s;
    return s;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at the start, so a conflict shows up there, under the
    // busy timeout, and not part-way through the operation.
    Transaction(sqlite3* db, bool write) : m_db(db) {
        m_rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    }
    // Rolls back only a transaction that began and was not committed. commit() sets m_done before
    // COMMIT runs, so no ROLLBACK follows a commit attempt.
    ~Transaction() {
        if (m_rc == SQLITE_OK && !m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int result() const { return m_rc; }
    int commit() {
        m_done = true;
        return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db;
    int m_rc;
    bool m_done = false;
};

// Splits "A\B\C\" into components; nullopt for a leading backslash, an empty
// component in the middle, a component longer than 255 characters or one
// with a NUL in it.
std::optional<std::vector<std::string>> splitPath(std::u16string_view path) {
    // An empty path gives no components, which means the parent key itself. One trailing backslash
    // is dropped: "A\" gives ["A"], "A\\" gives nullopt. The loop ends when start passes the end
    // after the last component.
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == u'\\') return std::nullopt;
    if (path.back() == u'\\') path.remove_suffix(1);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (part.empty() || part.size() > kMaxNameChars || part.find(u'\0') != std::u16string_view::npos)
            return std::nullopt;
        parts.push_back(utf16ToUtf8(part));
        start = end + 1;
    }
    return parts;
}

// Looks up through the folded name. A prepare or step error also gives nullopt, and withKey
// reports it through t_stepError.
std::optional<std::int64_t> childId(sqlite3* db, std::int64_t parent, const std::string& name) {
    Stmt s(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
    if (s.ok() && s.bind(1, parent).bind(2, fold(name)).step() == SQLITE_ROW) return s.int64(0);
    return std::nullopt;
}

// Runs fn(db) for an operation on an open key: under the store's lock, in one
// transaction (committed when fn succeeds and write is set), after checking
// that the key still exists. A write first makes the tables of a new file. A
// failure of the file itself during the call answers its store code.
template <typename Fn>
LONG withKey(HKEY key, bool write, Fn fn) {
    // A null handle is refused before any lock or file access. Both per-thread records are cleared
    // so that this call reports only its own failure.
    if (!key) return ERROR_INVALID_HANDLE;
    Store& st = store();
    std::lock_guard<std::mutex> g(st.lock);
    t_failure.clear();
    t_stepError = 0;
    LONG failure = ERROR_CANTOPEN;
    sqlite3* db = st.db(write, &failure);
    if (!db) return failure;
    Transaction tx(db, write);
    if (tx.result() != SQLITE_OK) return st.failSqlite(tx.result(), write);
    if (write) {
        // The tables of a new file are made inside this transaction, so a failed operation rolls
        // them back along with everything else.
        const int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return st.failSqlite(rc, write);
    }
    // A handle whose key was deleted after it was opened, by this process or another, gets
    // ERROR_KEY_DELETED. On a file without these tables the prepare fails, and this call reports
    // ERROR_BADDB through failSqlite.
    Stmt probe(db, "SELECT 1 FROM keys WHERE id = ?");
    // SQLITE_ERROR only fills the gap when prepare failed; t_stepError is already set then, so the
    // next line returns.
    const int found = probe.ok() ? probe.bind(1, key->id).step() : SQLITE_ERROR;
    if (t_stepError != 0) return st.failSqlite(t_stepError, write);
    if (found != SQLITE_ROW) return ERROR_KEY_DELETED;
    const LONG rc = fn(db);
    // Errors met inside fn take precedence over the code fn returned.
    if (t_stepError != 0) return st.failSqlite(t_stepError, write);
    // Reads and failed writes are never committed; the Transaction's destructor rolls them back,
    // which for a read only ends the transaction.
    if (write && rc == ERROR_SUCCESS) {
        if (const int c = tx.commit(); c != SQLITE_OK) return st.failSqlite(c, write);
    }
    return rc;
}

// Walks the components from parent, opening each existing one and, when create is set, inserting
// each missing one. For "A\B\C" with only A present, B and C are inserted and the disposition is
// REG_CREATED_NEW_KEY. An empty subKey returns a new handle to the parent's own key.
LONG openOrCreate(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition, bool create) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!parent) return ERROR_INVALID_HANDLE;
    const auto parts = splitPath(subKey);
    if (!parts) return ERROR_INVALID_PARAMETER;
    std::int64_t id = parent->id;
    bool created = false;
    // Opening uses a read transaction and creating a write transaction; id and created are updated
    // by reference inside the lambda.
    const LONG rc = withKey(parent, create, [&](sqlite3* db) -> LONG {
        for (const auto& part : *parts) {
            if (auto child = childId(db, id, part)) {
                id = *child;
                continue;
            }
            if (!create) return ERROR_FILE_NOT_FOUND;
            Stmt ins(db, "INSERT INTO keys(parent, name, fold) VALUES (?, ?, ?)");
            if (!ins.ok() || ins.bind(1, id).bind(2, part).bind(3, fold(part)).step() != SQLITE_DONE)
                return ERROR_CANTWRITE;
            id = sqlite3_last_insert_rowid(db);
            created = true;
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    *result = new RegKey{id, false};
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// nul records whether the written string ended with a NUL, so a read gives back the same length
// the writer gave.
struct StoredValue {
    DWORD type;
    std::string data;  // REG_SZ: UTF-8 text without its NUL; else the raw bytes
    bool nul;
};

// Bytes of a stored value in the form a caller asks for.
std::string presented(const StoredValue& v, bool wide) {
    // Only REG_SZ and REG_EXPAND_SZ are converted: wide as UTF-16 little-endian bytes, narrow in
    // the ANSI code page. Example: "Hi" with nul gives 6 bytes wide (H 0 i 0 0 0) and 3 narrow
    // ("Hi\0").
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return v.data;
    std::string out;
    if (wide) {
        std::u16string text = utf8ToUtf16(v.data);
        if (v.nul) text.push_back(u'\0');
        out.resize(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            out[2 * i] = static_cast<char>(text[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
    } else {
        out = utf16ToAnsi(utf8ToUtf16(v.data));
        if (v.nul) out.push_back('\0');
    }
    return out;
}

// The stored form of bytes written by a caller.
StoredValue stored(DWORD type, const void* data, DWORD size, bool wide) {
    // The reverse of presented(): strings are stored as UTF-8 without their final NUL, and every
    // other type is stored as raw bytes.
    StoredValue v{type, {}, false};
    const char* bytes = static_cast<const char*>(data);
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        v.data.assign(bytes, size);
        return v;
    }
    if (wide) {
        // size / 2 code units, so with an odd size the last byte is not read. Only one trailing
        // NUL is removed; any NULs before it stay in the text.
        std::u16string text(size / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        if (!text.empty() && text.back() == u'\0') {
            v.nul = true;
            text.pop_back();
        }
        v.data = utf16ToUtf8(text);
    } else {
        std::string text(bytes, size);
        if (!text.empty() && text.back() == '\0') {
            v.nul = true;
            text.pop_back();
        }
        // Narrow input goes through UTF-16 so that the stored UTF-8 is the same whichever API
        // wrote the value.
        v.data = utf16ToUtf8(ansiToUtf16(text));
    }
    return v;
}

// With data null and size given, *size receives the length needed. With both null only *type is
// set. A buffer that is too small leaves data untouched, sets *size and returns ERROR_MORE_DATA:
// for "Hi" plus NUL read wide, *size 4 becomes 6.
LONG queryValue(HKEY key, const std::string& name, DWORD* type, void* data, DWORD* size, bool wide) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    return withKey(key, false, [&](sqlite3* db) -> LONG {
        Stmt s(db, "SELECT type, data, nul FROM vals WHERE key = ? AND fold = ?");
        // The name is matched through fold; "" is the key's default value.
        if (!s.ok() || s.bind(1, key->id).bind(2, fold(name)).step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
        StoredValue v{static_cast<DWORD>(s.int64(0)), s.text(1), s.int64(2) != 0};
        const std::string bytes = presented(v, wide);
        if (type) *type = v.type;
        if (!size) return ERROR_SUCCESS;
        const DWORD needed = static_cast<DWORD>(bytes.size());
        if (data && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (data) std::memcpy(data, bytes.data(), bytes.size());
        *size = needed;
        return ERROR_SUCCESS;
    });
}

// The conversion into stored form is done before the lock is taken.
LONG setValue(HKEY key, const std::string& name, DWORD type, const void* data, DWORD size, bool wide) {
    if (!data && size > 0) return ERROR_INVALID_PARAMETER;
    if (name.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;  // names end at a NUL
    // A null data with size 0 is stored as an empty value; "" gives stored() a valid pointer to
    // read.
    const StoredValue v = stored(type, data ? data : "", data ? size : 0, wide);
    return withKey(key, true, [&](sqlite3* db) -> LONG {
        // REPLACE overwrites the row with the same (key, fold), so writing "Port" after "PORT"
        // keeps one value, now named "Port".
        Stmt s(db, "INSERT OR REPLACE INTO vals(key, name, fold, type, data, nul) VALUES (?, ?, ?, ?, ?, ?)");
        const bool done = s.ok() && s.bind(1, key->id).bind(2, name).bind(3, fold(name)).bind(4, v.type)
                                        .bindBlob(5, v.data).bind(6, v.nul ? 1 : 0).step() == SQLITE_DONE;
        return done ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

// A name that matches nothing returns ERROR_FILE_NOT_FOUND, which is not success, so the write
// transaction rolls back.
LONG deleteValue(HKEY key, const std::string& name) {
    return withKey(key, true, [&](sqlite3* db) -> LONG {
        Stmt s(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
        if (!s.ok() || s.bind(1, key->id).bind(2, fold(name)).step() != SQLITE_DONE) return ERROR_CANTWRITE;
        return sqlite3_changes(db) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    });
}

// Each index is its own query and its own transaction, ordered by folded name. Adding or deleting
// keys between calls shifts the indexes, and an index at or past the count gives
// ERROR_NO_MORE_ITEMS.
LONG enumKey(HKEY key, DWORD index, std::string* name) {
    if (!name) return ERROR_INVALID_PARAMETER;
    return withKey(key, false, [&](sqlite3* db) -> LONG {
        Stmt s(db, "SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
        if (!s.ok() || s.bind(1, key->id).bind(2, index).step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        *name = s.text(0);
        return ERROR_SUCCESS;
    });
}

// The subkey path must name at least one component, so no key can delete itself, a root included.
// A key that still has subkeys is refused with ERROR_ACCESS_DENIED, so trees must go bottom up;
// its values and its row go in one transaction.
LONG deleteKey(HKEY parent, std::u16string_view subKey) {
    const auto parts = splitPath(subKey);
    if (!parts || parts->empty()) return parent ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    return withKey(parent, true, [&](sqlite3* db) -> LONG {
        std::int64_t id = parent->id;
        for (const auto& part : *parts) {
            auto child = childId(db, id, part);
            if (!child) return ERROR_FILE_NOT_FOUND;
            id = *child;
        }
        Stmt children(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        // If the prepare fails, the error is recorded and withKey reports it as a store failure
        // instead of this code.
        if (!children.ok() || children.bind(1, id).step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        Stmt vals(db, "DELETE FROM vals WHERE key = ?");
        Stmt keys(db, "DELETE FROM keys WHERE id = ?");
        if (!vals.ok() || !keys.ok() || vals.bind(1, id).step() != SQLITE_DONE ||
            keys.bind(1, id).step() != SQLITE_DONE)
            return ERROR_CANTWRITE;
        return ERROR_SUCCESS;
    });
}

// Narrow names go ANSI to UTF-16 to UTF-8, matching what the wide entry points store.
std::string ansiName(std::string_view name) { return utf16ToUtf8(ansiToUtf16(name)); }

}  // namespace

// These point at the static RegKeys, so they need no opening and RegCloseKey leaves them alone.
HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;
HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;

void setRegistryPath(const std::string& path) { store().setPath(path); }

// Locked because setPath may change m_path from another thread.
std::string registryPath() {
    std::lock_guard<std::mutex> g(store().lock);
    return store().currentPath();
}

// Reads the file header directly, without SQLite or the store's lock. 0 means no readable file,
// with at least 28 header bytes, at the current path.
std::uint64_t registryStamp() {
    const std::string path = registryPath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    unsigned char header[28];
    const bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    if (!ok) return 0;
    // Bytes 24-27: the change counter every committed write transaction of a
    // rollback-journal database increments.
    const std::uint64_t counter = (std::uint64_t{header[24]} << 24) | (header[25] << 16) | (header[26] << 8) | header[27];
    // The counter is big-endian: bytes 00 00 01 02 give 258. Mixing in inode, device and size also
    // changes the stamp when the file is replaced, even if the counter matches.
    std::uint64_t stamp = counter;
    for (const std::uint64_t part : {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev),
                                     static_cast<std::uint64_t>(st.st_size)})
        stamp = (stamp ^ part) * 0x100000001b3ull;  // FNV-style mixing
    // 0 is kept for "no file", so a computed 0 is returned as 1.
    return stamp == 0 ? 1 : stamp;
}

// ERROR_ACCESS_DENIED, which open and failSqlite also return, is not among these; deleteKey
// returns it for a key that has subkeys.
bool isStoreFailure(LONG rc) {
    return rc == ERROR_BADDB || rc == ERROR_CANTOPEN || rc == ERROR_CANTREAD || rc == ERROR_CANTWRITE;
}

// Cleared at the start of each withKey call on this thread; empty when the last call met no store
// failure.
std::string registryFailure() { return t_failure; }

// The A forms convert the path from the ANSI code page before the same walk.
LONG RegCreateKeyExW(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition) {
    return openOrCreate(parent, subKey, result, disposition, true);
}
LONG RegCreateKeyExA(HKEY parent, std::string_view subKey, HKEY* result, DWORD* disposition) {
    return openOrCreate(parent, ansiToUtf16(subKey), result, disposition, true);
}
LONG RegOpenKeyExW(HKEY parent, std::u16string_view subKey, HKEY* result) {
    return openOrCreate(parent, subKey, result, nullptr, false);
}
LONG RegOpenKeyExA(HKEY parent, std::string_view subKey, HKEY* result) {
    return openOrCreate(parent, ansiToUtf16(subKey), result, nullptr, false);
}

// Touches no database, so it works even when the store cannot be opened.
LONG RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (!key->root) delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, std::u16string_view name, DWORD* type, void* data, DWORD* size) {
    return queryValue(key, utf16ToUtf8(name), type, data, size, true);
}
LONG RegQueryValueExA(HKEY key, std::string_view name, DWORD* type, void* data, DWORD* size) {
    return queryValue(key, ansiName(name), type, data, size, false);
}
LONG RegSetValueExW(HKEY key, std::u16string_view name, DWORD type, const void* data, DWORD size) {
    return setValue(key, utf16ToUtf8(name), type, data, size, true);
}
LONG RegSetValueExA(HKEY key, std::string_view name, DWORD type, const void* data, DWORD size) {
    return setValue(key, ansiName(name), type, data, size, false);
}
LONG RegDeleteValueW(HKEY key, std::u16string_view name) { return deleteValue(key, utf16ToUtf8(name)); }
LONG RegDeleteValueA(HKEY key, std::string_view name) { return deleteValue(key, ansiName(name)); }

// With name null, enumKey returns ERROR_INVALID_PARAMETER before any store access, and *name is
// left alone on any failure.
LONG RegEnumKeyExW(HKEY key, DWORD index, std::u16string* name) {
    std::string utf8;
    LONG rc = enumKey(key, index, name ? &utf8 : nullptr);
    if (rc == ERROR_SUCCESS) *name = utf8ToUtf16(utf8);
    return rc;
}
LONG RegEnumKeyExA(HKEY key, DWORD index, std::string* name) {
    std::string utf8;
    LONG rc = enumKey(key, index, name ? &utf8 : nullptr);
    if (rc == ERROR_SUCCESS) *name = utf16ToAnsi(utf8ToUtf16(utf8));
    return rc;
}

// Values come in folded-name order, one query per index like enumKey. name, type and data are each
// optional, and data is in the wide form, so strings come back as UTF-16 little-endian bytes.
LONG RegEnumValueW(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<std::uint8_t>* data) {
    return withKey(key, false, [&](sqlite3* db) -> LONG {
        Stmt s(db, "SELECT name, type, data, nul FROM vals WHERE key = ? ORDER BY fold LIMIT 1 OFFSET ?");
        if (!s.ok() || s.bind(1, key->id).bind(2, index).step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        const StoredValue v{static_cast<DWORD>(s.int64(1)), s.text(2), s.int64(3) != 0};
        if (name) *name = utf8ToUtf16(s.text(0));
        if (type) *type = v.type;
        if (data) {
            const std::string bytes = presented(v, true);
            data->assign(bytes.begin(), bytes.end());
        }
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyW(HKEY parent, std::u16string_view subKey) { return deleteKey(parent, subKey); }
LONG RegDeleteKeyA(HKEY parent, std::string_view subKey) { return deleteKey(parent, ansiToUtf16(subKey)); }

}  // namespace vornik::platform
