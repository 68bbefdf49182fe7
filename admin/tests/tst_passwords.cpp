// Password hashes of WF_USER: the stored form, the old scrambled form, and stored values
// that are malformed or hostile, which must never match nor crash.
#include <QtTest>

#include "accounts/passwords.h"
#include "uEncrypt.h"

using namespace vlt::admin;

class TestPasswords : public QObject {
  Q_OBJECT
 private slots:
  void hashForm();
  void check_data();
  void check();
};

void TestPasswords::hashForm() {
  const std::string a = hashPassword("secret", 1000), b = hashPassword("secret", 1000);
  QVERIFY(a.starts_with("$pbkdf2-sha256$1000$"));
  // A hash is the prefix with the iteration count, a 32-character salt, '$' and a 64-character
  // hash; with count 1000 that is 20 + 32 + 1 + 64 = 117 characters, inside the 255 of
  // WF_USER.PASSWORD.
  QCOMPARE(a.size(), std::string("$pbkdf2-sha256$1000$").size() + 32 + 1 + 64);
  QVERIFY2(a != b, "every hash has its own salt");
  QVERIFY(a.size() <= 255);  // WF_USER.PASSWORD
  // A count of 0 gives no hash at all, only an empty string.
  QVERIFY(hashPassword("x", 0).empty());
  // Without a count, 600000 iterations are used.
  QVERIFY(std::string(hashPassword("x")).starts_with("$pbkdf2-sha256$600000$"));
}

void TestPasswords::check_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("stored");
  QTest::addColumn<int>("expected");
  const QString good = QString::fromStdString(hashPassword("secret", 1000));
  // The expected PasswordCheck goes into the int column and is compared as an int.
  const auto row = [](const char* name, QString typed, QString stored, PasswordCheck c) {
    QTest::newRow(name) << typed << stored << static_cast<int>(c);
  };
  row("hash, right password", "secret", good, PasswordCheck::Right);
  row("hash, wrong password", "Secret", good, PasswordCheck::Wrong);
  row("hash, empty password", "", good, PasswordCheck::Wrong);
  // A stored value in the scrambled form matches as RightOldForm, which tells it apart from a hash
  // match.
  row("old form, right", "secret", QString::fromStdString(vlt::scramble("secret")),
      PasswordCheck::RightOldForm);
  row("old form, wrong", "secre", QString::fromStdString(vlt::scramble("secret")),
      PasswordCheck::Wrong);
  // Hostile or broken stored values: never a match.
  QString s = good;
  row("truncated hash", "secret", s.left(s.size() - 1), PasswordCheck::Wrong);
  row("longer hash", "secret", s + "0", PasswordCheck::Wrong);
  // Hex must be lower-case: the same hash in capitals, with the prefix put back in lower case,
  // does not match.
  row("upper-case hex", "secret", s.toUpper().replace("$PBKDF2-SHA256$", "$pbkdf2-sha256$"),
      PasswordCheck::Wrong);
  // s.section('$', 3) is salt$hash, so these rows keep both and change only the count;
  // section('$', 3, 3) further down is the salt alone.
  row("no count", "secret", "$pbkdf2-sha256$$" + s.section('$', 3), PasswordCheck::Wrong);
  row("zero count", "secret", "$pbkdf2-sha256$0$" + s.section('$', 3), PasswordCheck::Wrong);
  row("negative count", "secret", "$pbkdf2-sha256$-5$" + s.section('$', 3), PasswordCheck::Wrong);
  row("huge count", "secret", "$pbkdf2-sha256$999999999$" + s.section('$', 3),
      PasswordCheck::Wrong);
  row("count with sign", "secret", "$pbkdf2-sha256$+1000$" + s.section('$', 3),
      PasswordCheck::Wrong);
  row("missing hash part", "secret", "$pbkdf2-sha256$1000$" + s.section('$', 3, 3),
      PasswordCheck::Wrong);
  row("prefix only", "secret", "$pbkdf2-sha256$", PasswordCheck::Wrong);
  row("non-hex salt", "secret", "$pbkdf2-sha256$1000$" + QString(32, 'z') + "$" + s.section('$', 4),
      PasswordCheck::Wrong);
  row("empty stored, typed", "secret", "", PasswordCheck::Wrong);
}

void TestPasswords::check() {
  QFETCH(QString, typed);
  QFETCH(QString, stored);
  QFETCH(int, expected);
  QCOMPARE(static_cast<int>(checkPassword(typed.toStdString(), stored.toStdString())), expected);
}

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
