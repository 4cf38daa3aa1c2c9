#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

struct sqlite3;
struct sqlite3_stmt;

// Owners of an SQLite connection and of its prepared statements. Every value reaches SQL through a bound
// parameter; statement texts are fixed strings of the program.
namespace analysis {

// A failure of SQLite, with its message and its primary result code.
class DatabaseError : public viewer::Error {
  public:
    DatabaseError(const std::string& message, int code) : viewer::Error(message), code_(code) {}
    int code() const { return code_; }
    // The file is not a database or its content is damaged: it must be replaced, not read.
    bool damaged() const;

  private:
    int code_;
};

class SqliteConnection {
  public:
    // Opens (creating when missing) the database file at `path` for reading and writing, with the
    // write-ahead log and a busy time-out, so that several processes can share it.
    explicit SqliteConnection(const std::filesystem::path& path);
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    ~SqliteConnection();

    // Runs fixed SQL text (no parameters), which may hold several statements.
    void execute(std::string_view sql);
    sqlite3* handle() const { return handle_; }
    [[noreturn]] void fail(std::string_view operation, int code) const;

  private:
    sqlite3* handle_ = nullptr;
};

class SqliteStatement {
  public:
    SqliteStatement(const SqliteConnection& connection, std::string_view sql);
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();

    // Parameters count from 1. A double that is not finite is stored as NULL.
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::optional<double> value);
    SqliteStatement& bind_doubles(int index, std::span<const double> values);  // a BLOB of native doubles
    SqliteStatement& bind_null(int index);

    // Advances to the next row: true while there is one. Throws DatabaseError on failure.
    bool step();
    // Runs a statement that returns no row.
    void run();
    // Back to its start with the same bindings, ready to be bound again.
    void reset();

    bool is_null(int column) const;
    double column_double(int column) const;
    std::optional<double> column_optional_double(int column) const;
    std::int64_t column_int(int column) const;
    std::string column_text(int column) const;
    std::vector<double> column_doubles(int column) const;

  private:
    const SqliteConnection* connection_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
};

// BEGIN IMMEDIATE … COMMIT, rolled back when left without commit().
class SqliteTransaction {
  public:
    explicit SqliteTransaction(SqliteConnection& connection);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();
    void commit();

  private:
    SqliteConnection& connection_;
    bool open_ = true;
};

}  // namespace analysis
