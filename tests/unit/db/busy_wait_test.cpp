// A write that finds the database's write lock held by another connection: it waits its busy
// time-out and fails with the busy error, it goes through when the lock is let go while it waits,
// and once the give-up flag is set the waiting write and the writes queued behind it fail with
// that same error without waiting out their time-outs.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using testing::open_raw;
using testing::query_int;
using testing::TempDir;

// Bounds a wait that a fault would make endless; never reached otherwise, even in a loaded
// sanitizer run.
constexpr auto kPatience = std::chrono::seconds(60);
// A time-out no wait in these tests may run to its end.
constexpr int kEndlessMs = 3'600'000;

// How the other connection holds the lock.
constexpr const char* kHolds[] = {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"};

// A database file with table t, in the program's journal mode or SQLite's default one.
std::string make_database(const TempDir& dir, bool wal) {
    std::string path = dir.file(wal ? "wal.db" : "rollback.db");
    Connection db = wal ? open_database(path) : open_raw(path);
    db.execute_batch("CREATE TABLE t (x INTEGER)");
    return path;
}

// What a write threw: its extended code and text; nullopt when it went through.
struct Failure {
    int code;
    std::string message;
};
std::optional<Failure> write_one(Connection& db, int value) {
    try {
        Statement insert = db.prepare("INSERT INTO t (x) VALUES (?1)");
        insert.bind_int64(1, value);
        insert.execute();
        return std::nullopt;
    } catch (const SqliteError& e) {
        return Failure{e.extended_code(), e.message()};
    }
}

TEST(DbBusyWait, AWriteWaitsItsTimeOutForALockHeldElsewhereThenFailsBusy) {
    constexpr int kTimeoutMs = 150;
    for (bool wal : {true, false}) {
        for (const char* hold : kHolds) {
            SCOPED_TRACE(std::string(wal ? "WAL, " : "rollback journal, ") + hold);
            TempDir dir;
            const std::string path = make_database(dir, wal);
            Connection holder = open_raw(path);
            holder.execute_batch(hold);
            Connection writer = open_raw(path);
            writer.set_busy_timeout(kTimeoutMs);

            const auto began = std::chrono::steady_clock::now();
            std::optional<Failure> failure = write_one(writer, 1);
            const auto waited = std::chrono::steady_clock::now() - began;
            ASSERT_TRUE(failure) << "the write went through a held lock";
            EXPECT_EQ(failure->code, SQLITE_BUSY);
            EXPECT_EQ(failure->message, "database is locked");
            EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs)) << "the write did not wait its time-out";

            holder.execute_batch("ROLLBACK");
            EXPECT_EQ(write_one(writer, 2), std::nullopt) << "a write on a free database failed";
            EXPECT_EQ(query_int(writer, "SELECT count(*) FROM t"), 1);
        }
    }
}

TEST(DbBusyWait, AWaitingWriteGoesThroughWhenTheLockIsLetGo) {
    TempDir dir;
    const std::string path = make_database(dir, true);
    Connection holder = open_raw(path);
    holder.execute_batch("BEGIN IMMEDIATE");
    Connection writer = open_database(path);
    writer.set_busy_timeout(kEndlessMs);
    writer.give_up_waiting_when(std::make_shared<std::atomic<bool>>(false));

    std::future<std::optional<Failure>> write = std::async(std::launch::async, [&] { return write_one(writer, 1); });
    // Let go once the write has surely met the held lock (were it later, the write would simply
    // find the lock free).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the write did not wait";
    holder.execute_batch("ROLLBACK");
    ASSERT_EQ(write.wait_for(kPatience), std::future_status::ready) << "the write waited on after the lock was let go";
    EXPECT_EQ(write.get(), std::nullopt);
    EXPECT_EQ(query_int(holder, "SELECT count(*) FROM t"), 1);
}

// The program's way: one connection behind one mutex, held for each write. The first write waits
// on the lock with the mutex held, the others wait for the mutex; setting the flag ends them all.
TEST(DbBusyWait, OnceTheFlagIsSetAWaitingWriteAndThoseQueuedBehindItFailBusy) {
    constexpr int kWrites = 4;
    for (const char* hold : kHolds) {
        SCOPED_TRACE(hold);
        TempDir dir;
        const std::string path = make_database(dir, true);
        Connection holder = open_raw(path);
        holder.execute_batch(hold);

        struct Shared {
            std::mutex mutex;
            Connection db;
        } shared{{}, open_database(path)};
        auto give_up = std::make_shared<std::atomic<bool>>(false);
        shared.db.set_busy_timeout(kEndlessMs);
        shared.db.give_up_waiting_when(give_up);

        std::atomic<int> started{0};
        std::vector<std::future<std::optional<Failure>>> writes;
        for (int i = 0; i < kWrites; ++i) {
            writes.push_back(std::async(std::launch::async, [&, i] {
                ++started;
                std::lock_guard lock(shared.mutex);
                return write_one(shared.db, i);
            }));
        }
        // Every write has begun and one of them holds the mutex: it is waiting on the lock.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        auto one_is_waiting = [&] {
            if (started.load() < kWrites) return false;
            std::unique_lock lock(shared.mutex, std::try_to_lock);
            return !lock.owns_lock();
        };
        while (!one_is_waiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(one_is_waiting());

        give_up->store(true);
        bool all_ended = true;
        for (auto& write : writes) all_ended = all_ended && write.wait_for(kPatience) == std::future_status::ready;
        if (!all_ended) holder.execute_batch("ROLLBACK");  // lets the writes end, so the test can
        ASSERT_TRUE(all_ended) << "a write waited on after the flag was set";
        for (auto& write : writes) {
            std::optional<Failure> failure = write.get();
            ASSERT_TRUE(failure) << "a write went through a held lock";
            EXPECT_EQ(failure->code, SQLITE_BUSY);
            EXPECT_EQ(failure->message, "database is locked");
        }

        // The flag ends waits only: with the lock let go, writes go through.
        holder.execute_batch("ROLLBACK");
        EXPECT_EQ(write_one(shared.db, 99), std::nullopt);
        EXPECT_EQ(query_int(holder, "SELECT count(*) FROM t"), 1);
    }
}

}  // namespace
}  // namespace vantrel::db
