// SPDX-License-Identifier: MIT
#include "state/alt_store.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <vector>

#include "base/base64.h"
#include "base/json_text.h"
#include "tests/state/state_env.h"

namespace box {
namespace {

namespace fs = std::filesystem;
using test::ReadPayload;
using test::StateEnv;

// "id:user:memo:online:sid" for every alt, then "/seq".
std::string Summary() {
  // Each alt adds "id:user:memo:online:sid " with a trailing space. For example, alt 5 "a" with no
  // memo, offline and without a sid, at seq 5, gives "5:a::0: /5".
  std::string out;
  for (const AltAccount& a : g_alts.list)
    out += std::to_string(a.id) + ":" + a.user + ":" + a.memo + ":" +
           std::to_string(a.online) + ":" + a.sid + " ";
  return out + "/" + std::to_string(g_alts.seq);
}

// The payload goes through the same protected-file writer the store uses. An ASSERT here only
// leaves the helper, so the calling test carries on.
void LoadFrom(const std::string& payload) {
  ASSERT_TRUE(WriteProtectedFile("alts.dat", payload));
  LoadAlts();
}

// From the cases: seq rises to the highest loaded id (seq 2 with ids 5 and 4 gives 5). List
// elements that are not objects are skipped, and a "list" that is not an array gives no alts.
// Numeric strings are read as numbers, while a non-string user and a boolean online read as
// defaults. Duplicate ids are both kept. Text that fails strict JSON parsing gives an empty store
// with seq 0.
TEST(AltStoreTest, LoadReadsRecordsAndRaisesSeqToTheHighestId) {
  struct Case {
    std::string payload;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"{\"seq\":3,\"list\":[]}", "/3"},
      {"{\"seq\":2,\"list\":[{\"id\":5,\"user\":\"a\"},{\"id\":4,\"user\":"
       "\"b\"}]}",
       "5:a::0: 4:b::0: /5"},
      {"{\"list\":[{\"id\":1,\"user\":\"a\",\"memo\":\"m\",\"online\":1,"
       "\"sid\":\"s\"}]}",
       "1:a:m:1:s /1"},
      {"{\"seq\":9,\"list\":[1,\"x\",null,[],{\"id\":2}]}", "2:::0: /9"},
      {"{\"seq\":5,\"list\":{}}", "/5"},
      {"{\"seq\":5}", "/5"},
      {"{\"seq\":\"7\",\"list\":[{\"id\":\"3\",\"user\":7,\"online\":true}]}",
       "3:::0: /7"},
      {"{\"seq\":1,\"list\":[{\"id\":0,\"user\":\"z\"},{\"id\":0,\"user\":"
       "\"z\"}]}",
       "0:z::0: 0:z::0: /1"},
      {"not json", "/0"},
      {"{\"seq\":4,\"list\":[{\"id\":1}],}", "/0"},  // strict JSON
  };
  for (const Case& c : cases) {
    StateEnv env;
    // A stale 99 proves that a case expecting seq 0 was reset by LoadAlts rather than left over.
    g_alts.seq = 99;  // LoadAlts starts over
    LoadFrom(c.payload);
    EXPECT_EQ(Summary(), c.expected) << c.payload;
  }
}

// A fractional "at" is cut toward zero, so 1700000000.9 becomes 1700000000. A string is read up to
// its first non-digit ("12x" gives 12). Values beyond int64 clamp to its bounds, and an id beyond
// int32 clamps to its maximum.
TEST(AltStoreTest, LoadTruncatesAtAndPinsHugeValues) {
  StateEnv env;
  LoadFrom(
      "{\"list\":[{\"id\":1,\"at\":1700000000.9},{\"id\":2,\"at\":\"12x\"},"
      "{\"id\":3,\"at\":1e300},{\"id\":4,\"at\":-1e300},{\"id\":1e300}]}");
  ASSERT_EQ(g_alts.list.size(), 5u);
  EXPECT_EQ(g_alts.list[0].at, 1700000000);
  EXPECT_EQ(g_alts.list[1].at, 12);
  EXPECT_EQ(g_alts.list[2].at, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(g_alts.list[3].at, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(g_alts.list[4].id, std::numeric_limits<int32_t>::max());
}

// Keys are written in the fixed order id, user, memo, enc, sid, at, online, owner. Quotes are
// escaped and non-ASCII text stays raw UTF-8; the reload that follows proves the round trip.
TEST(AltStoreTest, SaveWritesKeysInFileOrder) {
  StateEnv env;
  g_alts.seq = 8;
  g_alts.list.push_back({3, "u\"1", "备注", "ZW5j", 1700000000, 1, "sid", ""});
  g_alts.list.push_back({8, "u2", "", "", 0, 0, "", "主号\"x"});
  SaveAlts();
  EXPECT_EQ(
      ReadPayload("alts.dat"),
      "{\"seq\":8,\"list\":[{\"id\":3,\"user\":\"u\\\"1\",\"memo\":\"备注\","
      "\"enc\":\"ZW5j\",\"sid\":\"sid\",\"at\":1700000000,\"online\":1,"
      "\"owner\":\"\"},"
      "{\"id\":8,\"user\":\"u2\",\"memo\":\"\",\"enc\":\"\",\"sid\":\"\","
      "\"at\":0,\"online\":0,\"owner\":\"主号\\\"x\"}]}");
  LoadAlts();
  EXPECT_EQ(Summary(), "3:u\"1:备注:1:sid 8:u2::0: /8");
  EXPECT_EQ(g_alts.list[0].at, 1700000000);
  EXPECT_EQ(g_alts.list[0].enc, "ZW5j");
  EXPECT_EQ(g_alts.list[1].owner, "主号\"x");
}

TEST(AltStoreTest, AnOwnerThatIsNoStringReadsAsNone) {
  StateEnv env;
  LoadFrom(
      "{\"seq\":4,\"list\":[{\"id\":1,\"owner\":7},{\"id\":2,\"owner\":null},"
      "{\"id\":3,\"owner\":[\"bob\"]},{\"id\":4,\"owner\":\"b\\u006fb\\n\"}]}");
  ASSERT_EQ(g_alts.list.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_alts.list[i].owner, "") << i;
  EXPECT_EQ(g_alts.list[3].owner, "bob\n");
  SaveAlts();
  LoadAlts();
  EXPECT_EQ(g_alts.list[3].owner, "bob\n");  // kept as it was
}

TEST(AltStoreTest, AltsBelongToTheMainAccountThatAddedThem) {
  StateEnv env;
  // A file from before alts had owners, beside an alt of bob's.
  LoadFrom(
      "{\"seq\":2,\"list\":[{\"id\":1,\"user\":\"a\",\"sid\":\"s1\"},"
      "{\"id\":2,\"user\":\"b\",\"sid\":\"s2\",\"owner\":\"bob\"}]}");
  g_main_session.username = "alice";
  // ClaimUnownedAlts gives every alt with an empty owner to the signed-in main user and saves;
  // alts already owned by bob are left as they are.
  ClaimUnownedAlts();
  LoadAlts();  // the claim was saved
  ASSERT_EQ(g_alts.list.size(), 2u);
  EXPECT_EQ(g_alts.list[0].owner, "alice");
  EXPECT_EQ(g_alts.list[1].owner, "bob");

  struct Case {
    const char* main;
    const char* visible;  // "id:user" of the alts this main account sees
  };
  const std::vector<Case> cases = {
      {"alice", "1:a "}, {"bob", "2:b "}, {"", ""}, {"carol", ""}};
  for (const Case& c : cases) {
    g_main_session.username = c.main;
    // Since nothing is unowned any more, switching main users here cannot move alts. FindAlt and
    // AltListJson then show each main user only its own alts, and show none to "" and to carol.
    ClaimUnownedAlts();  // nothing left to claim
    std::string seen;
    for (int32_t id = 0; id <= 3; ++id)
      if (const AltAccount* a = FindAlt(id))
        seen += std::to_string(a->id) + ":" + a->user + " ";
    EXPECT_EQ(seen, c.visible) << c.main;
    const std::string list = AltListJson();
    EXPECT_EQ(list.find("\"name\":\"a\"") != std::string::npos,
              std::string(c.main) == "alice")
        << list;
    EXPECT_EQ(list.find("\"name\":\"b\"") != std::string::npos,
              std::string(c.main) == "bob")
        << list;
  }

  // carol can neither change nor remove bob's alt 2; adding the same user
  // name gives her an alt of her own under a new id.
  g_main_session.username = "carol";
  // None of these calls changes or deletes bob's alt 2, as the Summary after the reload shows.
  SetAltSid(2, "stolen");
  SetAltOnline(2, false, "renamed");
  RemoveAlt(2);
  EXPECT_TRUE(AltPassword(2).empty());
  // Only the caller's own alts count, so "b" is unknown to carol and gets seq + 1 = 3.
  EXPECT_EQ(AltIdForUser("b"), 3);
  // Id 2 is neither carol's nor above seq 2, so the upsert stores a new alt under id 3 owned by
  // carol, with the password protected.
  UpsertAlt(2, "b", "", "pw");
  LoadAlts();
  EXPECT_EQ(Summary(), "1:a::0:s1 2:b::0:s2 3:b::1: /3");
  EXPECT_EQ(g_alts.list[2].owner, "carol");
  g_main_session.username = "bob";
  EXPECT_TRUE(AltPassword(2).empty());  // bob's stored nothing
  g_main_session.username = "carol";
  EXPECT_EQ(AltPassword(3), "pw");
  EXPECT_EQ(AltIdForUser("b"), 3);
}

// The rules shown by the cases: an unknown user asking for an id above seq keeps that id and
// raises seq to it, while an id at or below seq, or 0, gets seq + 1. A known user name keeps its
// existing id whatever id is passed. A known id given a new name renames that alt. An empty memo
// keeps the old memo. Every upsert sets online to 1 and at to now.
TEST(AltStoreTest, UpsertPicksIdsByTheSeqRule) {
  struct Case {
    const char* what;
    int32_t id;
    const char* user;
    const char* memo;
    std::string expected;
  };
  // Start: alt 1 "a" (memo "ma") and alt 3 "five"... as below, seq 3.
  const std::vector<Case> cases = {
      {"new id above seq", 7, "n", "m", "1:a:ma:1: 3:c:mc:0:s3 7:n:m:1: /7"},
      {"new id not above seq", 2, "n", "m",
       "1:a:ma:1: 3:c:mc:0:s3 4:n:m:1: /4"},
      {"new with id 0", 0, "n", "", "1:a:ma:1: 3:c:mc:0:s3 4:n::1: /4"},
      {"user of alt 3, other id", 9, "c", "new", "1:a:ma:1: 3:c:new:1:s3 /3"},
      {"id of alt 3, new name", 3, "renamed", "",
       "1:a:ma:1: 3:renamed:mc:1:s3 /3"},
      {"empty memo keeps the old one", 1, "a", "", "1:a:ma:1: 3:c:mc:0:s3 /3"},
  };
  for (const Case& c : cases) {
    StateEnv env;
    LoadFrom(
        "{\"seq\":3,\"list\":[{\"id\":1,\"user\":\"a\",\"memo\":\"ma\","
        "\"online\":1},{\"id\":3,\"user\":\"c\",\"memo\":\"mc\",\"sid\":\"s3\"}"
        "]}");
    // The time is taken before the upsert, so at >= before shows that at was stamped during the
    // call.
    const int64_t before = std::time(nullptr);
    UpsertAlt(c.id, c.user, c.memo, "");
    EXPECT_EQ(Summary(), c.expected) << c.what;
    // The change is saved and the touched alt was just signed in.
    LoadAlts();
    EXPECT_EQ(Summary(), c.expected) << c.what;
    const AltAccount* touched = nullptr;
    // The loop keeps the last alt with that name, which is the one each case touched.
    for (const AltAccount& a : g_alts.list)
      if (a.user == c.user) touched = &a;
    ASSERT_NE(touched, nullptr) << c.what;
    EXPECT_GE(touched->at, before) << c.what;
  }
}

TEST(AltStoreTest, PasswordsAreStoredProtectedAndReadBack) {
  StateEnv env;
  UpsertAlt(1, "a", "", "pa ss\"密码");
  const AltAccount* a = FindAlt(1);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->enc.empty());
  // Re-encoding the decoded bytes must give back the same text, which holds only for canonical
  // base64.
  EXPECT_EQ(Base64Encode(Base64Decode(a->enc)), a->enc);  // plain base64
  // Neither the text nor its bytes under the base64: random ciphertext may
  // well spell "pa" in base64 now and then, but not the password.
  EXPECT_EQ(a->enc.find("pa ss"), std::string::npos);
  EXPECT_EQ(Base64Decode(a->enc).find("pa ss"), std::string::npos);
  EXPECT_EQ(AltPassword(1), "pa ss\"密码");
  UpsertAlt(1, "a", "", "");  // no password given: the stored one stays
  EXPECT_EQ(AltPassword(1), "pa ss\"密码");
  LoadAlts();
  EXPECT_EQ(AltPassword(1), "pa ss\"密码");
  EXPECT_EQ(AltPassword(2), "");

  // Valid base64 that is not a protected blob makes AltPassword return "" rather than fail.
  g_alts.list[0].enc = "bm90IGEgYmxvYg==";
  EXPECT_EQ(AltPassword(1), "");

  // Protection failing: the password is dropped, not stored in clear.
  fs::permissions(env.KeyFile(), fs::perms::group_read, fs::perm_options::add);
  // The store is cleared so that alt 2 is added fresh while the key file, now readable by its
  // group, makes protection fail.
  g_alts = AltStore{};
  UpsertAlt(2, "b", "", "secret");
  ASSERT_NE(FindAlt(2), nullptr);
  EXPECT_EQ(FindAlt(2)->enc, "");
  EXPECT_EQ(AltPassword(2), "");
}

TEST(AltStoreTest, OnlineSidAndRemove) {
  StateEnv env;
  LoadFrom(
      "{\"seq\":6,\"list\":[{\"id\":2,\"user\":\"a\",\"at\":100,"
      "\"online\":1,\"sid\":\"s\"},{\"id\":6,\"user\":\"b\"}]}");
  // Going offline sets online to 0 and clears the sid ("s" disappears), but keeps the name because
  // the given name is empty, and keeps at.
  SetAltOnline(2, false, "");
  EXPECT_EQ(Summary(), "2:a::0: 6:b::0: /6");
  EXPECT_EQ(FindAlt(2)->at, 100);  // kept when going offline

  const int64_t before = std::time(nullptr);
  // Going online with a non-empty name renames alt 2 and stamps at; the sid stays empty.
  SetAltOnline(2, true, "a2");
  EXPECT_EQ(Summary(), "2:a2::1: 6:b::0: /6");
  EXPECT_GE(FindAlt(2)->at, before);
  SetAltSid(6, "fresh");
  LoadAlts();
  EXPECT_EQ(Summary(), "2:a2::1: 6:b::0:fresh /6");

  // Unknown ids change nothing and save nothing.
  fs::remove(env.File("alts.dat"));
  SetAltOnline(9, true, "x");
  SetAltSid(9, "x");
  // No file reappearing proves that neither call saved.
  EXPECT_FALSE(fs::exists(env.File("alts.dat")));
  EXPECT_EQ(FindAlt(9), nullptr);

  RemoveAlt(9);  // saves even when nothing matched
  // Seq survives the save unchanged at 6.
  EXPECT_EQ(JsonGetInt(ReadPayload("alts.dat"), "seq", 0), 6);
  RemoveAlt(2);
  RemoveAlt(6);
  EXPECT_EQ(ReadPayload("alts.dat"), "{\"seq\":6,\"list\":[]}");
  // Seq still holds 6 with the list empty, so the next new name gets 7.
  EXPECT_EQ(AltIdForUser("b"), 7);  // removed ids are not handed out again
}

TEST(AltStoreTest, AltIdForUserReservesNothing) {
  StateEnv env;
  LoadFrom("{\"seq\":4,\"list\":[{\"id\":2,\"user\":\"Ab\"}]}");
  EXPECT_EQ(AltIdForUser("Ab"), 2);
  EXPECT_EQ(AltIdForUser("ab"), 5);  // byte for byte
  EXPECT_EQ(AltIdForUser("ab"), 5);
  // The third byte of this string is a NUL, so it differs from "Ab" and gets seq + 1. Because seq
  // is never raised here, every unknown name keeps getting 5.
  EXPECT_EQ(AltIdForUser(std::string("Ab\0", 3)), 5);
  EXPECT_EQ(g_alts.seq, 4);
}

TEST(AltStoreTest, ReservedIdsKeepOverlappingSignInsApart) {
  StateEnv env;
  LoadFrom("{\"seq\":3,\"list\":[{\"id\":2,\"user\":\"old\"}]}");
  EXPECT_EQ(ReserveAltId("old"), 2);
  // Reservations start at seq + 1 and step past earlier reservations (4, then 5), while a stored
  // name returns its own id (2).
  const int32_t first = ReserveAltId("x");
  const int32_t second = ReserveAltId("y");
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 5);
  EXPECT_EQ(ReserveAltId("x"), first);  // the same name keeps its id
  // A sign-in without a reservation meanwhile gets an id above both.
  UpsertAlt(0, "z", "", "");
  // An upsert with id 0 gets 6, above both reservations, and seq becomes 6.
  EXPECT_EQ(FindAlt(6)->user, "z");
  // The later reservation completes first; each keeps its own id.
  UpsertAlt(second, "y", "", "");
  // Reserved ids are kept even though they are not above seq. The list keeps insertion order, and
  // seq stays at 6.
  UpsertAlt(first, "x", "", "");
  EXPECT_EQ(Summary(), "2:old::0: 6:z::1: 5:y::1: 4:x::1: /6");
  // Reservations are not saved: the file has only what was stored.
  EXPECT_EQ(ReserveAltId("w"), 7);
  // Reloading drops the reservations; seq comes back as 6 from the file, so "w" again gets 7.
  LoadAlts();
  EXPECT_EQ(ReserveAltId("w"), 7);
  EXPECT_EQ(JsonGetInt(ReadPayload("alts.dat"), "seq", 0), 6);
}

TEST(AltStoreTest, NoIdIsHandedOutPastTheLargest) {
  StateEnv env;
  LoadFrom("{\"seq\":2147483647,\"list\":[]}");
  // With seq at the int32 maximum, seq + 1 cannot exist, so 0 means no id. Upserts with id 0 or
  // with an id at or below seq then add nothing.
  EXPECT_EQ(AltIdForUser("n"), 0);
  EXPECT_EQ(ReserveAltId("n"), 0);
  UpsertAlt(0, "n", "", "");
  UpsertAlt(5, "n", "", "");
  EXPECT_TRUE(g_alts.list.empty());
}

TEST(AltStoreTest, ListShowsTheMainRowFirst) {
  StateEnv env;
  EXPECT_EQ(
      AltListJson(),
      "{\"list\":[{\"id\":0,\"name\":\"未登录\",\"memo\":\"主号\",\"main\":1,"
      "\"online\":0,\"at\":\"未登录\",\"wallet\":0}]}");

  g_main_session.signed_in = true;
  g_main_session.username = "main\"user";
  struct Case {
    double wallet;
    const char* text;
  };
  // Wallets are written with at most six significant digits and no exponent: 1234567 gives
  // "1234570", and 0.1 + 0.2 gives "0.3".
  for (const Case& c : std::vector<Case>{{12.5, "12.5"},
                                         {100, "100"},
                                         {1234567, "1234570"},
                                         {-0.25, "-0.25"},
                                         {0.1 + 0.2, "0.3"}}) {
    g_main_session.wallet = c.wallet;
    EXPECT_EQ(AltListJson(),
              std::string("{\"list\":[{\"id\":0,\"name\":\"main\\\"user\","
                          "\"memo\":\"主号\",\"main\":1,\"online\":1,"
                          "\"at\":\"刚刚\",\"wallet\":") +
                  c.text + "}]}");
  }

  // After the reset nobody is signed in, so the main row shows the placeholder texts again. The
  // alt's backslash and newline must be escaped in both name and memo, and its at of 0 gives the
  // placeholder time text.
  g_main_session = MainSession{};
  g_alts.list.push_back({4, "alt\\4", "m\n", "", 0, 1, "sid", ""});
  EXPECT_EQ(
      AltListJson(),
      "{\"list\":[{\"id\":0,\"name\":\"未登录\",\"memo\":\"主号\",\"main\":1,"
      "\"online\":0,\"at\":\"未登录\",\"wallet\":0},"
      "{\"id\":4,\"name\":\"alt\\\\4\",\"memo\":\"m\\n\",\"main\":0,"
      "\"online\":1,\"at\":\"未登录\",\"wallet\":0}]}");
  EXPECT_TRUE(ParseJsonObject(AltListJson()).has_value());
}

TEST(AltStoreTest, ListStaysJsonForAWalletThatIsNoNumber) {
  StateEnv env;
  // Whatever non-finite or odd number JsonGetNumber makes of the string "inf", the list must still
  // parse as JSON.
  g_main_session.wallet = JsonGetNumber("{\"w\":\"inf\"}", "w", 0);
  EXPECT_TRUE(ParseJsonObject(AltListJson()).has_value());
}

TEST(AltStoreTest, RelativeTimeBoundaries) {
  test::ScopedEnv tz("TZ", "UTC");
  tzset();
  const int64_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  struct Case {
    int64_t t;
    const char* text;
  };
  // The bands are: t <= 0 gives the placeholder, under 60 s ago or any future time gives the first
  // text, and whole minutes run up to 3599 s. Below one day the local time is shown as HH:MM, then
  // whole days up to 604799 s, and after that the local date as MM-DD.
  const std::vector<Case> cases = {
      {0, "未登录"},           {-5, "未登录"},
      {now - 59, "刚刚"},      {now + 1000, "刚刚"},
      {now - 60, "1 分钟前"},  {now - 3599, "59 分钟前"},
      {now - 3600, "21:13"},   {now - 86399, "22:13"},
      {now - 86400, "1 天前"}, {now - 604799, "6 天前"},
      {now - 604800, "11-07"}, {1, "01-01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RelativeTime(c.t, now), c.text) << (now - c.t);

  // CST-8 is POSIX syntax for UTC+8. Here 21:13 UTC becomes 05:13, and the date moves one day
  // forward, to 11-08.
  test::ScopedEnv east("TZ", "CST-8");  // local time, not UTC
  tzset();
  EXPECT_EQ(RelativeTime(now - 3600, now), "05:13");
  EXPECT_EQ(RelativeTime(now - 604800, now), "11-08");
  // The one-argument form measures against the current clock.
  EXPECT_EQ(RelativeTime(std::time(nullptr)), "刚刚");
}

TEST(AltStoreTest, ProfileFolderIsBelowTheProgramFolder) {
  StateEnv env;
  // The folder is "alt" followed by the id, under profiles in the program folder, not in the data
  // folder.
  EXPECT_EQ(AltProfileFolder(12), env.root() / "program/profiles/alt12");
}

TEST(AltStoreTest, FailedSaveKeepsTheOldFile) {
  StateEnv env;
  UpsertAlt(1, "a", "m", "");
  const std::string before = test::ReadAll(env.File("alts.dat"));
  // While the key file is readable by others, saves fail. Alt 2 is therefore only in memory and
  // alt 1 is not removed on disk, so the reload shows alt 1 alone.
  fs::permissions(env.KeyFile(), fs::perms::others_read, fs::perm_options::add);
  UpsertAlt(2, "b", "", "");
  RemoveAlt(1);
  fs::permissions(env.KeyFile(), fs::perms::others_read,
                  fs::perm_options::remove);
  EXPECT_EQ(test::ReadAll(env.File("alts.dat")), before);
  LoadAlts();
  EXPECT_EQ(Summary(), "1:a:m:1: /1");
}

TEST(AltStoreTest, DamagedFilesGiveAnEmptyStore) {
  StateEnv env;
  UpsertAlt(1, "a", "m", "pw");
  UpsertAlt(2, "b", "", "");
  const std::string good = test::ReadAll(env.File("alts.dat"));
  // Every prefix of a good file, from empty upward in 5-byte steps, must load as an empty store
  // with seq 0 and no partial alts.
  for (size_t len = 0; len < good.size(); len += 5) {
    test::WriteAll(env.File("alts.dat"), good.substr(0, len));
    LoadAlts();
    EXPECT_EQ(Summary(), "/0") << len;
  }
  fs::remove(env.File("alts.dat"));
  // A directory at the file's path makes both the read and the write fail.
  fs::create_directory(env.File("alts.dat"));
  LoadAlts();
  EXPECT_EQ(Summary(), "/0");
  // Seq was reset to 0, so the new alt gets id 1 even though the save fails.
  UpsertAlt(0, "c", "", "");  // the save fails; memory still has the alt
  EXPECT_TRUE(fs::is_directory(env.File("alts.dat")));
  EXPECT_EQ(Summary(), "1:c::1: /1");
}

}  // namespace
}  // namespace box
