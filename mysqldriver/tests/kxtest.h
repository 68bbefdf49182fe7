// Vocabulary of the driver tests: owning references to driver objects, their error
// texts, and a fixture holding a connection to the private MariaDB.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlintf.h"
#include "testenv.h"
#include "uDriver.h"

namespace kestrix::test {

// One reference to a driver object, given back on destruction.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  T** out() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The object's error text, delivered (and so cleared) through getErrorMessage.
template <class T>
std::string errorOf(T* object) {
  int16_t len = -1;
  EXPECT_EQ(object->getErrorMessageLen(&len), 0);
  std::string text(size_t(len < 0 ? 0 : len) + 1, '?');
  EXPECT_EQ(object->getErrorMessage(text.data()), 0);
  EXPECT_EQ(text.back(), '\0');
  text.pop_back();
  return text;
}

// A string option read through GetOption.
template <class T, class Option>
std::string stringOption(T* object, Option option, dbx::SQLResult* result = nullptr) {
  char buf[512];
  int16_t len = -1;
  dbx::SQLResult r = object->GetOption(option, buf, sizeof buf, &len);
  if (result) *result = r;
  return r == 0 ? std::string(buf, size_t(len)) : std::string("<error>");
}

inline intptr_t str(const char* s) { return reinterpret_cast<intptr_t>(s); }

// A direct-variant driver and connection, connected to the private MariaDB's test
// database unless the test says otherwise.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& server = vlt::test::mysqlServer();
    if (!server.available()) GTEST_SKIP() << "private MariaDB not running";
    ASSERT_EQ(getSQLDriverKestrix("notused.dll", "", driver.out()), 0);
    ASSERT_EQ(driver->getSQLConnection(connection.out()), 0);
  }
  // Hands host and port over as the framework does, then connects.
  dbx::SQLResult connect(dbx::ISQLConnection* c = nullptr) {
    if (!c) c = connection.get();
    const auto& server = vlt::test::mysqlServer();
    std::string port = std::to_string(server.port);
    EXPECT_EQ(c->SetOption(dbx::eConnHostName, str(server.host.c_str())), 0);
    EXPECT_EQ(c->SetOption(dbx::eConnServerPort, str(port.c_str())), 0);
    return c->connect(server.database.c_str(), server.user.c_str(), server.password.c_str());
  }
  // A new command on the connection.
  Ref<dbx::ISQLCommand> command() {
    Ref<dbx::ISQLCommand> cmd;
    EXPECT_EQ(connection->getSQLCommand(cmd.out()), 0) << errorOf(connection.get());
    return cmd;
  }
  // Runs sql without parameters; fails the test when the server refuses it.
  void exec(const std::string& sql) {
    auto cmd = command();
    Ref<dbx::ISQLCursor> cursor;
    ASSERT_EQ(cmd->executeImmediate(sql.c_str(), cursor.out()), 0)
        << sql << ": " << errorOf(cmd.get());
  }
  // A cursor over sql's result, moved to its first row.
  Ref<dbx::ISQLCursor> open(const std::string& sql) {
    auto cmd = command();
    Ref<dbx::ISQLCursor> cursor;
    EXPECT_EQ(cmd->executeImmediate(sql.c_str(), cursor.out()), 0)
        << sql << ": " << errorOf(cmd.get());
    EXPECT_TRUE(cursor) << sql;
    if (cursor) {
      EXPECT_EQ(cursor->next(), 0) << sql;
    }
    return cursor;
  }
  // Column 1 of the first row of sql as a string ("<NULL>" for NULL).
  std::string scalar(const std::string& sql) {
    auto cursor = open(sql);
    if (!cursor) return "<no cursor>";
    std::vector<char> buf(4096);
    bool blank = false;
    EXPECT_EQ(cursor->getString(1, buf.data(), &blank), 0);
    return blank ? "<NULL>" : std::string(buf.data());
  }

  Ref<dbx::ISQLDriver> driver;
  Ref<dbx::ISQLConnection> connection;
};

}  // namespace kestrix::test
