// The text side of the Linux registration: Exec quoting and reading it back,
// keys of an entry, and the merge of our default into mimeapps.list.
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
  for (std::string bad : {std::string("/x/\x01/l"), std::string("/x/\x7f"),
                          std::string("/x/\xff/l"), std::string("/x/\xc3")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(desktopExecQuote(bad), std::invalid_argument);
  }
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

TEST(MergeMimeappsList, SetsOurDefaultAndKeepsEverythingElse) {
  const std::string ours = "x-scheme-handler/qav=ours.desktop;\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"no file", "", "[Default Applications]\n" + ours},
      {"other groups only", "[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours},
      {"no final newline", "[Added Associations]\ntext/plain=a.desktop;",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + ours},
      {"appended to the group, before the next one and its blank line",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n\n"
       "[Added Associations]\nx-scheme-handler/qav=other.desktop;\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n" + ours +
           "\n[Added Associations]\nx-scheme-handler/qav=other.desktop;\n"},
      {"an earlier default replaced where it stood",
       "[Default "
       "Applications]\na/b=x.desktop;\nx-scheme-handler/qav=old.desktop;\nc/d=y.desktop;\n",
       "[Default Applications]\na/b=x.desktop;\n" + ours + "c/d=y.desktop;\n"},
      {"blanks around '=' and a repeated key",
       "[Default Applications]\nx-scheme-handler/qav = old.desktop;\nx-scheme-handler/qav=two;\n",
       "[Default Applications]\n" + ours},
      {"a similar key is someone else's",
       "[Default Applications]\nx-scheme-handler/qavx=other.desktop;\n",
       "[Default Applications]\nx-scheme-handler/qavx=other.desktop;\n" + ours},
      {"comments and CRLF lines kept as they are",
       "[Default Applications]\r\n# note\r\ntext/html=f.desktop;\r\n",
       "[Default Applications]\r\n# note\r\ntext/html=f.desktop;\r\n" + ours},
      {"the group twice by hand: one default, in the first",
       "[Default Applications]\na/b=x;\n\n[Default Applications]\nx-scheme-handler/qav=old;\n",
       "[Default Applications]\na/b=x;\n\n[Default Applications]\n" + ours},
      {"the group twice, no default yet: added to the first",
       "[Default Applications]\na/b=x;\n\n[Default Applications]\nc/d=y;\n",
       "[Default Applications]\na/b=x;\n" + ours + "\n[Default Applications]\nc/d=y;\n"},
      {"a key above any group is not a default",
       "x-scheme-handler/qav=stray;\n[Default Applications]\n",
       "x-scheme-handler/qav=stray;\n[Default Applications]\n" + ours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeMimeappsList(c.before, "x-scheme-handler/qav", "ours.desktop"), c.after);
    // A second start finds its own line and leaves the file as it is.
    EXPECT_EQ(mergeMimeappsList(c.after, "x-scheme-handler/qav", "ours.desktop"), c.after);
  }
}

}  // namespace
}  // namespace qav
