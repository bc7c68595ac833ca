#include "config/xml_document.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include "support/non_regular_files.h"
#include "support/temp_folder.h"

namespace {

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

int EntriesIn(const std::string& folder) {
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    closedir(dir);
    return count;
}

struct RoundTripCase {
    const char* name;
    std::string file;
    std::string saved;  // what Save writes after the declaration
};

void PrintTo(const RoundTripCase& row, std::ostream* out) {
    *out << row.name;
}

class XmlRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(XmlRoundTrip, LoadThenSaveWritesTheDocumentsOwnForm) {
    TempFolder temp;
    std::string path = temp / "default.xcfg";
    WriteFile(path, GetParam().file);
    XmlDocument document;
    ASSERT_TRUE(document.Load(path));
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(ReadFile(path), kDeclaration + GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlRoundTrip,
    testing::Values(
        RoundTripCase{"SelfClosingRootWrittenOpenAndClosed", "<config/>", "<config></config>"},
        RoundTripCase{"SelfClosingWithSpace", "<config />", "<config></config>"},
        RoundTripCase{"TextMovesBehindChildren", "<a>x<b/>y</a>", "<a><b></b>xy</a>"},
        RoundTripCase{"WhiteSpaceKept", "<a> <b/>\n</a>", "<a><b></b> \n</a>"},
        RoundTripCase{"AttributesInNameOrder", R"(<a z="1" b="2"></a>)", R"(<a b="2" z="1"></a>)"},
        RoundTripCase{"DuplicateAttributeKeepsLast", R"(<a b="1" b="2"/>)", R"(<a b="2"></a>)"},
        RoundTripCase{"SpaceBeforeQuoteEndsAttributes", R"(<a x = "1" y="2"></a>)", "<a></a>"},
        RoundTripCase{"SingleQuotes", "<a x='1'></a>", R"(<a x="1"></a>)"},
        RoundTripCase{"ApostropheBeforeADoubleQuoteEndsAttributes", R"(<a x='1' y="2"></a>)",
                      "<a></a>"},
        RoundTripCase{"ClosingQuoteNeedNotMatch", R"(<a x="1' y='2'></a>)",
                      R"(<a x="1" y="2"></a>)"},
        RoundTripCase{"ApostropheInsideDoubleQuotes", R"(<a x="it's"></a>)", R"(<a x="it's"></a>)"},
        RoundTripCase{"AttributeValuesDecodedAndEscaped", R"(<a x="&amp;<"></a>)",
                      R"(<a x="&amp;&lt;"></a>)"},
        RoundTripCase{"AttributeEntitiesKept", R"(<a x="R&amp;D &quot;1&quot; &gt; 0"></a>)",
                      R"(<a x="R&amp;D &quot;1&quot; &gt; 0"></a>)"},
        RoundTripCase{"OverlongGreaterThanInAttributeEscaped",
                      "<a x=\"1\xC0\xBE"
                      "0\"></a>",
                      R"(<a x="1&gt;0"></a>)"},
        RoundTripCase{"NameEntitiesKept", "<R&amp;D>1</R&amp;D>", "<R&amp;D>1</R&amp;D>"},
        RoundTripCase{"BareAmpersandInNameEscaped", "<R&D>1</R&D>", "<R&amp;D>1</R&amp;D>"},
        RoundTripCase{"EntitiesDecodedOnceAndEscapedAgain", "<a>1 &lt; 2 &amp;amp; R&D</a>",
                      "<a>1 &lt; 2 &amp;amp; R&amp;D</a>"},
        RoundTripCase{"EntitySplitByChildIsJoinedFirst", "<a>&am<b/>p;</a>", "<a><b></b>&amp;</a>"},
        RoundTripCase{"QuotesInTextEscaped", "<a>\"'</a>", "<a>&quot;&apos;</a>"},
        RoundTripCase{"AstralCharacter", "<a>\xF0\x9F\x98\x80</a>", "<a>\xF0\x9F\x98\x80</a>"},
        RoundTripCase{"MalformedUtf8Dropped", "<a>\xC3\x41\x42</a>", "<a>B</a>"},
        RoundTripCase{"ByteOrderMarkAndDeclaration",
                      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>1</a>", "<a>1</a>"},
        RoundTripCase{"AnythingAfterTheRootIgnored", "<a></a><b><", "<a></a>"},
        RoundTripCase{"TextBeforeTheRootIgnored", "junk<a/>", "<a></a>"},
        RoundTripCase{"ForeignRootAndEmptyElementKept", "<settings><x></x><y/></settings>",
                      "<settings><x></x><y></y></settings>"}),
    [](const testing::TestParamInfo<RoundTripCase>& row) { return row.param.name; });

struct FailureCase {
    const char* name;
    std::string file;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class XmlLoadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(XmlLoadFailure, LeavesTheDocumentEmpty) {
    TempFolder temp;
    std::string path = temp / "default.xcfg";
    WriteFile(path, GetParam().file);
    XmlDocument document;
    document.CreateRoot();
    EXPECT_FALSE(document.Load(path));
    EXPECT_EQ(document.Root(), nullptr);
    EXPECT_EQ(document.FileName(), path);
}

std::string Nested(int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        open += "<n>";
        close += "</n>";
    }
    return open + close;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlLoadFailure,
    testing::Values(FailureCase{"Empty", ""}, FailureCase{"NoElement", "just text"},
                    FailureCase{"DeclarationOnly", "<?xml version=\"1.0\"?>"},
                    FailureCase{"DeclarationNotClosed", "<?xml version=\"1.0\" ?x><a/>"},
                    FailureCase{"SpaceBeforeDeclaration", " <?xml version=\"1.0\"?><a/>"},
                    FailureCase{"CommentBeforeRoot", "<!-- c --><a/>"},
                    FailureCase{"CommentInsideRoot", "<a><!-- c --></a>"},
                    FailureCase{"TagWithoutEnd", "<a"}, FailureCase{"EndsInsideElement", "<a><b/>"},
                    FailureCase{"TextWithoutFollowingTag", "<a>text"},
                    FailureCase{"WrongClosingTag", "<a>1</b>"},
                    FailureCase{"SpaceInClosingTag", "<a>1</a >"},
                    FailureCase{"ZeroByteEndsInput", std::string("<a>\0</a>", 8)},
                    FailureCase{"DeeperThanTheCap", Nested(kMaxXmlDepth + 1)},
                    FailureCase{"FarTooDeep", Nested(200000)}),
    [](const testing::TestParamInfo<FailureCase>& row) { return row.param.name; });

TEST(XmlDocument, NestingUpToTheCapLoads) {
    TempFolder temp;
    WriteFile(temp / "deep.xcfg", Nested(kMaxXmlDepth));
    XmlDocument document;
    EXPECT_TRUE(document.Load(temp / "deep.xcfg"));
}

TEST(XmlDocument, MissingFileThenCreateRootSavesUnderTheLoadedName) {
    TempFolder temp;
    std::string path = temp / "default.xcfg";
    XmlDocument document;
    EXPECT_FALSE(document.Load(path));
    EXPECT_EQ(document.Root(), nullptr);
    document.CreateRoot();
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(ReadFile(path), kDeclaration + "<config></config>");
}

TEST(XmlDocument, LoadsAndSavesTheBareDefaultNameInTheWorkingFolder) {
    TempFolder temp;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(temp.Path().c_str()), 0);
    XmlDocument document;
    bool loaded = document.Load();
    document.CreateRoot();
    bool saved = document.Save();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(document.FileName(), "default.xcfg");
    EXPECT_TRUE(saved);
    EXPECT_EQ(ReadFile(temp / "default.xcfg"), kDeclaration + "<config></config>");
}

TEST(XmlDocument, SaveCreatesMissingFolders) {
    TempFolder temp;
    std::string path = temp / "a/b/default.xcfg";
    XmlDocument document;
    document.Load(path);
    document.CreateRoot();
    EXPECT_TRUE(document.Save());
    EXPECT_EQ(ReadFile(path), kDeclaration + "<config></config>");
}

TEST(XmlDocument, SaveWithoutRootOrNameWritesNothing) {
    TempFolder temp;
    std::string path = temp / "default.xcfg";
    WriteFile(path, "old");
    XmlDocument unnamed;
    unnamed.CreateRoot();
    EXPECT_FALSE(unnamed.Save());
    XmlDocument rootless;
    rootless.Load(temp / "missing.xcfg");
    rootless.SetFileName(path);
    EXPECT_FALSE(rootless.Save());
    EXPECT_EQ(ReadFile(path), "old");
}

// A write that fails halfway (here: the file size limit) must leave the old file whole and no
// temporary file behind.
TEST(XmlDocument, FailedSaveKeepsTheOldFile) {
    TempFolder temp;
    std::string path = temp / "default.xcfg";
    const std::string old = kDeclaration + "<config><keep>me</keep></config>";
    WriteFile(path, old);
    XmlDocument document;
    ASSERT_TRUE(document.Load(path));
    document.Root()->SetText(u"big", std::u16string(5000, u'x'));

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool result = document.Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(result);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(EntriesIn(temp.Path()), 1);
}

// Saving what the file holds already rewrites nothing (the same file stays in place); a change
// is written as ever.
TEST(XmlDocument, SaveOfWhatTheFileHoldsLeavesItInPlace) {
    TempFolder temp;
    const std::string path = temp / "default.xcfg";
    XmlDocument document;
    ASSERT_FALSE(document.Load(path));
    document.CreateRoot();
    document.Root()->SetText(u"port", u"3");
    ASSERT_TRUE(document.Save());
    auto inode = [&] {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_ino;
    };
    const ino_t first = inode();

    XmlDocument again;
    ASSERT_TRUE(again.Load(path));
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(inode(), first) << "an unchanged document was written again";

    again.Root()->SetText(u"port", u"4");
    ASSERT_TRUE(again.Save());
    EXPECT_NE(inode(), first);
    XmlDocument changed;
    ASSERT_TRUE(changed.Load(path));
    EXPECT_EQ(changed.Root()->Find(u"port")->Text(), u"4");
}

TEST(XmlDocument, SaveKeepsPermissionsAndWritesThroughLinks) {
    TempFolder temp;
    std::string real = temp / "real.xcfg";
    std::string link = temp / "default.xcfg";
    WriteFile(real, "<config/>");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.xcfg", link.c_str()), 0);
    XmlDocument document;
    ASSERT_TRUE(document.Load(link));
    ASSERT_TRUE(document.Save());
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(real), kDeclaration + "<config></config>");
    EXPECT_EQ(EntriesIn(temp.Path()), 2);
}

// Whatever loads is saved to a file that loads to the same tree, and saving that again changes
// no byte: names holding '&' do not grow, attribute values holding '"' or '>' (an overlong
// C0 BE read leniently) do not spoil the file.
TEST(XmlDocument, SavedFileLoadsToTheSameTree) {
    const std::string files[] = {
        "<R&amp;D a=\"&amp;amp;\">x</R&amp;D>",
        "<c><n&lt;&gt;&apos;&quot;></n&lt;&gt;&apos;&quot;></c>",
        "<c k=\"1\xC0\xBE\"><d>\xC0\xBE</d></c>",
        "<c k='\xC0\xA2'></c>",
        "<c a&amp;b=\"v\"></c>",
    };
    for (const std::string& file : files) {
        TempFolder temp;
        WriteFile(temp / "one.xcfg", file);
        XmlDocument first;
        ASSERT_TRUE(first.Load(temp / "one.xcfg")) << file;
        first.SetFileName(temp / "two.xcfg");
        ASSERT_TRUE(first.Save());
        XmlDocument second;
        ASSERT_TRUE(second.Load(temp / "two.xcfg")) << file;
        EXPECT_EQ(*second.Root()->name, *first.Root()->name) << file;
        EXPECT_EQ(second.Root()->attributes, first.Root()->attributes) << file;
        ASSERT_EQ(second.Root()->children.size(), first.Root()->children.size()) << file;
        if (!first.Root()->children.empty()) {
            EXPECT_EQ(*second.Root()->children.front()->name, *first.Root()->children.front()->name)
                << file;
            EXPECT_EQ(second.Root()->children.front()->Text(),
                      first.Root()->children.front()->Text())
                << file;
        }
        EXPECT_EQ(second.Serialize(), first.Serialize()) << file;
    }
}

// An attribute set by a program may hold anything; it comes back as it was.
TEST(XmlDocument, AnyAttributeValueComesBack) {
    TempFolder temp;
    XmlDocument document;
    document.CreateRoot();
    const std::u16string value = u"a\"b'c<d>e&f&amp;";
    document.Root()->SetAttribute(u"k", value);
    document.SetFileName(temp / "a.xcfg");
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(ReadFile(temp / "a.xcfg"),
              kDeclaration + R"(<config k="a&quot;b'c&lt;d&gt;e&amp;f&amp;amp;"></config>)");
    XmlDocument again;
    ASSERT_TRUE(again.Load(temp / "a.xcfg"));
    EXPECT_EQ(again.Root()->attributes.at(u"k"), value);
}

// Files written before attributes and names were escaped: the same bytes come back.
TEST(XmlDocument, FilesWrittenBeforeSaveToTheSameBytes) {
    const std::string bodies[] = {
        R"(<config k="it's"><productName>ZEL Software</productName></config>)",
        R"(<config><R&amp;D>1</R&amp;D><icono>Tarvolin.ico</icono></config>)",
        R"(<config a="R&amp;D"><ipAddress>h&amp;st</ipAddress></config>)",
    };
    for (const std::string& body : bodies) {
        TempFolder temp;
        WriteFile(temp / "default.xcfg", kDeclaration + body);
        XmlDocument document;
        ASSERT_TRUE(document.Load(temp / "default.xcfg")) << body;
        ASSERT_TRUE(document.Save());
        EXPECT_EQ(ReadFile(temp / "default.xcfg"), kDeclaration + body);
    }
}

class XmlSpecialFile : public testing::TestWithParam<SpecialFile> {};

// A FIFO, a device, a folder or a huge file is not read (no hang, no exhausted memory) and
// not replaced by a save.
TEST_P(XmlSpecialFile, NeitherReadNorReplaced) {
    TempFolder temp;
    const std::string path = temp / "default.xcfg";
    ASSERT_TRUE(MakeSpecialFile(path, GetParam()));
    XmlDocument document;
    EXPECT_FALSE(document.Load(path));
    EXPECT_EQ(document.LastReadStatus(), GetParam() == SpecialFile::Oversized
                                             ? platform::FileReadStatus::TooLarge
                                             : platform::FileReadStatus::NotRegularFile);
    // A regular file, however large, may be replaced; the others never.
    document.CreateRoot();
    if (GetParam() != SpecialFile::Oversized) {
        EXPECT_FALSE(document.Save());
    }
    EXPECT_TRUE(StillSpecialFile(path, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Config, XmlSpecialFile, testing::ValuesIn(kSpecialFiles),
                         [](const testing::TestParamInfo<SpecialFile>& row) {
                             return std::string(SpecialFileName(row.param));
                         });

class XmlFind : public testing::Test {
protected:
    void SetUp() override {
        TempFolder temp;
        WriteFile(temp / "f.xcfg",
                  "<r><a><b>1</b></a><a><b>2</b><c>x</c></a><d><e>v</e></d><A>upper</A></r>");
        ASSERT_TRUE(document.Load(temp / "f.xcfg"));
        root = document.Root();
    }
    std::u16string TextAt(const std::u16string& path) {
        const XmlNode* node = root->Find(path);
        return node != nullptr ? node->Text() : u"<none>";
    }
    XmlDocument document;
    XmlNode* root = nullptr;
};

TEST_F(XmlFind, PathForms) {
    EXPECT_EQ(root->Find(u""), root);
    EXPECT_EQ(root->Find(u"/"), root);
    const struct {
        std::u16string path;
        std::u16string text;
    } cases[] = {
        {u"//a//b", u"1"},    {u"a/b", u"1"},         {u"a/c", u"<none>"}, {u"a?c?/c", u"x"},
        {u"a?b=2?/c", u"x"},  {u"a?b=3?", u"<none>"}, {u"a?b", u"<none>"}, {u"a?b?x", u"<none>"},
        {u"d/e", u"v"},       {u"A", u"upper"},       {u"D", u"<none>"},   {u"a?b?", u""},
        {u"d?e=v?/e/", u"v"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextAt(c.path), c.text) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(XmlNode, SetNumberAppendsThenReplaces) {
    XmlDocument document;
    document.CreateRoot();
    XmlNode* root = document.Root();
    root->SetText(u"first", u"1");
    root->SetNumber(u"timeRefresh", 10);
    EXPECT_EQ(document.Serialize(),
              kDeclaration + "<config><first>1</first><timeRefresh>10</timeRefresh></config>");
    root->SetNumber(u"timeRefresh", -7);
    root->SetAttribute(u"", u"ignored");
    root->SetAttribute(u"k", u"v");
    EXPECT_EQ(
        document.Serialize(),
        kDeclaration + "<config k=\"v\"><first>1</first><timeRefresh>-7</timeRefresh></config>");
}

}  // namespace
