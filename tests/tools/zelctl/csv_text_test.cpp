// CSV as spreadsheets write it: quoted fields with commas, quotes and line breaks, CRLF, a
// byte-order mark; and fields written back so that they read the same.
#include "csv_text.h"

#include <gtest/gtest.h>

#include "support/named_case.h"

namespace {

using Fields = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<Fields> records;
    std::vector<int> lines;
};

class SplitCsvRows : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCsvRows, GivesEachRecordWithItsLine) {
    std::vector<CsvRecord> records;
    ASSERT_EQ(SplitCsv(GetParam().text, records), "");
    ASSERT_EQ(records.size(), GetParam().records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].fields, GetParam().records[i]) << "record " << i;
        EXPECT_EQ(records[i].line, GetParam().lines[i]) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitCsvRows,
    testing::Values(
        SplitCase{"Plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}, {1, 2}},
        SplitCase{"NoFinalLineEnd", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        SplitCase{"CrLfAndBlankLines", "a,b\r\n\r\n1,2\r\n\r\n", {{"a", "b"}, {"1", "2"}}, {1, 3}},
        SplitCase{"ByteOrderMark",
                  "\xEF\xBB\xBF"
                  "a,b\n",
                  {{"a", "b"}},
                  {1}},
        SplitCase{"EmptyFields", "a,,\n", {{"a", "", ""}}, {1}},
        SplitCase{"SpacesAroundPlainFieldsGo", " a , b \n", {{"a", "b"}}, {1}},
        SplitCase{
            "QuotedCommaAndQuote", "\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}, {1}},
        SplitCase{"QuotedSpacesStay", "\" a \", b\n", {{" a ", "b"}}, {1}},
        SplitCase{"QuotedLineBreakKeepsCountingLines",
                  "a,\"two\nlines\"\nnext,row\n",
                  {{"a", "two\nlines"}, {"next", "row"}},
                  {1, 3}}),
    CaseName());

TEST(SplitCsv, NamesTheLineOfAFault) {
    std::vector<CsvRecord> records;
    EXPECT_EQ(SplitCsv("a,b\n1,\"open\n\n", records), "line 2: a quoted field is not closed");
    EXPECT_EQ(SplitCsv("a,b\n\"x\"y,2\n", records), "line 2: text after a quoted field");
}

TEST(CsvLine, QuotesOnlyWhatNeedsItAndReadsBackTheSame) {
    const Fields fields = {"plain", "", "a,b", "say \"no\"", "two\nlines", " edge", "-"};
    const std::string line = CsvLine(fields);
    EXPECT_EQ(line, "plain,,\"a,b\",\"say \"\"no\"\"\",\"two\nlines\",\" edge\",-\n");
    std::vector<CsvRecord> records;
    ASSERT_EQ(SplitCsv(line, records), "");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields, fields);
}

}  // namespace
