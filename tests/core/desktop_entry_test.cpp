// The text side of the Linux registration: Exec quoting and reading it back,
// keys of an entry, and the merge of our default and registration into
// mimeapps.list.
#include "common/desktop_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qav {
namespace {

TEST(DesktopExecQuote, QuotesOnlyWhenAReservedCharacterRequiresIt) {
  struct Case {
    std::string argument;
    std::string expected;
  };
  // One backslash in the path becomes two inside the quotes and four after the string escape, so
  // back\slash is written back\\\\slash. A double quote becomes \" and then \\". A tab or a
  // newline goes through the string escape alone and comes out as \t or \n.
  const Case cases[] = {
      {"/opt/qav/qav-web-launcher", "/opt/qav/qav-web-launcher"},
      // Non-ASCII, '=', '+', ',' and '@' are not reserved.
      {"/home/jürgen/a=b+c,d@e/launcher", "/home/jürgen/a=b+c,d@e/launcher"},
      {"/home/a b/launcher", R"("/home/a b/launcher")"},
      // Inside quotes " ` $ \ are escaped, and then every backslash is
      // doubled again by the string escape of the file format.
      {R"(/x/"q"/l)", R"("/x/\\"q\\"/l")"},
      {"/x/$HOME/l", R"("/x/\\$HOME/l")"},
      {"/x/`id`/l", R"("/x/\\`id\\`/l")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/it's/l", R"("/x/it's/l")"},
      {"/x/a;b|c&d/l", R"("/x/a;b|c&d/l")"},
      {"/x/~(1)*?#<>/l", R"("/x/~(1)*?#<>/l")"},
      // % is doubled whether quoted or not: field codes are expanded after
      // unquoting.
      {"/x/100%/l", "/x/100%%/l"},
      {"/x/100% sure/%u", R"("/x/100%% sure/%%u")"},
      {"/x/tab\there", R"("/x/tab\there")"},
      {"/x/new\nline", R"("/x/new\nline")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string quoted = desktopExecQuote(c.argument);
    EXPECT_EQ(quoted, c.expected);
    // Read back as a desktop reads it, with the field code after it.
    EXPECT_EQ(desktopExecProgram(quoted + " %u"), c.argument);
  }
}

TEST(DesktopExecQuote, RefusesTextADesktopEntryCannotHold) {
  // Two of these hold control characters, 0x01 and 0x7f. The other two are not valid UTF-8: 0xff
  // occurs in no sequence, and 0xc3 opens a two-byte one that never continues. Tab and newline are
  // control characters too but have escapes, so they are accepted.
  for (std::string bad : {std::string("/x/\x01/l"), std::string("/x/\x7f"),
                          std::string("/x/\xff/l"), std::string("/x/\xc3")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(desktopExecQuote(bad), std::invalid_argument);
  }
}

// The launcher names a program path in Exec directly only when no opener can
// read it otherwise: not quoted, and not escaped either.
TEST(DesktopExecTakesAsIs, OnlyAPathThatNeedsNeitherQuotesNorEscapes) {
  struct Case {
    std::string path;
    bool asIs;
  };
  // One reason is enough for false. 100% needs no quotes, but its % would be doubled; it's needs
  // quotes but no escape; the empty path could only be written as a pair of quotes.
  const Case cases[] = {
      {"/opt/qav/qav-web-launcher", true},
      {"/home/jürgen/a=b+c,d@e/launcher", true},
      {"/home/u/My Games/QAV/qav-web-launcher", false},
      {"/home/u/it's/launcher", false},
      {"/home/u/100%/launcher", false},
      {R"(/home/u/back\slash/launcher)", false},
      {"/home/u/tab\there", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktopExecTakesAsIs(c.path), c.asIs);
  }
  // Text an entry cannot hold is an error here as well, not a plain false, so a caller must be
  // ready for the exception.
  EXPECT_THROW(desktopExecTakesAsIs("/x/\xff/l"), std::invalid_argument);
}

TEST(DesktopExecProgram, ReadsTheFirstArgumentOfAnExecValue) {
  struct Case {
    std::string exec;
    std::optional<std::string> program;
  };
  const Case cases[] = {
      {"qav-web-launcher %u", "qav-web-launcher"},
      {"/usr/bin/qav-web-launcher", "/usr/bin/qav-web-launcher"},
      {"  /a/b --flag", "/a/b"},
      // \s turns into a blank before the arguments are split, and separates.
      {R"(/a\sb %u)", "/a"},
      {R"("/a\sb" %u)", "/a b"},
      {R"("/a b/c" %u)", "/a b/c"},
      {R"("/a \\"b\\"")", R"(/a "b")"},
      {"\"/a b", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(desktopExecProgram(c.exec), c.program);
  }
}

TEST(DesktopEntryValue, ReadsAKeyOfTheDesktopEntryGroupOnly) {
  // Exec stands in three places, and only the one in [Desktop Entry] counts: the first is a
  // comment and the second belongs to an action group. The blanks around = and at the end of the
  // line are trimmed from the result. Icon appears in a later group only, so it must not be found,
  // and Nam checks that a key is compared whole and not as a prefix of Name.
  const std::string entry =
      "# Exec=/comment\n"
      "[Desktop Action x]\nExec=/action\n"
      "[Desktop Entry]\nName=N\nExec = /main %u \nX-Ours=true\n"
      "[Other]\nIcon=elsewhere\n";
  EXPECT_EQ(desktopEntryValue(entry, "Exec"), "/main %u");
  EXPECT_EQ(desktopEntryValue(entry, "X-Ours"), "true");
  EXPECT_EQ(desktopEntryValue(entry, "Icon"), std::nullopt);
  EXPECT_EQ(desktopEntryValue(entry, "Nam"), std::nullopt);
  EXPECT_EQ(desktopEntryValue("Exec=/no/group\n", "Exec"), std::nullopt);
}

TEST(MergeMimeappsList, SetsOurDefaultAndRegistrationAndKeepsEverythingElse) {
  const std::string ours = "x-scheme-handler/qav=ours.desktop;\n";
  // Expected texts are put together from these pieces. A missing group is added at the end of the
  // file behind a blank line, the defaults before the added associations when both are missing.
  const std::string defaults = "[Default Applications]\n" + ours;
  const std::string added = "[Added Associations]\n" + ours;
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // In the row with repeated lines the added associations hold "a;;" and later "b;ours.desktop;".
  // They become one line, ours.desktop;a;b; in the first such group: the empty item and our second
  // mention are dropped, and the later group keeps only its header. An escaped semicolon does not
  // separate, so a\;b stays one item. Lines we add end in a plain newline even where the file uses
  // CRLF.
  const Case cases[] = {
      {"no file", "", defaults + "\n" + added},
      {"other groups only", "[Removed Associations]\ntext/plain=gedit.desktop;\n",
       "[Removed Associations]\ntext/plain=gedit.desktop;\n\n" + defaults + "\n" + added},
      {"no final newline", "[Added Associations]\ntext/plain=a.desktop;",
       "[Added Associations]\ntext/plain=a.desktop;\n" + ours + "\n" + defaults},
      {"appended to each group, before the next one and its blank line",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n\n"
       "[Added Associations]\nimage/png=eog.desktop;\n\n[Other]\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n" + ours +
           "\n[Added Associations]\nimage/png=eog.desktop;\n" + ours + "\n[Other]\n"},
      {"earlier lines replaced where they stood",
       "[Added Associations]\na/b=x.desktop;\nx-scheme-handler/qav=old.desktop;\nc/d=y;\n"
       "[Default Applications]\na/b=x.desktop;\nx-scheme-handler/qav=old.desktop;\nc/d=y;\n",
       "[Added Associations]\na/b=x.desktop;\nx-scheme-handler/qav=ours.desktop;old.desktop;\n"
       "c/d=y;\n[Default Applications]\na/b=x.desktop;\n" +
           ours + "c/d=y;\n"},
      {"other handlers stay registered after us, in their order, ours not twice",
       "[Added Associations]\nx-scheme-handler/qav=b.desktop;ours.desktop;a.desktop\n",
       "[Added Associations]\nx-scheme-handler/qav=ours.desktop;b.desktop;a.desktop;\n\n" +
           defaults},
      {"repeated lines: one line with every registration, in the first group",
       "[Added Associations]\nx-scheme-handler/qav = a;;\n\n[Default Applications]\n"
       "x-scheme-handler/qav=old;\nx-scheme-handler/qav=two;\n[Added Associations]\n"
       "x-scheme-handler/qav=b;ours.desktop;\n",
       "[Added Associations]\nx-scheme-handler/qav=ours.desktop;a;b;\n\n" + defaults +
           "[Added Associations]\n"},
      {"escaped separators and blanks kept as they stand, a dangling escape dropped",
       "[Added Associations]\nx-scheme-handler/qav=a\\;b; c ;d\\\n",
       "[Added Associations]\nx-scheme-handler/qav=ours.desktop;a\\;b; c ;\n\n" + defaults},
      {"a similar key is someone else's",
       "[Default Applications]\nx-scheme-handler/qavx=other.desktop;\n",
       "[Default Applications]\nx-scheme-handler/qavx=other.desktop;\n" + ours + "\n" + added},
      {"comments and CRLF lines kept as they are",
       "[Default Applications]\r\n# note\r\ntext/html=f.desktop;\r\n",
       "[Default Applications]\r\n# note\r\ntext/html=f.desktop;\r\n" + ours + "\n" + added},
      {"the group twice, no line yet: added to the first",
       "[Default Applications]\na/b=x;\n\n[Default Applications]\nc/d=y;\n",
       "[Default Applications]\na/b=x;\n" + ours + "\n[Default Applications]\nc/d=y;\n\n" + added},
      {"a key above any group or in another group is not ours to change",
       "x-scheme-handler/qav=stray;\n[Removed Associations]\nx-scheme-handler/qav=ours.desktop;\n",
       "x-scheme-handler/qav=stray;\n[Removed "
       "Associations]\nx-scheme-handler/qav=ours.desktop;\n\n" +
           defaults + "\n" + added},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeMimeappsList(c.before, "x-scheme-handler/qav", "ours.desktop"), c.after);
    // A second start finds its own lines and leaves the file as it is.
    EXPECT_EQ(mergeMimeappsList(c.after, "x-scheme-handler/qav", "ours.desktop"), c.after);
  }
}

}  // namespace
}  // namespace qav
