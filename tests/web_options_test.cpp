// The browser page's settings from its address: what each takes, and every kind of bad input
// refused with a message that names it.
#include <gtest/gtest.h>

#include "platform/web/page_options.h"

namespace {

using platform::web::PageOptions;
using platform::web::ParsePageQuery;

// Feeds whole query strings to ParsePageQuery, which fills a PageOptions and returns an empty
// string, or returns the message for the first thing it refuses. One test covers accepted settings
// and defaults, the other the exact wording of each refusal.
TEST(PageQuery, ReadsEverySetting) {
  PageOptions o;
  // The seed is the largest 32-bit value. In "30:,,40:space" the first comma is the key and the
  // second separates the entries; %41 decodes to A.
  ASSERT_EQ(ParsePageQuery("?seed=4294967295&keys=1000:2,20:esc,30:,,40:space,5:%41&song=10"
                           "&clock=virtual&until=5000",
                           o),
            "");
  EXPECT_EQ(o.seed, 4294967295u);
  ASSERT_EQ(o.keys.size(), 5u);
  // Keys stay in the order written, not sorted by time: 1000 comes first and 5 last.
  EXPECT_EQ(o.keys[0].at_ms, 1000);
  EXPECT_EQ(o.keys[0].ch, '2');
  EXPECT_EQ(o.keys[1].ch, 27);
  EXPECT_EQ(o.keys[2].ch, ',');
  EXPECT_EQ(o.keys[3].ch, ' ');
  EXPECT_EQ(o.keys[4].ch, 'A');
  EXPECT_EQ(o.song, 10);
  EXPECT_TRUE(o.virtual_clock);
  EXPECT_EQ(o.until_ms, 5000);

  // The same object is reused on purpose: it still holds the values read above, so each parse must
  // put the defaults back.
  for (const char* empty : {"", "?", "?&", "?keys="}) {
    ASSERT_EQ(ParsePageQuery(empty, o), "") << empty;
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_TRUE(o.keys.empty());
    EXPECT_FALSE(o.virtual_clock);
    EXPECT_EQ(o.until_ms, -1);
  }
  ASSERT_EQ(ParsePageQuery("?clock=page", o), "");
  EXPECT_FALSE(o.virtual_clock);
}

TEST(PageQuery, RefusesBadInputNamingIt) {
  const struct Case {
    const char* query;
    const char* error;
  } cases[] = {
      {"?seed=-1", "bad seed \"-1\" (0 to 4294967295)"},
      {"?seed=4294967296", "bad seed \"4294967296\" (0 to 4294967295)"},
      {"?seed= 1", "bad seed \" 1\" (0 to 4294967295)"},
      {"?seed=1x", "bad seed \"1x\" (0 to 4294967295)"},
      {"?seed=99999999999999999999999", "bad seed \"99999999999999999999999\" (0 to 4294967295)"},
      {"?song=0", "bad song \"0\" (1 to 10)"},
      {"?song=11", "bad song \"11\" (1 to 10)"},
      {"?clock=fast", "bad clock \"fast\" (virtual or page)"},
      {"?until=5", "until needs clock=virtual"},
      {"?clock=virtual&until=-5", "bad until \"-5\" (milliseconds)"},
      {"?keys=1000", "bad key \"1000\" (expected T:C with T in milliseconds)"},
      {"?keys=x:1", "bad key \"x:1\" (expected T:C with T in milliseconds)"},
      {"?keys=1:ab", "bad key character \"ab\" in \"1:ab\""},
      {"?keys=1:%01", "bad key character \"\x01\" in \"1:\x01\""},
      {"?seed=1&seed=2", "setting \"seed\" is given twice"},
      {"?speed=2", "unknown setting \"speed\""},
      {"?seed", "setting \"seed\" has no value"},
      {"?seed=%4", "bad escape in \"seed=%4\""},
      {"?seed=%zz", "bad escape in \"seed=%zz\""},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so no setting carries over from the one before.
    PageOptions o;
    EXPECT_EQ(ParsePageQuery(c.query, o), c.error) << c.query;
  }
  PageOptions o;
  // Without a colon this would also be a bad key, so the reply shows that the length is checked
  // first.
  EXPECT_EQ(ParsePageQuery("?keys=" + std::string(70000, '1'), o),
            "the address's query is too long");
}

}  // namespace
