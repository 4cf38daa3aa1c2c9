/*
 * Wraps the SQLite C interface in owners that turn result codes into DatabaseError. A statement
 * keeps a pointer to the connection it was prepared on and reports failures through it, so the
 * connection object must outlive its statements and stay at its address. A statement is bound,
 * stepped while step() returns true with the columns read in between, and reset before it is bound
 * again. A transaction takes the write lock at its start and is rolled back by its destructor
 * unless commit() succeeded.
 */
#include "analysis/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace analysis {
namespace {

// How long a connection waits for another connection's write (the viewer and the command line share the
// file) before it gives up.
constexpr std::chrono::milliseconds BUSY_TIMEOUT{10000};

// SQLite takes file names as UTF-8 in plain char, so the char8_t bytes are copied over unchanged;
// path.string() could give another encoding on Windows.
std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// Comparing with the primary codes is enough because the throwing code masks with 0xff: the
// extended code 267 becomes 11, SQLITE_CORRUPT.
bool DatabaseError::damaged() const { return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB; }

SqliteConnection::SqliteConnection(const std::filesystem::path& path) {
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not
    // use one connection at the same time.
    const int code =
        sqlite3_open_v2(utf8_text(path).c_str(), &handle_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still leaves a handle that holds the message, so the message is
        // read before the close. The close has to happen here, since the destructor does not run
        // when the constructor throws.
        const std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code);
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw DatabaseError("cannot open the index '" + utf8_text(path) + "': " + message, code & 0xff);
    }
    sqlite3_extended_result_codes(handle_, 0);
    sqlite3_busy_timeout(handle_, static_cast<int>(BUSY_TIMEOUT.count()));
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        sqlite3_close(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

// Closing a null handle does nothing, which covers a moved-from connection. With statements still
// unfinalized SQLite refuses to close, so they must be destroyed first.
SqliteConnection::~SqliteConnection() { sqlite3_close(handle_); }

void SqliteConnection::fail(std::string_view operation, int code) const {
    throw DatabaseError(
        std::string(operation) + ": " + (handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(code)),
        code & 0xff);
}

void SqliteConnection::execute(std::string_view sql) {
    // sqlite3_exec() needs terminated text, which a string_view does not promise.
    const std::string text(sql);
    const int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) fail("index query failed", code);
}

SqliteStatement::SqliteStatement(const SqliteConnection& connection, std::string_view sql)
    : connection_(&connection) {
    // The length is passed, so the text needs no terminator. Only the first statement in it is
    // compiled. On failure SQLite leaves the handle null, so there is nothing to finalize.
    const int code =
        sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &handle_, nullptr);
    if (code != SQLITE_OK) connection.fail("cannot prepare an index query", code);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_), handle_(std::exchange(other.handle_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(handle_);
        // The connection moves along with the handle, so later failures are read from the
        // connection that prepared the statement.
        connection_ = other.connection_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(handle_); }

SqliteStatement& SqliteStatement::bind(int index, double value) {
    if (!std::isfinite(value)) return bind_null(index);
    const int code = sqlite3_bind_double(handle_, index, value);
    if (code != SQLITE_OK) connection_->fail("cannot bind an index value", code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(handle_, index, value);
    if (code != SQLITE_OK) connection_->fail("cannot bind an index value", code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's buffer may go
    // away before step().
    const int code =
        sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) connection_->fail("cannot bind an index value", code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::optional<double> value) {
    return value ? bind(index, *value) : bind_null(index);
}

SqliteStatement& SqliteStatement::bind_doubles(int index, std::span<const double> values) {
    const int code =
        sqlite3_bind_blob64(handle_, index, values.data(), values.size_bytes(), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) connection_->fail("cannot bind an index value", code);
    return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index) {
    const int code = sqlite3_bind_null(handle_, index);
    if (code != SQLITE_OK) connection_->fail("cannot bind an index value", code);
    return *this;
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(handle_);
    // A row and the end of the rows are the two normal results; other codes, a busy time-out among
    // them, throw.
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    connection_->fail("index query failed", code);
}

void SqliteStatement::run() {
    while (step()) {
    }
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    reset();
}

// The result is ignored because it only repeats the error of the last step, which step() has
// already thrown.
void SqliteStatement::reset() { sqlite3_reset(handle_); }

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

double SqliteStatement::column_double(int column) const { return sqlite3_column_double(handle_, column); }

std::optional<double> SqliteStatement::column_optional_double(int column) const {
    // SQLite reads NULL as 0.0, so the type is asked first to tell a missing value from a real
    // zero.
    if (is_null(column)) return std::nullopt;
    return column_double(column);
}

std::int64_t SqliteStatement::column_int(int column) const { return sqlite3_column_int64(handle_, column); }

std::string SqliteStatement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    if (!text) return {};
    // The byte count is asked after the text, so it is the length of the UTF-8 form, and zero
    // bytes inside the text are kept.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

std::vector<double> SqliteStatement::column_doubles(int column) const {
    const void* blob = sqlite3_column_blob(handle_, column);
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(handle_, column));
    // Only whole doubles are read: a blob of 20 bytes gives 2 values and the last 4 bytes are left
    // out. NULL gives an empty vector. The bytes are copied because the blob need not be aligned
    // for double.
    std::vector<double> values(bytes / sizeof(double));
    if (blob && !values.empty()) std::memcpy(values.data(), blob, values.size() * sizeof(double));
    return values;
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection) {
    // Taking the write lock at once puts the wait for another writer here, before any work is
    // done. If this throws, the destructor does not run and no rollback is sent.
    connection_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    // Calls SQLite directly because execute() could throw, which a destructor must not do.
    if (open_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    connection_.execute("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the flag stays set and the destructor
    // rolls back.
    open_ = false;
}

}  // namespace analysis
