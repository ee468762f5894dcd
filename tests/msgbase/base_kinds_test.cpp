/*
 * Tests that the table of message base kinds from BaseKinds agrees with everything built on it.
 * BaseKindOf picks a row by a name's first character, with the prefixless row last as the default.
 * A row's make and CreateMsgBase build the same type, and CheckWritable, Set, WriteNewMsg and
 * WriteRawMsg follow the row's writes field. BaseProblem matches the row's hint, and BaseKindsText
 * prints one line per row. The fixture routes configuration errors to Collect in SetUp and
 * detaches it in TearDown.
 */
#include "msgbase/base_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "message/cmsg.h"
#include "msgbase/base_problem.h"
#include "msgbase/msg_as_msg.h"
#include "run/config_error.h"
#include "run/settings.h"
#include "support/logged_run_test.h"

namespace {

// Filled by Collect; cleared at each SetUp and again before each CheckWritable, so an error is
// tied to the kind just checked.
std::vector<std::string> reported;
void Collect(const std::string& message) {
  reported.push_back(message);
}

class BaseKindsTest : public LoggedRunTest {
 protected:
  void SetUp() override {
    LoggedRunTest::SetUp();
    SetConfigErrorReporter(&Collect);
    reported.clear();
  }
  void TearDown() override {
    SetConfigErrorReporter(nullptr);
    LoggedRunTest::TearDown();
  }
  // A base name of the kind below the test's directory.
  std::string NameOf(const BaseKind& kind, const std::string& leaf) const {
    const std::string path = tmp_ / leaf;
    // A kind without a prefix ('\0') takes the bare path; any other kind puts its prefix character
    // before the path.
    return kind.prefix == '\0' ? path : std::string(1, kind.prefix) + path;
  }
  static cMSG Message() {
    cMSG m;
    m.SetFromName("Sender");
    m.SetToName("Addressee");
    m.SetSubject("kinds");
    m.fromAddr = FtnAddr::FromText("2:5020/1");
    m.toAddr = FtnAddr::FromText("2:5020/2");
    m.date = 1700000000;
    m.SetBody("text\r");
    return m;
  }
};

TEST_F(BaseKindsTest, EveryPrefixChoosesOneKindAndTheDefaultComesLast) {
  const auto kinds = BaseKinds();
  ASSERT_FALSE(kinds.empty());
  std::set<char> prefixes;
  for (const BaseKind& kind : kinds) {
    SCOPED_TRACE(kind.form);
    EXPECT_TRUE(prefixes.insert(kind.prefix).second) << "prefix used twice";
    // A name of the kind chooses this very row.
    EXPECT_EQ(&BaseKindOf(NameOf(kind, "base")), &kind);
  }
  EXPECT_EQ(kinds.back().prefix, '\0');
  // The empty name and a name starting with a character no row claims both fall to the default
  // row.
  EXPECT_EQ(&BaseKindOf(""), &kinds.back());
  EXPECT_EQ(&BaseKindOf("!other"), &kinds.back());
}

// What the row says about writing is what the kind's object does: it
// takes new messages unless it only deletes, and stored bytes only as
// StoredBytes.
TEST_F(BaseKindsTest, TheRowTellsWhatTheKindTakes) {
  // The names below are new, so binding for write relies on missing bases being created.
  Cfg.CreateMissingBase = true;
  // A raw message made only of a zeroed header; only StoredBytes kinds must accept it.
  const std::string header(kMsgHeaderSize, '\0');
  RawMsg raw;
  raw.bytes.assign(header.begin(), header.end());
  int n = 0;
  for (const BaseKind& kind : BaseKinds()) {
    SCOPED_TRACE(kind.form);
    const std::string name = NameOf(kind, "kind" + std::to_string(++n));
    std::unique_ptr<MsgBase> base = kind.make(nullptr);
    ASSERT_NE(base, nullptr);
    // The factory makes the row's object.
    std::unique_ptr<MsgBase> made = CreateMsgBase(name);
    EXPECT_EQ(typeid(*made), typeid(*base));

    reported.clear();
    EXPECT_EQ(base->CheckWritable() == 1, kind.writes != BaseWrites::Deletions);
    // A kind that refuses writing says so in a configuration error.
    EXPECT_EQ(reported.empty(), kind.writes != BaseWrites::Deletions);

    // Deletions-only kinds must refuse to bind for write; Open and Rewind run only on a bound
    // base.
    const bool bound = base->Set(name, ForWrite) == 1;
    EXPECT_EQ(bound, kind.writes != BaseWrites::Deletions);
    if (bound) {
      ASSERT_EQ(base->Open(), 1);
      base->Rewind();
    }
    cMSG m = Message();
    EXPECT_EQ(base->WriteNewMsg(m) == 1, kind.writes != BaseWrites::Deletions);
    EXPECT_EQ(base->WriteRawMsg(raw) == 1, kind.writes == BaseWrites::StoredBytes);
    base->Close();
  }
}

TEST_F(BaseKindsTest, EveryKindHasAHintForABaseThatIsNotThere) {
  int n = 0;
  for (const BaseKind& kind : BaseKinds()) {
    SCOPED_TRACE(kind.form);
    const std::string name = NameOf(kind, "missing" + std::to_string(++n));
    const std::string hint = BaseProblem(name);
    EXPECT_EQ(hint, kind.hint(name));
    EXPECT_NE(hint.find(name), std::string::npos) << hint;
  }
  // An empty name gives an empty hint, not the default row's hint.
  EXPECT_EQ(BaseProblem(""), "");
}

TEST_F(BaseKindsTest, TheListOfKindsHasALinePerKind) {
  const std::string text = BaseKindsText();
  std::vector<std::string> lines;
  // Every line must end in '\n'; text after the last newline fails the assertion instead of
  // counting as a line.
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last line has no end";
    lines.push_back(text.substr(start, end - start));
  }
  const auto kinds = BaseKinds();
  ASSERT_EQ(lines.size(), kinds.size()) << text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].form);
    // rfind from position 0 checks that the line starts with two spaces, the form and a space.
    EXPECT_EQ(lines[i].rfind("  " + std::string(kinds[i].form) + " ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(kinds[i].what), std::string::npos) << lines[i];
    EXPECT_LE(lines[i].size(), 79u) << lines[i];
  }
}

}  // namespace
