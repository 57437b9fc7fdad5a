// The settings tree on its own: keys lowered with the later one winning, tables that meet
// merging, entries that give way never coming back, texts pointing into the file's bytes, and
// lookups that stay cheap in a table of any size.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "settings/formats.h"
#include "settings/value.h"
#include "tree_text.h"

namespace {

using settings::Node;
using settings::Tree;
using settings_test::treeText;

// The caller picks the letter's case, so 'K' and 'k' with the same number give keys that differ
// until the tree lowers them.
std::string numbered(char letter, size_t i) {
  std::string key(1, letter);
  key += std::to_string(i);
  return key;
}

// The steps of a case run on a fresh tree, and `expected` is what treeText prints for it: keys
// come in sorted order rather than in the order they were put, so a case that puts k before j
// still expects "j=2;k=...".
struct Build {
  const char* what;
  std::function<void(Tree&)> steps;
  const char* expected;
};

TEST(Tree, BuildsAsTheStoreExpects) {
  const Build cases[] = {
      {"later key in another case wins",
       [](Tree& t) {
         t.putText(t.root(), "LogLevel", "info");
         t.putText(t.root(), "loglevel", "warn");
       },
       "loglevel=warn"},
      {"tables that meet merge",
       [](Tree& t) {
         // table() returns the table already under the key and makes one only when there is none,
         // so the second call, with "db", lands in the table made as "DB".
         t.putText(t.table(t.root(), "DB"), "host", "a");
         t.putText(t.table(t.root(), "db"), "port", "1");
       },
       "db.host=a;db.port=1"},
      {"a table that gave way keeps none of its keys",
       [](Tree& t) {
         t.putText(t.table(t.root(), "t"), "x", "1");
         t.putText(t.root(), "T", "v");
         // The scalar put under "T" replaced the table, so this call has to make a new one. "t={}"
         // shows that it is empty and that x did not come back with it.
         t.table(t.root(), "t");
       },
       "t={}"},
      {"a new table in place of one drops the old keys",
       [](Tree& t) {
         t.putText(t.table(t.root(), "t"), "x", "1");
         // Unlike table(), putTable() starts afresh even when a table is there, which is why x is
         // gone and only y remains.
         t.putText(t.putTable(t.root(), "t"), "y", "2");
       },
       "t.y=2"},
      {"a removed key comes back only when set again",
       [](Tree& t) {
         t.putText(t.table(t.root(), "a"), "x", "1");
         t.putText(t.root(), "b", "2");
         // Removal lowers its key as well, so "A" takes away the table made as "a". Removing a key
         // that was never there changes nothing.
         t.remove(t.root(), "A");
         t.remove(t.root(), "missing");
         t.table(t.root(), "a");
       },
       "a={};b=2"},
      {"a scalar gives way to a list and a list to a scalar",
       [](Tree& t) {
         t.putText(t.root(), "k", "1");
         // The reference to the new list is used for the appends that follow. Keys are lowered
         // inside list elements too, so "Y" is printed as y.
         Node& list = t.putList(t.root(), "k");
         t.appendText(list, "x");
         t.putText(t.appendTable(list), "Y", "2");
         t.appendText(t.appendList(list), "z");
         t.putText(t.root(), "j", "1");
         t.putList(t.root(), "j");
         t.putText(t.root(), "j", "2");
       },
       "j=2;k=[x,{y=2},[z]]"},
      {"what gave way stays gone once the table is large enough to index",
       [](Tree& t) {
         // The old table with x and the removed b are left behind before the ten k keys make the
         // table large enough to index. If the index took in what gave way, the last step could
         // find the old table and print a.x again.
         t.putText(t.table(t.root(), "a"), "x", "1");
         t.putTable(t.root(), "A");
         t.putText(t.root(), "b", "1");
         t.remove(t.root(), "b");
         for (size_t i = 0; i < 10; ++i) t.putText(t.root(), numbered('k', i), "v");
         t.putText(t.table(t.root(), "a"), "y", "2");
       },
       "a.y=2;k0=v;k1=v;k2=v;k3=v;k4=v;k5=v;k6=v;k7=v;k8=v;k9=v"},
      {"a key added as new is found, lowered, in a small table and past the index",
       [](Tree& t) {
         // The add calls here are given only keys that the table does not hold at that moment.
         // They must still register the key, because the putText on k3 and the table() on "T"
         // further down have to find those entries instead of making second ones.
         t.addText(t.root(), "Small", "1");
         t.putText(t.addTable(t.root(), "t"), "x", "1");
         t.addList(t.root(), "l");
         for (size_t i = 0; i < 10; ++i) t.addText(t.root(), numbered('k', i), "v");
         t.putText(t.root(), "k3", "w");
         t.putText(t.table(t.root(), "T"), "y", "2");
       },
       "k0=v;k1=v;k2=v;k3=w;k4=v;k5=v;k6=v;k7=v;k8=v;k9=v;l=[];small=1;t.x=1;t.y=2"},
      {"a key without capitals added as new is found in a small table and past the index",
       [](Tree& t) {
         // The keys handed to addLowerText have no capitals already. Later lookups with "K3" and
         // "Small" must meet them, so the two puts replace values and add no entries.
         t.addLowerText(t.root(), "small", "1");
         for (size_t i = 0; i < 10; ++i) t.addLowerText(t.root(), numbered('k', i), "v");
         t.putText(t.root(), "K3", "w");
         t.putText(t.root(), "Small", "2");
         t.addLowerText(t.table(t.root(), "t"), "x", "1");
       },
       "k0=v;k1=v;k2=v;k3=w;k4=v;k5=v;k6=v;k7=v;k8=v;k9=v;small=2;t.x=1"},
      {"a key added as new takes the place of one removed, small table or indexed",
       [](Tree& t) {
         t.putText(t.table(t.root(), "a"), "x", "1");
         t.remove(t.root(), "a");
         t.addText(t.root(), "a", "2");
         // The same sequence is repeated in a table that already holds ten keys: b is made,
         // removed and added again as "B". The last step must reach the new table, so y is printed
         // and the old x is not.
         Node& big = t.table(t.root(), "big");
         for (size_t i = 0; i < 10; ++i) t.addText(big, numbered('k', i), "v");
         t.putText(t.table(big, "b"), "x", "1");
         t.remove(big, "b");
         t.addTable(big, "B");
         t.putText(t.table(big, "b"), "y", "2");
       },
       "a=2;big.b.y=2;big.k0=v;big.k1=v;big.k2=v;big.k3=v;big.k4=v;big.k5=v;big.k6=v;big.k7=v;"
       "big.k8=v;big.k9=v"},
      {"keys are kept whole, dots and empty ones included",
       [](Tree& t) {
         // A dot in a key given to putText does not split it into a path. The printed form quotes
         // such a key, which tells "a.b" apart from a key b inside a table a.
         t.putText(t.root(), "a.b", "1");
         t.putText(t.table(t.root(), ""), "", "2");
       },
       "\"\".\"\"=2;\"a.b\"=1"},
  };
  for (const Build& c : cases) {
    Tree tree;
    c.steps(tree);
    EXPECT_EQ(treeText(tree), c.expected) << c.what;
  }
}

// The capitals stand at the last of eight bytes, the first after eight and the last of sixteen, so
// a check that takes several bytes at a time cannot miss one at an edge. For the high bytes, 0xc1
// without its top bit is 0x41, 'A', and 0xda is 0x5a, 'Z', yet neither counts as a capital.
TEST(Tree, CapitalsAreToldInEveryByteAndOnlyInAscii) {
  const struct {
    std::string_view text;
    bool capital;
  } cases[] = {
      {"", false},
      {"loglevel", false},
      {"logsdirectory", false},
      {"@[`{", false},  // the bytes either side of each range
      {"A", true},
      {"Z", true},
      {"abcdefgH", true},
      {"abcdefghI", true},
      {"abcdefghijklmnoP", true},
      {"\xc1\xda\xe1 \xc3\x89t\xc3\xa9", false},  // bytes whose low seven bits are capitals
      {"caf\xc3\xa9 Bar", true},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::hasCapital(c.text), c.capital) << c.text;
}

TEST(Tree, FindsByLoweredKey) {
  Tree tree;
  Node& db = tree.table(tree.root(), "Database");
  tree.putText(db, "Host", "h");
  // The comparison is by address: a lookup gives the very node that table() returned, not a copy.
  // "data", a mere prefix of the key, finds nothing.
  EXPECT_EQ(tree.find(tree.root(), "DATABASE"), &db);
  EXPECT_EQ(tree.textAt({"database", "HOST"}), "h");
  EXPECT_EQ(tree.find(tree.root(), "data"), nullptr);
  // A key of a table is not a key of its parent, nor of a scalar.
  EXPECT_EQ(tree.find(tree.root(), "host"), nullptr);
  EXPECT_EQ(tree.find(*tree.find(db, "host"), "host"), nullptr);
}

TEST(Tree, TextsPointIntoTheFileOnlyWhenItsOwnerIsHeld) {
  auto file = std::make_shared<const std::string>("Key = value with \\n escape");
  const std::string_view bytes = *file;
  // A text counts as in the file only when both its start and its end lie within the bytes, so a
  // copy with equal content does not pass.
  const auto inFile = [&](std::string_view s) {
    return s.data() >= bytes.data() && s.data() + s.size() <= bytes.data() + bytes.size();
  };
  auto other = std::make_shared<const std::string>("abc");
  Tree unowned(bytes, nullptr);
  EXPECT_FALSE(inFile(unowned.putText(unowned.root(), "k", bytes.substr(6, 5)).text()));
  // An owner is given, but it holds another string, so it would not keep `bytes` alive. The tree
  // has to copy the text, just as it does with no owner.
  Tree elsewhere(bytes, other);
  EXPECT_FALSE(inFile(elsewhere.putText(elsewhere.root(), "k", bytes.substr(6, 5)).text()));
  {
    Tree tree(bytes, file);
    file.reset();  // the tree shares the bytes from here on
    Node& a = tree.putText(tree.root(), bytes.substr(0, 3), bytes.substr(6, 10));
    // The temporary string dies at the end of this statement, so its text must be copied even
    // though the tree holds an owner for the file.
    Node& b = tree.putText(tree.root(), "b", std::string("copied"));
    // Offset 6 with length 5 is "value", which has no capitals and can serve as a key straight
    // from the file, whereas "Key" has to be lowered into new storage.
    Node& c = tree.putText(tree.root(), bytes.substr(6, 5), "x");
    EXPECT_FALSE(inFile(a.key())) << "a key with capitals is lowered into the arena";
    EXPECT_EQ(a.key(), "key");
    EXPECT_TRUE(inFile(a.text()));
    EXPECT_EQ(a.text(), "value with");
    EXPECT_FALSE(inFile(b.text()));
    EXPECT_TRUE(inFile(c.key()));
  }
}

// As the store reads a file: the tree shares its bytes, or the text it was converted to, and
// its texts stay readable after every other holder let go of them.
TEST(Tree, ParsedTreesOutliveTheBytesTheyShare) {
  struct Shared {
    const char* extension;
    std::string bytes;
    // Tells whether the text of host, and no other, is expected to lie in the file's own bytes. It
    // is false where the value has to be rebuilt: the byte 0xe9 becomes the two bytes 0xc3 0xa9,
    // continued lines are joined, or an escape is decoded.
    bool pointsIntoFile;
    const char* expected;
  };
  const Shared cases[] = {
      {"json", R"({"Host": "db.example.org", "note": "tab\tin"})", true,
       "host=db.example.org;note=tab\\tin"},
      {"properties", "host=caf\xe9\n", false, "host=caf\\xc3\\xa9"},
      {"properties", "DB.host = db.example.org\n", true, "db.host=db.example.org"},
      {"properties", "db.host=db\\\n  .example.org\n", false, "db.host=db.example.org"},
      {"ini", "[DB]\nhost = db.example.org\n  second line\n", false,
       "db.host=db.example.org\\nsecond line"},
      {"dotenv", "HOST=db.example.org\n", true, "host=db.example.org"},
      {"dotenv", "HOST='db.example.org'\n", true, "host=db.example.org"},
      {"dotenv", "HOST=\"db\\texample\"\n", false, "host=db\\texample"},
      {"hcl", "db {\n  host = 5432\n}\n", true, "db.host=5432"},
      {"hcl", "db {\n  host = \"db.example.org\"\n}\n", true, "db.host=db.example.org"},
      {"hcl", "db {\n  host = \"db\\u00e9\"\n}\n", false, "db.host=db\\xc3\\xa9"},
  };
  for (const Shared& c : cases) {
    auto file = std::make_shared<const std::string>(c.bytes);
    const std::string_view bytes = *file;
    auto tree = settings::parseText(*settings::formatFor(c.extension), bytes, file);
    // A failed parse ends the test here, because the lines below use the tree.
    ASSERT_TRUE(tree.ok()) << c.extension << ": " << tree.error().message;
    const Node* db = tree->find(tree->root(), "db");
    const Node* host = tree->find(db != nullptr ? *db : tree->root(), "host");
    ASSERT_NE(host, nullptr) << c.extension;
    // This is worked out before the file's pointer is let go, since a tree that shares only
    // converted text need not keep these bytes alive.
    const bool inFile =
        host->text().data() >= bytes.data() && host->text().data() < bytes.data() + bytes.size();
    EXPECT_EQ(inFile, c.pointsIntoFile) << c.extension;
    file.reset();
    // Printing reads every key and text after the test's own pointer is gone, so whatever the
    // texts point into must be held by the tree.
    EXPECT_EQ(treeText(*tree), c.expected) << c.extension;
  }
}

TEST(Tree, NodesStayPutAndLookupsStayCheapInLargeTables) {
  Tree tree;
  // Both references are taken before the big table fills and used afterwards, so growth must not
  // move nodes.
  Node& first = tree.putText(tree.root(), "first", "1");
  Node& big = tree.table(tree.root(), "big");
  const size_t count = settings::kMaxNodes;
  for (size_t i = 0; i < count; ++i) tree.putText(big, numbered('K', i), "v");
  // The same keys again, lowered: each replaces its own entry.
  for (size_t i = 0; i < count; i += 2) tree.putText(big, numbered('k', i), "w");
  EXPECT_EQ(first.text(), "1");
  EXPECT_EQ(first.key(), "first");
  EXPECT_EQ(big.size(), count);
  // The three beyond `count` are the root, first and big. Putting the even keys a second time adds
  // nothing to the count.
  EXPECT_EQ(tree.nodeCount(), count + 3);
  for (size_t i = 0; i < count; ++i) {
    const Node* found = tree.find(big, numbered('k', i));
    ASSERT_NE(found, nullptr) << i;
    ASSERT_EQ(found->text(), i % 2 == 0 ? "w" : "v") << i;
  }
  size_t seen = 0;
  // Walking the children must meet each key once; an entry left over from the second round of puts
  // would raise the sum above `count`.
  for (const Node& child : tree.children(big)) seen += child.isScalar();
  EXPECT_EQ(seen, count);
}

TEST(Tree, MergeLaysOneTreeOverAnother) {
  Tree base;
  base.putText(base.root(), "loglevel", "info");
  base.putText(base.table(base.root(), "db"), "host", "localhost");
  base.putText(base.table(base.root(), "db"), "port", "5432");
  Tree top;
  top.putText(top.table(top.root(), "DB"), "Port", "6000");
  Node& list = top.putList(top.root(), "loglevel");
  top.appendText(list, "a");
  top.putText(top.appendTable(list), "k", "b");
  top.appendText(top.appendList(list), "c");
  Tree merged;
  merged.merge(merged.root(), base, base.root());
  // The order of the merges decides who wins. Port goes from 5432 to 6000 and the loglevel text
  // gives way to the list, while host, which only the base has, stays.
  merged.merge(merged.root(), top, top.root());
  EXPECT_EQ(treeText(merged), "db.host=localhost;db.port=6000;loglevel=[a,{k=b},[c]]");
  // The sources are untouched.
  EXPECT_EQ(treeText(base), "db.host=localhost;db.port=5432;loglevel=info");
}

TEST(Tree, SetPathPaysForWhatItCreates) {
  Tree tree;
  settings::Budget budget(5);
  EXPECT_TRUE(settings::setPath(tree, "A.b", "1", budget));  // a table and a leaf
  EXPECT_EQ(budget.left(), 3u);
  // The table a exists, so x, y, z and w would be the four new nodes. The path is refused as a
  // whole: nothing is taken from the budget, and the final text shows no x.
  EXPECT_FALSE(settings::setPath(tree, "a.x.y.z.w", "2", budget));  // four, with three left
  EXPECT_EQ(budget.left(), 3u);
  EXPECT_TRUE(settings::setPath(tree, "a.c", "3", budget));    // the table is there already
  // Here c turns from a scalar into a table and d is new within it, so two are paid and the budget
  // ends at exactly zero, which is still accepted.
  EXPECT_TRUE(settings::setPath(tree, "a.c.d", "4", budget));  // the scalar gives way: two
  EXPECT_EQ(budget.left(), 0u);
  EXPECT_EQ(treeText(tree), "a.b=1;a.c.d=4");
}

}  // namespace
