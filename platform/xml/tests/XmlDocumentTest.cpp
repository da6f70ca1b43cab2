/*
 * Checks the reading and writing rules of the XML DOM on in-memory texts and on files in temporary
 * folders: which nodes survive parsing, how text and attributes come back, what is refused and
 * what a save leaves on disk. Each test builds its own documents, so their order does not matter.
 * Where a table drives a test, the XML text is printed on failure to identify the row. Saving
 * returns an error code that is true on failure, so success is asserted with ASSERT_FALSE.
 */
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "testsupport/TestSupport.h"

using platform::xml::NodeType;
using platform::xml::XmlDocument;
using platform::xml::XmlNode;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Comparing the whole list checks the number and order of the children as well as their names, so
// a stray "#text" would show.
std::vector<std::string> ChildNames(const XmlNode& node) {
  std::vector<std::string> names;
  for (const XmlNode& child : node.childNodes()) names.push_back(child.nodeName());
  return names;
}

}  // namespace

TEST(XmlDocument, CommentsAndInstructionsAreNodesWhiteSpaceTextIsNot) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.loadXML("<?xml version=\"1.0\"?>\r\n<!-- top -->\r\n<Quorbis>\r\n\t<!-- note -->\r\n"
                  "\t<?app run?>\r\n\t<LogPath>/logs</LogPath>\r\n\t<Empty>  \t</Empty>\r\n</Quorbis>"))
      << doc.parseError();
  EXPECT_EQ(ChildNames(doc.documentNode()), (std::vector<std::string>{"xml", "#comment", "Quorbis"}));
  const XmlNode root = doc.documentElement();
  EXPECT_EQ(root.nodeName(), "Quorbis");
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"#comment", "app", "LogPath", "Empty"}));
  const std::vector<XmlNode> children = root.childNodes();
  EXPECT_EQ(children[0].type(), NodeType::Comment);
  EXPECT_EQ(children[0].nodeValue(), " note ");
  EXPECT_EQ(children[1].type(), NodeType::ProcessingInstruction);
  EXPECT_EQ(children[1].nodeValue(), "run");
  EXPECT_FALSE(children[3].firstChild()) << "white-space-only text must not become a node";
  EXPECT_EQ(children[3].text(), "");
  // Handles compare by node pointer, so this proves that both routes reach the same node, not
  // merely an equal one.
  EXPECT_EQ(root.firstChild().nextSibling(), children[1]);
  EXPECT_EQ(children[2].parentNode(), root);
}

TEST(XmlDocument, TextJoinsDescendantTextAndCData) {
  struct Case {
    const char* xml;
    const char* text;
  };
  // In the third row the space between the elements is white space only and is dropped. In the
  // fifth, CDATA stays raw while the references after it decode, &#65; to "A" and &#x42; to "B".
  // In the sixth, the CR LF pair becomes a single line feed.
  const Case cases[] = {
      {"<a> x </a>", " x "},
      {"<a>one<b>two<c>three</c></b>four</a>", "onetwothreefour"},
      {"<a><b>p</b> <c>q</c></a>", "pq"},
      {"<a>x<!-- hidden --><?pi hidden?>y</a>", "xy"},
      {"<a><![CDATA[<raw> & ]]>&amp;&lt;&#65;&#x42;&quot;</a>", "<raw> & &<AB\""},
      {"<a>line1\r\nline2</a>", "line1\nline2"},
      {"<a/>", ""},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.loadXML(c.xml)) << c.xml;
    EXPECT_EQ(doc.documentElement().text(), c.text) << c.xml;
  }
}

TEST(XmlDocument, AttributesAndSelection) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.loadXML("<Q><Email check=\"1\" Infolder=\"\" Outfolder=\"a &amp; b\"><SMTP><Port>25</Port></SMTP>"
                  "<SMTP><Port>26</Port></SMTP></Email></Q>"));
  const XmlNode email = doc.documentElement().childElement("Email");
  ASSERT_TRUE(email);
  EXPECT_EQ(email.getAttribute("check"), "1");
  EXPECT_EQ(email.getAttribute("Infolder"), "") << "an empty attribute is present";
  EXPECT_EQ(email.getAttribute("Outfolder"), "a & b");
  EXPECT_EQ(email.getAttribute("CHECK"), std::nullopt) << "names compare exactly";
  EXPECT_FALSE(email.hasAttribute("ccto"));
  // Two SMTP elements match; the first one, with port 25, wins.
  EXPECT_EQ(doc.documentElement().selectSingleNode("Email/SMTP/Port").text(), "25");
  // The missing middle step yields a null node, which ends the walk before Port is looked up.
  EXPECT_FALSE(doc.documentElement().selectSingleNode("Email/POP3/Port"));
  EXPECT_FALSE(doc.documentElement().childElement("email"));
}

TEST(XmlDocument, BytesAreUtf8WhateverTheDeclarationSays) {
  XmlDocument doc;
  // The literal is split because a hex escape takes every hex digit that follows: "\x9fe" would be
  // read as one escape. The two bytes are one character in UTF-8 but would be two in ISO-8859-1.
  ASSERT_TRUE(
      doc.loadXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Stra\xc3\x9f"
                  "e</a>"));
  EXPECT_EQ(doc.documentElement().text(),
            "Stra\xc3\x9f"
            "e");
  ASSERT_TRUE(doc.loadXML("\xef\xbb\xbf<?xml version=\"1.0\"?><a>x</a>")) << "a byte-order mark is allowed";
  EXPECT_EQ(doc.documentElement().text(), "x");
}

TEST(XmlDocument, BadDocumentsAreRefused) {
  // pugixml itself accepts "<a/><b/>"; the top-level check refuses it. The other rows already fail
  // in the parser, the last because it has no element.
  const char* bad[] = {"", "   ", "<a>", "<a></b>", "<a/><b/>", "<a x=1/>", "<!-- only a comment -->"};
  for (const char* text : bad) {
    XmlDocument doc;
    EXPECT_FALSE(doc.loadXML(text)) << text;
    EXPECT_FALSE(doc.parseError().empty()) << text;
    EXPECT_FALSE(doc.documentElement()) << text;
  }
}

// A DOCTYPE is skipped: no external DTD or entity is fetched, internal entity
// declarations expand nothing, and entity bombs cost nothing.
TEST(XmlDocument, DoctypeAndEntitiesAreHarmless) {
  TempDir dir;
  const std::filesystem::path secret = dir.path() / "secret.txt";
  // The unnamed stream is closed at the end of the statement, so the content is on disk before any
  // parsing starts.
  std::ofstream(secret) << "SECRET";
  const std::filesystem::path dtd = dir.path() / "evil.dtd";
  std::ofstream(dtd) << "<!ENTITY fromdtd \"SECRET\">";
  const std::string file = "file://" + secret.string();
  struct Case {
    std::string xml;
    std::string text;
  };
  // Expected texts keep the reference as written, so a fetched file or an expanded entity would
  // change the result. Expanding &l3; in the last row would give 8 * 10 * 10 = 800 copies of
  // "lol".
  const Case cases[] = {
      {"<!DOCTYPE a [<!ENTITY xxe SYSTEM \"" + file + "\">]><a>&xxe;</a>", "&xxe;"},
      {"<!DOCTYPE a SYSTEM \"" + dtd.string() + "\"><a>&fromdtd;</a>", "&fromdtd;"},
      {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]><a>x</a>", "x"},
      {"<!DOCTYPE a [<!ENTITY l0 \"lol\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
       "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\"><!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">]>"
       "<a>&l3;</a>",
       "&l3;"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.loadXML(c.xml)) << c.xml << ": " << doc.parseError();
    EXPECT_EQ(doc.documentElement().nodeName(), "a");
    EXPECT_EQ(doc.documentElement().text(), c.text) << c.xml;
    EXPECT_EQ(ChildNames(doc.documentNode()), std::vector<std::string>{"a"}) << "the DOCTYPE is not kept";
  }
}

TEST(XmlDocument, SaveKeepsDeclarationAndEscapes) {
  TempDir dir;
  XmlDocument doc;
  XmlNode root = doc.create("Quorbis", true);
  root.appendElement("LogPath").setText("/logs/a&b<c>");
  XmlNode folder = root.appendElement("WatchFolder");
  folder.setAttribute("defaultoutfolder", "/out/\"q\"&");
  folder.appendComment(" kept ");
  const std::filesystem::path file = dir.path() / "config.xml";
  ASSERT_FALSE(doc.save(file));
  const std::string text = ReadFile(file);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("&amp;b&lt;c&gt;"), std::string::npos) << text;

  XmlDocument back;
  ASSERT_TRUE(back.load(file)) << back.parseError();
  EXPECT_EQ(back.documentElement().selectSingleNode("LogPath").text(), "/logs/a&b<c>");
  const XmlNode watch = back.documentElement().childElement("WatchFolder");
  EXPECT_EQ(watch.getAttribute("defaultoutfolder"), "/out/\"q\"&");
  EXPECT_EQ(watch.firstChild().nodeName(), "#comment");
  // Matching text shows that the escaping and the comment survived the round trip, beyond the
  // single values checked above.
  EXPECT_EQ(back.xml(), doc.xml()) << "a saved document reads back to the same text";

  XmlDocument plain;
  ASSERT_TRUE(plain.loadXML("<a><b>x</b></a>"));
  EXPECT_EQ(plain.xml(), "<a><b>x</b></a>") << "no declaration is added to a document without one";
}

TEST(XmlDocument, SaveReplacesTheFileAndKeepsItsMode) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "t.xml";
  std::ofstream(file) << "old";
  // 0640 differs from both mkstemp's 0600 and the 0644 given to new files, so finding it
  // afterwards proves that it was copied from the old file.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXML("<a>new</a>"));
  ASSERT_FALSE(doc.save(file));
  EXPECT_EQ(ReadFile(file), "<a>new</a>");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Counts the folder's entries; a leftover temporary file beside t.xml would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
  // The temporary file is created in the target's folder, so a missing folder fails at that first
  // step.
  EXPECT_TRUE(doc.save(dir.path() / "missing" / "t.xml")) << "a folder that does not exist is an error";
}

TEST(XmlDocument, LoadReportsMissingFile) {
  XmlDocument doc;
  EXPECT_FALSE(doc.load("/nonexistent/quorbis.xml"));
  // The message must name the file, since the system's error text alone would not.
  EXPECT_NE(doc.parseError().find("/nonexistent/quorbis.xml"), std::string::npos);
}

TEST(XmlDocument, DeepNestingIsWalkedWithoutRecursion) {
  // After "deep" the walk climbs through all 200000 levels before it ends; one stack frame per
  // level would risk overflowing the stack.
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<e>";
  text += "deep";
  for (int i = 0; i < kDepth; ++i) text += "</e>";
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXML(text)) << doc.parseError();
  EXPECT_EQ(doc.documentElement().text(), "deep");
}
