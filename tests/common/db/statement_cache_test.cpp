// The statement cache and the strict column readers.
#include "common/db/statement_cache.hpp"

#include <gtest/gtest.h>

#include "common/db/typed_columns.hpp"

namespace zelvo::db {
namespace {

// Uses an in-memory database with two rows; the second row's name is NULL for the strict readers
// to reject.
class CachedConnectionTest : public ::testing::Test {
 protected:
  CachedConnectionTest() {
    db.connection().exec(
        "CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (1, 'a'), (2, NULL)");
  }
  CachedConnection db{Connection::open(":memory:")};
};

TEST_F(CachedConnectionTest, PreparesEachTextOnceAndResetsItAfterUse) {
  // Asking for the same text three times must reuse one cached statement, so the count stays 1.
  for (std::int64_t id : {1, 2, 1}) {
    auto row = db.prepare_cached("SELECT id FROM t WHERE id = ?1");
    row->bind(1, id);
    ASSERT_TRUE(row->step());  // a fresh run each time, though the last one stopped mid-way
    EXPECT_EQ(row->column_int64(0), id);
  }
  EXPECT_EQ(db.cached_count(), 1u);
  // A text that fails to prepare throws and is not added to the cache.
  EXPECT_THROW(db.prepare_cached("SELECT nothing FROM nowhere"), Error);
  EXPECT_EQ(db.cached_count(), 1u);
}

TEST_F(CachedConnectionTest, StrictReadersNameTheColumnOfTheWrongKind) {
  auto row = db.prepare_cached("SELECT id, name AS label FROM t ORDER BY id");
  ASSERT_TRUE(row->step());
  EXPECT_EQ(integer_column(*row, 0), 1);
  EXPECT_EQ(text_column(*row, 1), "a");
  try {
    integer_column(*row, 1);
    FAIL() << "text is no integer";
  } catch (const Error& error) {
    // The message gives the stored kind, the index and the column's alias.
    EXPECT_STREQ(error.what(), "Invalid column type Text at index: 1, name: label");
  }
  ASSERT_TRUE(row->step());
  // The optional readers turn NULL into nullopt instead of throwing.
  EXPECT_EQ(optional_text_column(*row, 1), std::nullopt);
  EXPECT_EQ(optional_integer_column(*row, 0), 2);
  try {
    text_column(*row, 1);
    FAIL() << "NULL is no text";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Invalid column type Null at index: 1, name: label");
  }
}

}  // namespace
}  // namespace zelvo::db
