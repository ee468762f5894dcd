// The behaviour every message-base kind owes the scan loop and the actions,
// written once as a typed test. Each kind supplies a small traits struct:
//   static std::string Name(const std::string& dir);   base name in dir
//   static std::uint32_t KeptAttrs();                  cMSG bits it stores
//   static bool KeepsFtsOnlyFields();                  cost, timesRead, fill
//   static std::unique_ptr<Hold> Damage(name, n);      message n unreadable
//   static std::unique_ptr<Hold> Lock(name, n);        message n held by
//                                                      another process
//   static std::unique_ptr<Hold> Unreadable(name);     the open base cannot
//                                                      be looked at
//   static std::string UnreadableFile(name);           the file or directory
//                                                      its problem names
// (null from Damage or Lock: the kind has no such state).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/msg_base.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/logged_run_test.h"
#include "support/temp_dir.h"

// Undoes what a traits struct did to a message, when destroyed.
struct Hold {
  virtual ~Hold() = default;
};

template <class Kind>
class MsgBaseContract : public LoggedRunTest {
 protected:
  // SetUp gives every test a fresh base of this kind in the temporary directory, already Set for
  // scanning but not yet open. Each test opens and closes it itself.
  void SetUp() override {
    LoggedRunTest::SetUp();
    std::string error;
    ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error));
    // Turned on before CreateMsgBase and Set, which run against a directory that holds no base
    // yet.
    Cfg.CreateMissingBase = true;
    name_ = Kind::Name(tmp_.path());
    base_ = CreateMsgBase(name_);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->Set(name_, ForScan), 1);
  }
  void TearDown() override {
    // The base is destroyed before the parent's teardown, so anything it does on destruction
    // happens while the logged run is still in place.
    base_.reset();
    LoggedRunTest::TearDown();
  }

  // Every field but subject and body is fixed, so the tests can tell messages apart by subject
  // alone. Each body line ends in a carriage return.
  static cMSG Simple(const std::string& subject, const std::string& body = "text\r") {
    cMSG m;
    m.SetFromName("Sender");
    m.SetToName("Addressee");
    m.SetSubject(subject);
    m.fromAddr = FtnAddr::FromText("2:5020/1");
    m.toAddr = FtnAddr::FromText("2:5020/2");
    m.date = 1700000000;
    m.attr = cMSG::Pvt | cMSG::Loc;
    m.SetBody(body);
    return m;
  }

  // Opens, writes each subject as a Simple message in list order, and closes again. A failed write
  // reports the subject it was writing.
  void Write(const std::vector<std::string>& subjects) {
    ASSERT_EQ(base_->Open(), 1);
    for (const std::string& s : subjects) {
      cMSG m = Simple(s);
      ASSERT_EQ(base_->WriteNewMsg(m), 1) << s;
    }
    base_->Close();
  }

  // Subjects in walk order, reading every message.
  std::vector<std::string> Subjects() {
    // Open is checked with EXPECT rather than ASSERT because gtest's ASSERT macros only work in
    // functions returning void. A message that does not read as Read is left out of the list. A
    // Rewind that gives AtEnd or Failed yields an empty list.
    std::vector<std::string> out;
    EXPECT_EQ(base_->Open(), 1);
    if (base_->Rewind() == WalkResult::AtMessage) {
      do {
        cMSG m;
        if (base_->ReadMsg(m) == ReadResult::Read) out.push_back(m.Subject());
      } while (base_->Next() == WalkResult::AtMessage);
    }
    base_->Close();
    return out;
  }

  // Walks to the message with this subject; false when absent.
  bool StandOn(const std::string& subject, cMSG* found = nullptr) {
    // The caller must already have opened the base. On a match the walk stays on that message, so
    // a following DeleteMsg or RewriteMsg acts on it. When nothing matches, the walk has run to
    // its end.
    if (base_->Rewind() != WalkResult::AtMessage) return false;
    do {
      cMSG m;
      if (base_->ReadMsg(m) == ReadResult::Read && m.Subject() == subject) {
        if (found) *found = m;
        return true;
      }
    } while (base_->Next() == WalkResult::AtMessage);
    return false;
  }

  std::string name_;
  std::unique_ptr<MsgBase> base_;
};

TYPED_TEST_SUITE_P(MsgBaseContract);

// An empty base must answer AtEnd, not Failed; the next test relies on that difference.
TYPED_TEST_P(MsgBaseContract, EmptyBaseHasNoFirstMessage) {
  ASSERT_EQ(this->base_->Open(), 1);
  EXPECT_EQ(this->base_->Rewind(), WalkResult::AtEnd);
  this->base_->Close();
}

// A base that cannot be looked at is no empty base: the walk fails and
// says why, and the same object walks it again once it can be read.
TYPED_TEST_P(MsgBaseContract, UnreadableBaseFailsTheWalkAndSaysWhy) {
  this->Write({"one", "two"});
  ASSERT_EQ(this->base_->Open(), 1);
  {
    // The hold lives only inside this block. Its destructor makes the base readable again before
    // the second Rewind, which must succeed on the same open object without reopening it.
    std::unique_ptr<Hold> hold = TypeParam::Unreadable(this->name_);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(this->base_->Rewind(), WalkResult::Failed);
    const std::string problem = this->base_->LastProblem();
    // The problem text need only contain the file or directory the kind names; the rest of the
    // wording is free.
    EXPECT_NE(problem.find(TypeParam::UnreadableFile(this->name_)), std::string::npos) << problem;
  }
  EXPECT_EQ(this->base_->Rewind(), WalkResult::AtMessage);
  this->base_->Close();
  EXPECT_EQ(this->Subjects(), (std::vector<std::string>{"one", "two"}));
}

TYPED_TEST_P(MsgBaseContract, WalkSeesNewMessagesInWritingOrder) {
  this->Write({"one", "two", "three"});
  EXPECT_EQ(this->Subjects(), (std::vector<std::string>{"one", "two", "three"}));
  // New messages after a walk go to the end, under names of their own.
  this->Write({"four"});
  EXPECT_EQ(this->Subjects(), (std::vector<std::string>{"one", "two", "three", "four"}));
  ASSERT_EQ(this->base_->Open(), 1);
  std::vector<std::string> names;
  ASSERT_EQ(this->base_->Rewind(), WalkResult::AtMessage);
  do names.push_back(this->base_->MsgName());
  while (this->base_->Next() == WalkResult::AtMessage);
  this->base_->Close();
  ASSERT_EQ(names.size(), 4u);
  // Only neighbouring names are compared, so with four messages this checks three pairs.
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_NE(names[i], names[i - 1]);
}

TYPED_TEST_P(MsgBaseContract, NextAfterDeleteReachesTheFollowingMessage) {
  const struct {
    const char* deleted;
    std::vector<std::string> walked_after;  // subjects seen by Next after the delete
    std::vector<std::string> left;
  } cases[] = {
      {"one", {"two", "three"}, {"two", "three"}},
      {"two", {"three"}, {"one", "three"}},
      {"three", {}, {"one", "two"}},
  };
  // Each case builds its own base in a subdirectory named after the deleted subject, so one case's
  // delete cannot affect the next. For example, deleting "two" must let Next reach "three" and
  // then end. Deleting "three" leaves Next with nothing, so walked_after is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deleted);
    this->name_ = TypeParam::Name(this->tmp_ / c.deleted);
    // Assigning replaces the fixture's base; the previous object is destroyed here.
    this->base_ = CreateMsgBase(this->name_);
    ASSERT_EQ(this->base_->Set(this->name_, ForScan), 1);
    this->Write({"one", "two", "three"});
    ASSERT_EQ(this->base_->Open(), 1);
    ASSERT_TRUE(this->StandOn(c.deleted));
    // After the delete the walk is still usable: the next Next must land on the message that
    // followed, neither skipping it nor returning the deleted one.
    ASSERT_EQ(this->base_->DeleteMsg(), 1);
    std::vector<std::string> after;
    while (this->base_->Next() == WalkResult::AtMessage) {
      cMSG m;
      ASSERT_EQ(this->base_->ReadMsg(m), ReadResult::Read);
      after.push_back(m.Subject());
    }
    this->base_->Close();
    EXPECT_EQ(after, c.walked_after);
    EXPECT_EQ(this->Subjects(), c.left);
  }
}

TYPED_TEST_P(MsgBaseContract, RewriteReplacesOnlyTheCurrentMessage) {
  this->Write({"one", "two", "three"});
  // The same message is first grown, to more than 3000 characters, then shrunk. current follows
  // its subject from one rewrite to the next, so the second rewrite finds the message the first
  // one produced.
  const struct {
    const char* subject;
    std::string body;
  } rewrites[] = {
      {"two, longer", "a much longer text than before\r" + std::string(3000, 'x') + "\r"},
      {"two, shorter", "short\r"},
  };
  std::string current = "two";
  for (const auto& r : rewrites) {
    SCOPED_TRACE(r.subject);
    ASSERT_EQ(this->base_->Open(), 1);
    ASSERT_TRUE(this->StandOn(current));
    cMSG m = this->Simple(r.subject, r.body);
    ASSERT_EQ(this->base_->RewriteMsg(m), 1);
    this->base_->Close();
    current = r.subject;
    // The rewritten message must keep its place between "one" and "three", and no copy of the old
    // text may remain as another message.
    EXPECT_EQ(this->Subjects(), (std::vector<std::string>{"one", current, "three"}));
    ASSERT_EQ(this->base_->Open(), 1);
    cMSG back;
    ASSERT_TRUE(this->StandOn(current, &back));
    this->base_->Close();
    ASSERT_TRUE(back.body.has_value());
    EXPECT_EQ(*back.body, r.body);
  }
  // New messages after rewrites still land at the end.
  this->Write({"four"});
  EXPECT_EQ(this->Subjects(), (std::vector<std::string>{"one", "two, shorter", "three", "four"}));
}

// Renumber runs on a base with a gap left by the delete, and the walk afterwards must give the
// survivors in their old order.
TYPED_TEST_P(MsgBaseContract, RenumberKeepsTheOrder) {
  this->Write({"one", "two", "three"});
  ASSERT_EQ(this->base_->Open(), 1);
  ASSERT_TRUE(this->StandOn("two"));
  ASSERT_EQ(this->base_->DeleteMsg(), 1);
  EXPECT_EQ(this->base_->Renumber(), 1);
  this->base_->Close();
  EXPECT_EQ(this->Subjects(), (std::vector<std::string>{"one", "three"}));
}

TYPED_TEST_P(MsgBaseContract, DamagedAndLockedMessagesAreToldApart) {
  this->Write({"one", "two", "three"});
  const struct {
    const char* what;
    bool lock;
    ReadResult result;
  } cases[] = {
      {"damaged", false, ReadResult::Damaged},
      {"locked", true, ReadResult::Locked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Message 2 is the middle one, "two". The hold is declared inside the loop, so it is destroyed
    // at the end of each case, and the next case starts from an intact message.
    std::unique_ptr<Hold> hold =
        c.lock ? TypeParam::Lock(this->name_, 2) : TypeParam::Damage(this->name_, 2);
    if (!hold) continue;  // the kind has no such state
    std::vector<ReadResult> results;
    ASSERT_EQ(this->base_->Open(), 1);
    ASSERT_EQ(this->base_->Rewind(), WalkResult::AtMessage);
    do {
      cMSG m;
      results.push_back(this->base_->ReadMsg(m));
    } while (this->base_->Next() == WalkResult::AtMessage);
    this->base_->Close();
    // The walk must carry on past the bad message: Read, then the case's result, then Read for
    // "three".
    EXPECT_EQ(results, (std::vector<ReadResult>{ReadResult::Read, c.result, ReadResult::Read}));
  }
}

TYPED_TEST_P(MsgBaseContract, EveryFieldAndControlLineSurvives) {
  // One message carrying every field is written and read back. attr holds exactly the bits the
  // kind keeps. cost and timesRead are set only when the kind keeps them; otherwise both sides
  // compare their defaults.
  cMSG out;
  out.SetFromName("Ivan Petrov");
  out.SetToName("Point Seven");
  out.SetSubject(std::string(71, 's'));
  out.fromAddr = FtnAddr::FromText("2:5020/1.3");
  out.toAddr = FtnAddr::FromText("2:5030/5.7");
  out.date = 1700000002;  // even seconds: every kind keeps them
  out.attr = TypeParam::KeptAttrs();
  out.replyTo = 41;
  if (TypeParam::KeepsFtsOnlyFields()) {
    out.cost = 7;
    out.timesRead = 3;
  }
  // "\x01" and "CHRS" are separate literals because C is a hex digit, and one literal would make
  // the escape swallow it. The other prefixes are followed by letters that are not hex digits.
  const std::vector<std::string> kludges = {"\x01MSGID: 2:5020/1.3 12345678",
                                            "\x01REPLY: 2:5020/2 87654321",
                                            "\x01PID: Velkor 3",
                                            "\x01TZUTC: 0300",
                                            "\x01"
                                            "CHRS: CP866 2",
                                            "\x01X-CUSTOM: some value"};
  // These lines go into vias, not kludges. The SEEN-BY line has no leading control byte.
  const std::vector<std::string> tail = {"SEEN-BY: 5020/1 2", "\x01PATH: 5020/1",
                                         "\x01Via 2:5020/1 @20240115.123456 Other 1.0"};
  for (const std::string& k : kludges) out.kludges.Add(k);
  // The body ends with a tear line and an Origin line. The expected body at the end leaves both
  // out, so reading must take them out of the body.
  out.SetBody("Hello\rSecond line with \x8d\xa8\r\r--- tear\r * Origin: here (2:5020/1.3)\r");
  for (const std::string& t : tail) out.vias.Add(t);
  // A copy is passed, so whatever WriteNewMsg does to its argument leaves out untouched for the
  // comparisons.
  cMSG written = out;
  ASSERT_EQ(this->base_->Open(), 1);
  ASSERT_EQ(this->base_->WriteNewMsg(written), 1);
  ASSERT_EQ(this->base_->Rewind(), WalkResult::AtMessage);
  cMSG in;
  ASSERT_EQ(this->base_->ReadMsg(in), ReadResult::Read);
  this->base_->Close();

  EXPECT_EQ(in.FromName(), out.FromName());
  EXPECT_EQ(in.ToName(), out.ToName());
  EXPECT_EQ(in.Subject(), out.Subject());
  EXPECT_EQ(in.fromAddr.Text(), "2:5020/1.3");
  EXPECT_EQ(in.toAddr.Text(), "2:5030/5.7");
  EXPECT_EQ(in.date, out.date);
  // Bits the kind sets on its own are masked off; the attribute text is printed on failure.
  EXPECT_EQ(in.attr & TypeParam::KeptAttrs(), out.attr) << in.AttrText();
  EXPECT_EQ(in.replyTo, out.replyTo);
  EXPECT_EQ(in.cost, out.cost);
  EXPECT_EQ(in.timesRead, out.timesRead);
  // Rebuilds each live line as name, or name, a space and value, matching how the written strings
  // look. Only presence is checked; order and extra lines are not.
  auto text = [](const Kludges& list) {
    std::vector<std::string> lines;
    for (const Kludge& k : list)
      if (!k.Deleted()) lines.push_back(*k.name + (k.value ? " " + *k.value : ""));
    return lines;
  };
  const std::vector<std::string> in_kludges = text(in.kludges);
  for (const std::string& k : kludges)
    EXPECT_NE(std::find(in_kludges.begin(), in_kludges.end(), k), in_kludges.end()) << k;
  const std::vector<std::string> in_tail = text(in.vias);
  for (const std::string& t : tail)
    EXPECT_NE(std::find(in_tail.begin(), in_tail.end(), t), in_tail.end()) << t;
  ASSERT_TRUE(in.body.has_value());
  EXPECT_EQ(*in.body, "Hello\rSecond line with \x8d\xa8\r\r");
}

// gtest reports an error when a test defined with TYPED_TEST_P is left out of this list, so each
// new contract test must be added here.
REGISTER_TYPED_TEST_SUITE_P(MsgBaseContract, EmptyBaseHasNoFirstMessage,
                            UnreadableBaseFailsTheWalkAndSaysWhy,
                            WalkSeesNewMessagesInWritingOrder,
                            NextAfterDeleteReachesTheFollowingMessage,
                            RewriteReplacesOnlyTheCurrentMessage, RenumberKeepsTheOrder,
                            DamagedAndLockedMessagesAreToldApart, EveryFieldAndControlLineSurvives);
